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

    // Reads an entry's name. "/" separates components, and "\\" too where `backslashSeparates` (an
    // archive made on MS-DOS or Windows) and the name has no "/"; elsewhere "\\" is part of a name, as
    // on this system. A name that already separates with "/" and still holds a "\\" holds it inside a
    // name: in the code pages of East Asian Windows systems, many a letter's second byte is 0x5C.
    // Refuses absolute names, drive prefixes, ".." components, NUL bytes and files with nothing left
    // after dropping empty and "." components; the message says why. A folder with nothing left
    // ("./") names the extraction folder itself: its relative path is empty.
    static foundation::Result<EntryPath> parse(std::string_view rawName, bool backslashSeparates);
};

}  // namespace platform::zip
