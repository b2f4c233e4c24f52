/*
 * Picks the PNG or JPEG codec by the leading bytes of the data, not by a file name, and offers
 * decoding, thumbnails and conversion to PNG on top. Failures raised here carry the codec's own
 * domain: code 1 for an unknown format, 6 for a bad thumbnail size, 7 for a file that cannot be
 * read.
 */
#include "platform/media/ImageCodec.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/foundation/PosixError.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/foundation/WholeFile.h"
#include "platform/media/JpegCodec.h"
#include "platform/media/PngCodec.h"

namespace platform::media {

using foundation::Error;
using foundation::Result;

ImageFormat ImageCodec::formatOf(std::span<const std::uint8_t> data) {
    if (PngCodec::looksLikePng(data)) return ImageFormat::Png;
    if (JpegCodec::looksLikeJpeg(data)) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

Result<Bitmap> ImageCodec::decode(std::span<const std::uint8_t> data) {
    switch (formatOf(data)) {
        case ImageFormat::Png: return PngCodec::decode(data);
        case ImageFormat::Jpeg: return JpegCodec::decode(data);
        case ImageFormat::Unknown: break;
    }
    return Error{kErrorDomain, 1, "The data is neither a JPEG nor a PNG picture."};
}

Result<Bitmap> ImageCodec::decodeThumbnail(std::span<const std::uint8_t> data, int maxSide) {
    if (maxSide <= 0) return Error{kErrorDomain, 6, "A thumbnail needs a positive size."};
    // The JPEG decoder is told the wanted size, while a PNG is decoded whole. Whichever ran,
    // scaledToFit below settles the final size and leaves a picture that already fits as it is.
    Result<Bitmap> decoded = formatOf(data) == ImageFormat::Jpeg ? JpegCodec::decode(data, maxSide) : decode(data);
    if (!decoded) return decoded;
    return decoded.value().scaledToFit(maxSide, maxSide);
}

// Looks at the first bytes to choose a route: a JPEG is decoded straight from the open descriptor,
// anything else is read into memory and goes through decodeThumbnail, which also reports an
// unknown format.
Result<Bitmap> ImageCodec::decodeThumbnailOfFile(const std::filesystem::path& path, int maxSide) {
    if (maxSide <= 0) return Error{kErrorDomain, 6, "A thumbnail needs a positive size."};
    const foundation::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return Error{kErrorDomain, 7, foundation::posixError(errno, "Cannot open " + path.string()).message};
    // The head tells the format; read at its offset, so the decoder still starts at the first byte.
    std::array<std::uint8_t, 8> head{};
    ssize_t got = 0;
    do {
        got = ::pread(file.get(), head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Error{kErrorDomain, 7, foundation::posixError(errno, "Cannot read " + path.string()).message};
    // Only the bytes really read are judged; a file shorter than 8 bytes must not be matched
    // against the zeros that fill the array.
    if (formatOf(std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(got))) == ImageFormat::Jpeg) {
        return JpegCodec::decodeFileToFit(file.get(), maxSide);
    }
    // Read only to be decoded: the buffer is not cleared first.
    Result<foundation::FileBytes> data = foundation::readWholeFileUncleared(path);
    if (!data) return Error{kErrorDomain, 7, data.error().message};
    return decodeThumbnail(data.value(), maxSide);
}

Result<Bytes> ImageCodec::encodePng(const Bitmap& bitmap) { return PngCodec::encode(bitmap); }

Result<Bytes> ImageCodec::pngData(std::span<const std::uint8_t> data) {
    // Decoded even when it is already a PNG, so that a broken one gives an error instead of being
    // passed on.
    Result<Bitmap> decoded = decode(data);
    if (!decoded) return decoded.error();
    // A PNG that decodes is kept byte for byte: re-encoding would only change its size.
    if (formatOf(data) == ImageFormat::Png) return Bytes(data.begin(), data.end());
    return encodePng(decoded.value());
}

Result<Bytes> ImageCodec::readFile(const std::filesystem::path& path) {
    Result<Bytes> bytes = foundation::readWholeFile(path);
    // Keeps the message but replaces domain and code, so callers meet file errors as code 7 of
    // this codec.
    if (!bytes) return Error{kErrorDomain, 7, bytes.error().message};
    return bytes;
}

}  // namespace platform::media
