#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/UnclearedAllocator.h"

namespace platform::foundation {

// A whole file in memory, read with one read into a buffer of the file's size (more reads only when
// the file grows meanwhile or does not know its size, as files under /proc do). Failures carry the
// errno as a POSIX error.
Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);
Result<std::string> readWholeFileText(const std::filesystem::path& path);

using FileBytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

// As readWholeFile, for large files read only to be decoded.
Result<FileBytes> readWholeFileUncleared(const std::filesystem::path& path);

}  // namespace platform::foundation
