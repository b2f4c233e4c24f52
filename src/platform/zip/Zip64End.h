#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::zip {

// Gives a finished archive of more than 65,535 entries the zip64 end records that carry its true
// count, before its end record, which then marks its count as kept there. The archive writer names
// them only for archives past 4 GiB; one that has them already is left as it is. False when the
// archive can't be read or written, or does not end in a plain end record.
bool addZip64EndRecords(const std::filesystem::path& archive, std::uint64_t entryCount);

}  // namespace platform::zip
