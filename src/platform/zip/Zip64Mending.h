#pragma once

#include <filesystem>

namespace platform::zip {

// Puts right what the archive library leaves wrong in a finished archive whose entries or offsets
// need zip64 fields, read back from its central directory:
// - each entry's "version made by" names the Unix host again: the library rewrites it for such
//   entries to a bare version, which readers take for FAT and then ignore the entry's Unix mode;
// - the local header of an entry whose compressed or uncompressed size passes 32 bits carries both
//   sizes in its zip64 field, as the format wants: the library fills them only when the
//   uncompressed size passes, so incompressible data just under 4 GiB, which deflating makes larger,
//   would leave zeros there, and readers that check the local header refuse the entry.
// False when the archive can't be read or written or its records are not as the library writes them.
bool mendZip64Records(const std::filesystem::path& archive);

}  // namespace platform::zip
