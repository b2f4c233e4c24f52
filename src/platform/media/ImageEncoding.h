#pragma once

#include <filesystem>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Image.h"

namespace platform::media {

// Between the screen tree's images and encoded pictures.
class ImageEncoding {
public:
    // PNG data of an image: a named resource image is read from its file, an image carrying bytes
    // gives them (PNG kept as it is, JPEG re-encoded).
    static foundation::Result<Bytes> pngData(const ui::Image& image);
    // An image named `name` carrying the picture's bytes and its pixel size; the data must decode.
    static foundation::Result<ui::Image> imageWithData(std::string name, Bytes encoded);
    // An image named `name` of a decoded picture, carried as PNG, with the picture's own size.
    static foundation::Result<ui::Image> pngImageOf(std::string name, const Bitmap& bitmap);
    // The same carried as JPEG: for pictures drawn often and small, where PNG's encoding would cost
    // more than their decoding.
    static foundation::Result<ui::Image> jpegImageOf(std::string name, const Bitmap& bitmap);
    static foundation::Result<ui::Image> imageWithContentsOfFile(const std::filesystem::path& path, std::string name);
};

}  // namespace platform::media
