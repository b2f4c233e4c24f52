#pragma once

#include <filesystem>

namespace platform::foundation {

// Where a symbolic link standing in `root`'s tree leads, told without following it anywhere but to
// its end: a link is acted on as what it is, never as the folder or file it pretends to be.
enum class LinkDestination {
    NotALink,    // an ordinary item, or nothing at all under that name
    Inside,      // a link to an item below `root`
    Nowhere,     // a link whose target is missing
    ToItself,    // a link that leads back into itself, however many links it takes
    Outside,     // a link to an item outside `root`
};

LinkDestination linkDestination(const std::filesystem::path& root, const std::filesystem::path& entry);

}  // namespace platform::foundation
