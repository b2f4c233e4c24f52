#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/Bitmap.h"

namespace platform::media {

using Bytes = std::vector<std::uint8_t>;

enum class ImageFormat { Unknown, Png, Jpeg };

// The picture formats the program reads (JPEG, PNG) and writes (PNG), recognised by content,
// never by file name.
class ImageCodec {
public:
    static constexpr const char* kErrorDomain = "ImageCodec";
    // Pictures above this many pixels are refused rather than decoded: a hostile file must not be
    // able to make the program allocate gigabytes.
    static constexpr long long kMaxPixels = 64LL * 1024 * 1024;

    static ImageFormat formatOf(std::span<const std::uint8_t> data);
    static foundation::Result<Bitmap> decode(std::span<const std::uint8_t> data);
    // A picture no larger than maxSide on either side. JPEG is decoded at a reduced scale directly,
    // so a thumbnail of a large photo never holds the full picture in memory.
    static foundation::Result<Bitmap> decodeThumbnail(std::span<const std::uint8_t> data, int maxSide);
    // The same of a picture file. A JPEG is decoded and shrunk as it is read, a block at a time, so
    // neither its bytes nor its decoded picture are held whole; a PNG is read whole first.
    static foundation::Result<Bitmap> decodeThumbnailOfFile(const std::filesystem::path& path, int maxSide);
    static foundation::Result<Bytes> encodePng(const Bitmap& bitmap);
    // PNG data of an encoded picture: a sound PNG passes through unchanged, JPEG is re-encoded.
    static foundation::Result<Bytes> pngData(std::span<const std::uint8_t> data);

    static foundation::Result<Bytes> readFile(const std::filesystem::path& path);
};

}  // namespace platform::media
