/*
 * Builds small pictures in memory, encodes them as JPEG or PNG, and writes bytes to disk for the
 * media tests. Failures are reported through gtest, so these helpers belong inside a running test.
 */
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "jpeg-writer/JpegWriter.h"
#include "platform/media/ImageCodec.h"

namespace velt::testing {

using platform::media::Bitmap;

Bitmap splitPicture(int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            // Integer division gives an odd middle column to the blue half: a width of 5 has 2 red
            // columns and 3 blue.
            const bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[1] = 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    }
    return bitmap;
}

std::vector<std::uint8_t> jpegOf(const Bitmap& bitmap, int quality) {
    // Four bytes per pixel, so each row the encoder asks for is copied in one go.
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width()) * 4;
    return jpeg_writer::encode(bitmap.width(), bitmap.height(), quality,
                               [&](int y, std::uint8_t* rgba) { std::memcpy(rgba, bitmap.pixel(0, y), rowBytes); });
}

std::vector<std::uint8_t> pngOf(const Bitmap& bitmap) {
    auto png = platform::media::ImageCodec::encodePng(bitmap);
    EXPECT_TRUE(png.ok());
    // EXPECT lets the test go on, so a failed encoding yields an empty vector instead of reading a
    // missing value.
    return png.ok() ? png.value() : std::vector<std::uint8_t>{};
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

}  // namespace velt::testing
