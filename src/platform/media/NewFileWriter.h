#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::media {

// Writes a new file under the first free name of a series ("IMG_0001.png", "IMG_0002.png", ...).
// The bytes go to a hidden temporary file in the folder first, so the file appears whole or not at
// all, and an existing file is never replaced, even one that appears while the bytes are written.
class NewFileWriter {
public:
    static foundation::Result<std::filesystem::path> write(const std::filesystem::path& folder,
                                                           const std::function<std::string(int)>& nameFor,
                                                           std::span<const std::uint8_t> bytes, int attempts = 100000);
};

}  // namespace platform::media
