#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/Bitmap.h"

namespace platform::media {

// PNG reading and writing through libpng, always as 8-bit RGBA.
class PngCodec {
public:
    static bool looksLikePng(std::span<const std::uint8_t> data);
    static foundation::Result<Bitmap> decode(std::span<const std::uint8_t> data);
    static foundation::Result<std::vector<std::uint8_t>> encode(const Bitmap& bitmap);
};

}  // namespace platform::media
