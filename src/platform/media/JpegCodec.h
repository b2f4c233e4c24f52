#pragma once

#include <cstdint>
#include <span>

#include "platform/foundation/Error.h"
#include "platform/media/Bitmap.h"

namespace platform::media {

// JPEG decoding through libjpeg, optionally at a reduced scale chosen by the library (1/2, 1/4, 1/8).
class JpegCodec {
public:
    static bool looksLikeJpeg(std::span<const std::uint8_t> data);
    // `minSide` > 0 asks for the smallest library scale whose result is still at least that large
    // on its longer side.
    static foundation::Result<Bitmap> decode(std::span<const std::uint8_t> data, int minSide = 0);
};

}  // namespace platform::media
