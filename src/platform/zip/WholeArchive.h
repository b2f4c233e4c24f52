#pragma once

#include <filesystem>

#include "platform/foundation/Error.h"

namespace platform::zip {

// A finished archive, whole under the hidden scratch name it grew under beside its destination, not
// yet named. It owns the scratch name until the archive takes its destination name; dropped before
// that, the archive is removed. It never replaces what has the destination name: what becomes of that
// is the caller's to decide, and do, before the archive takes the name.
class WholeArchive {
public:
    WholeArchive(std::filesystem::path scratch, std::filesystem::path destination);
    WholeArchive(WholeArchive&& other) noexcept;
    WholeArchive& operator=(WholeArchive&& other) noexcept;
    WholeArchive(const WholeArchive&) = delete;
    WholeArchive& operator=(const WholeArchive&) = delete;
    ~WholeArchive();

    const std::filesystem::path& destination() const { return m_destination; }
    // Where it lies until it takes its name; empty once it has, or once it is gone.
    const std::filesystem::path& scratch() const { return m_scratch; }

    // Gives the archive its destination name, only while nothing has it: a CannotWrite error carrying
    // EEXIST (or the errno the rename gave) leaves the archive where it was.
    foundation::Status takeFreeName();

private:
    std::filesystem::path m_scratch;
    std::filesystem::path m_destination;
};

}  // namespace platform::zip
