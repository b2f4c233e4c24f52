/*
 * Converts between ui::Image and encoded picture bytes, leaving the codec work to ImageCodec and
 * JpegCodec. An image built here carries its bytes and its size in pixels, so a later pngData call
 * takes the bytes from the image itself; an image without bytes is traced back to its resource
 * file. Each failure is returned as an Error.
 */
#include "platform/media/ImageEncoding.h"

#include <memory>

#include "platform/media/JpegCodec.h"

namespace platform::media {

using foundation::Error;
using foundation::Result;

namespace {

// The quality of the small pictures carried as JPEG, such as the photo grid's tiles.
constexpr int kJpegQuality = 85;

}  // namespace

Result<Bytes> ImageEncoding::pngData(const ui::Image& image) {
    if (image.isNull()) return Error{ImageCodec::kErrorDomain, 9, "There is no image to encode."};
    if (const auto& data = image.encodedData()) return ImageCodec::pngData(*data);
    Result<Bytes> file = ImageCodec::readFile(image.resourcePath());
    // The read's own error is replaced by one that names the image.
    if (!file) return Error{ImageCodec::kErrorDomain, 10, "The image \"" + image.name() + "\" has no picture file."};
    return ImageCodec::pngData(file.value());
}

Result<ui::Image> ImageEncoding::imageWithData(std::string name, Bytes encoded) {
    // Decoding only proves the data and yields the size: the bitmap is dropped and the original
    // bytes are kept. It must come before `encoded` is moved from below.
    Result<Bitmap> decoded = ImageCodec::decode(encoded);
    if (!decoded) return decoded.error();
    const ui::Size size{static_cast<double>(decoded.value().width()), static_cast<double>(decoded.value().height())};
    return ui::Image::withData(std::move(name), std::make_shared<const Bytes>(std::move(encoded)), size);
}

Result<ui::Image> ImageEncoding::pngImageOf(std::string name, const Bitmap& bitmap) {
    Result<Bytes> png = ImageCodec::encodePng(bitmap);
    if (!png) return png.error();
    const ui::Size size{static_cast<double>(bitmap.width()), static_cast<double>(bitmap.height())};
    return ui::Image::withData(std::move(name), std::make_shared<const Bytes>(std::move(png.value())), size);
}

Result<ui::Image> ImageEncoding::jpegImageOf(std::string name, const Bitmap& bitmap) {
    Result<Bytes> jpeg = JpegCodec::encode(bitmap, kJpegQuality);
    if (!jpeg) return jpeg.error();
    const ui::Size size{static_cast<double>(bitmap.width()), static_cast<double>(bitmap.height())};
    // Passing this image to pngData later re-encodes the JPEG, so alpha and the detail lost at
    // this quality do not come back.
    return ui::Image::withData(std::move(name), std::make_shared<const Bytes>(std::move(jpeg.value())), size);
}

Result<ui::Image> ImageEncoding::imageWithContentsOfFile(const std::filesystem::path& path, std::string name) {
    Result<Bytes> data = ImageCodec::readFile(path);
    if (!data) return data.error();
    return imageWithData(std::move(name), std::move(data.value()));
}

}  // namespace platform::media
