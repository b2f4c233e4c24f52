#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::zip {

// An entry's name as the central directory stores it, read as UTF-8: a Unicode Path extra field whose
// checksum matches the stored name wins, a name flagged as UTF-8 is taken as it stands, and any
// other name is in the original PC code page (437), the archive format's default. A name from a
// host other than MS-DOS or Windows that is valid UTF-8 is taken as it stands too: such hosts write
// their own names' bytes, which are UTF-8 nowadays.
std::string entryNameAsUtf8(std::string_view stored, bool flaggedUtf8, bool madeOnDos, const unsigned char* extra,
    std::size_t extraSize);

// Whether the host that made the archive (the high byte of "version made by") writes "\" as its
// folder separator: MS-DOS, Windows NTFS and VFAT. Elsewhere "\" is an ordinary character of a name.
bool hostSeparatesWithBackslash(std::uint8_t host);

// Whether a name needs no flag to say how it is encoded.
bool isAscii(std::string_view text);

}  // namespace platform::zip
