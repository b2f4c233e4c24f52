#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::zip {

// An entry's name as the central directory stores it, read as UTF-8 where it can be: a Unicode Path
// extra field whose checksum matches the stored name wins, a name flagged as UTF-8 is taken as it
// stands, and a name from MS-DOS or Windows is in the original PC code page (437), the archive
// format's default. Any other host writes its own names' bytes, UTF-8 nowadays: they are taken as
// they stand, valid UTF-8 or not, so a file named in Latin-1 comes back under the very name it had.
std::string entryNameAsUtf8(std::string_view stored, bool flaggedUtf8, bool madeOnDos, const unsigned char* extra,
    std::size_t extraSize);

// Whether the host that made the archive (the high byte of "version made by") writes "\" as its
// folder separator: MS-DOS, Windows NTFS and VFAT. Elsewhere "\" is an ordinary character of a name.
bool hostSeparatesWithBackslash(std::uint8_t host);

// Whether a name needs no flag to say how it is encoded.
bool isAscii(std::string_view text);

// Whether `text` is well-formed UTF-8: only such a name may carry the flag that says so.
bool isUtf8(std::string_view text);

}  // namespace platform::zip
