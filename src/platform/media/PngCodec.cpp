/*
 * Converts between PNG data and Bitmap with libpng's simplified png_image interface. Decoding
 * checks the signature, reads the header, checks the size and only then reads pixels; encoding
 * measures first and writes second. Failures come back as errors in ImageCodec's domain.
 */
#include "platform/media/PngCodec.h"

#include <cstring>
#include <string>

#include <png.h>

#include "platform/media/ImageCodec.h"

namespace platform::media {

using foundation::Error;
using foundation::Result;

namespace {

// Frees libpng's read state on every way out of decode. The version must be set before the first
// libpng call, which rejects a structure without it.
struct ImageReader {
    png_image image{};
    ImageReader() { image.version = PNG_IMAGE_VERSION; }
    ~ImageReader() { png_image_free(&image); }
};

}  // namespace

bool PngCodec::looksLikePng(std::span<const std::uint8_t> data) {
    // The length is tested first because png_sig_cmp reads all 8 signature bytes.
    return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

Result<Bitmap> PngCodec::decode(std::span<const std::uint8_t> data) {
    if (!looksLikePng(data)) return Error{ImageCodec::kErrorDomain, 1, "The data is not a PNG picture."};
    ImageReader reader;
    if (!png_image_begin_read_from_memory(&reader.image, data.data(), data.size())) {
        return Error{ImageCodec::kErrorDomain, 2, std::string("The PNG picture cannot be read: ") + reader.image.message};
    }
    // Only the header has been read, so an oversized picture is refused before its pixels are
    // allocated. The product is 64-bit: 70000 x 70000 is 4,900,000,000, too much for 32 bits.
    if (static_cast<long long>(reader.image.width) * reader.image.height > ImageCodec::kMaxPixels) {
        return Error{ImageCodec::kErrorDomain, 3, "The PNG picture is too large."};
    }
    // Must be set between the two read calls: the first fills in the file's own format, and the
    // second converts to the one found here.
    reader.image.format = PNG_FORMAT_RGBA;
    Bitmap bitmap(static_cast<int>(reader.image.width), static_cast<int>(reader.image.height));
    if (!png_image_finish_read(&reader.image, nullptr, bitmap.rgba().data(), 0, nullptr)) {
        return Error{ImageCodec::kErrorDomain, 2, std::string("The PNG picture cannot be read: ") + reader.image.message};
    }
    return bitmap;
}

Result<std::vector<std::uint8_t>> PngCodec::encode(const Bitmap& bitmap) {
    if (bitmap.isEmpty()) return Error{ImageCodec::kErrorDomain, 4, "An empty picture cannot be written as PNG."};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width());
    image.height = static_cast<png_uint_32>(bitmap.height());
    image.format = PNG_FORMAT_RGBA;

    // With no buffer the first call only reports the size needed. The second takes size as the
    // buffer's capacity and returns the bytes written in it.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, bitmap.rgba().data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return Error{ImageCodec::kErrorDomain, 5, "The picture cannot be written as PNG: " + message};
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, bitmap.rgba().data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return Error{ImageCodec::kErrorDomain, 5, "The picture cannot be written as PNG: " + message};
    }
    out.resize(size);
    return out;
}

}  // namespace platform::media
