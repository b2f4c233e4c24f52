#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform::zip {

// Where an archive entry may go below the extraction folder: a relative "/" path of plain
// components, and whether the entry only names a folder.
struct EntryPath {
    std::string relative;
    bool isFolder = false;

    // Reads a raw entry name as stored in the archive. Both "/" and "\" separate components.
    // Refuses absolute names, drive prefixes, ".." components, NUL bytes and names with nothing
    // left after dropping empty and "." components; the message says why.
    static foundation::Result<EntryPath> parse(std::string_view rawName);
};

}  // namespace platform::zip
