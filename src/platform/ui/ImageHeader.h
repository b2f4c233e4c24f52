#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/ui/Geometry.h"

namespace platform::ui {

// The pixel size a PNG or JPEG file declares, read from its header alone: laying out a screen needs the
// size of a picture long before (and far more often than) anyone decodes it.
class ImageHeader {
public:
    // None when the bytes are neither a PNG nor a JPEG with a frame header in them.
    static std::optional<Size> pixelSizeOf(std::span<const std::uint8_t> bytes);
    // Reads no further into the file than the header that carries the size.
    static std::optional<Size> pixelSizeOfFile(const std::filesystem::path& file);
};

}  // namespace platform::ui
