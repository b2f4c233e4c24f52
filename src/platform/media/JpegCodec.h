#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/Bitmap.h"

namespace platform::media {

// JPEG through libjpeg: decoding, optionally at a reduced scale chosen by the library (1/2, 1/4, 1/8), and
// encoding of small pictures such as thumbnails, which JPEG carries in a fraction of PNG's time.
class JpegCodec {
public:
    static bool looksLikeJpeg(std::span<const std::uint8_t> data);
    // `minSide` > 0 asks for the smallest library scale whose result is still at least that large
    // on its longer side.
    static foundation::Result<Bitmap> decode(std::span<const std::uint8_t> data, int minSide = 0);
    // A picture fitting in maxSide x maxSide (> 0), as ImageCodec::decodeThumbnail makes it, from an
    // open file read from its current offset a block at a time; the decoded rows are shrunk as they
    // come, so neither the file's bytes nor the decoded picture are ever held whole in memory.
    static foundation::Result<Bitmap> decodeFileToFit(int fd, int maxSide);
    // The picture's colours at `quality` (1 to 100); alpha is not kept.
    static foundation::Result<std::vector<std::uint8_t>> encode(const Bitmap& bitmap, int quality);
};

}  // namespace platform::media
