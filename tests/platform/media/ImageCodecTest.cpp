/*
 * Checks decoding, encoding and shrinking of JPEG and PNG pictures. Most tests build a picture
 * that is red at the top left and blue at the bottom right, send it through the codec and sample
 * near those corners, which shows flipped, shifted or swapped colours. Thumbnails are made both
 * from bytes in memory and from a file, and the two ways must agree. The box filter is compared
 * with averages worked out by hand or by a plain loop, and damaged or empty input must give an
 * error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "TestPictures.h"
#include "jpeg-writer/JpegWriter.h"
#include "support/TestEnvironment.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/JpegCodec.h"

namespace {

using platform::media::Bitmap;
using platform::media::Bytes;
using platform::media::ImageCodec;
using platform::media::ImageFormat;
using platform::media::JpegCodec;
using namespace velt::testing;

// Colours may differ by the tolerance because JPEG is lossy. Alpha must be exactly 255, since JPEG
// carries none and the decoder has to fill it in.
void expectNear(const std::uint8_t* pixel, int r, int g, int b, int tolerance = 24) {
    EXPECT_NEAR(pixel[0], r, tolerance);
    EXPECT_NEAR(pixel[1], g, tolerance);
    EXPECT_NEAR(pixel[2], b, tolerance);
    EXPECT_EQ(pixel[3], 255);
}

TEST(ImageCodecTest, DecodesJpegIntoRgbaWithColoursInPlace) {
    const Bytes jpeg = jpegOf(splitPicture(64, 48));
    ASSERT_EQ(ImageCodec::formatOf(jpeg), ImageFormat::Jpeg);

    auto decoded = ImageCodec::decode(jpeg);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ASSERT_EQ(decoded.value().width(), 64);
    ASSERT_EQ(decoded.value().height(), 48);
    // Samples lie a few pixels inside the corners, far from the edge between the colours, where
    // JPEG compression blends them.
    expectNear(decoded.value().pixel(4, 4), 255, 0, 0);
    expectNear(decoded.value().pixel(60, 44), 0, 0, 255);
}

TEST(ImageCodecTest, PngRoundTripKeepsEveryPixelIncludingAlpha) {
    Bitmap bitmap(5, 3);
    // Alpha is every fourth byte, so it takes values such as 51, 119 and 187 (3, 7 and 11 times
    // 17). Scaling colours by alpha on the way would break the exact comparison.
    for (std::size_t i = 0; i < bitmap.rgba().size(); ++i) bitmap.rgba()[i] = static_cast<std::uint8_t>(i * 17);

    auto png = ImageCodec::encodePng(bitmap);
    ASSERT_TRUE(png.ok()) << png.error().message;
    EXPECT_EQ(ImageCodec::formatOf(png.value()), ImageFormat::Png);
    auto decoded = ImageCodec::decode(png.value());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded.value(), bitmap);
}

TEST(ImageCodecTest, PngDataPassesPngThroughAndReencodesJpeg) {
    const Bytes png = pngOf(splitPicture(10, 10));
    auto same = ImageCodec::pngData(png);
    ASSERT_TRUE(same.ok());
    // Equal bytes, not just equal pixels: data that is PNG already is handed back as it came.
    EXPECT_EQ(same.value(), png);

    auto converted = ImageCodec::pngData(jpegOf(splitPicture(30, 20)));
    ASSERT_TRUE(converted.ok()) << converted.error().message;
    ASSERT_EQ(ImageCodec::formatOf(converted.value()), ImageFormat::Png);
    auto decoded = ImageCodec::decode(converted.value());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().width(), 30);
    EXPECT_EQ(decoded.value().height(), 20);
    expectNear(decoded.value().pixel(2, 2), 255, 0, 0);
}

struct ThumbnailCase {
    // Also becomes the end of the GoogleTest test name, so it may hold only letters and digits.
    std::string name;
    bool jpeg;
    int width, height, maxSide;
    int expectedWidth, expectedHeight;
};

class ImageCodecThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(ImageCodecThumbnailTest, FitsTheLongerSideAndKeepsProportions) {
    const ThumbnailCase& c = GetParam();
    const Bitmap source = splitPicture(c.width, c.height);
    const Bytes data = c.jpeg ? jpegOf(source) : pngOf(source);

    auto thumbnail = ImageCodec::decodeThumbnail(data, c.maxSide);
    ASSERT_TRUE(thumbnail.ok()) << thumbnail.error().message;
    EXPECT_EQ(thumbnail.value().width(), c.expectedWidth);
    EXPECT_EQ(thumbnail.value().height(), c.expectedHeight);
    // The tolerance is wider than for plain decoding, as these points are one pixel from the
    // corner and shrinking adds its own error to that of JPEG.
    expectNear(thumbnail.value().pixel(1, 1), 255, 0, 0, 40);
    expectNear(thumbnail.value().pixel(c.expectedWidth - 2, c.expectedHeight - 2), 0, 0, 255, 40);
}

// The longer side sets the factor: 500x250 shrinks by 160/500 = 0.32, so 250 becomes 80, and
// 90x300 with a limit of 150 is halved to 45x150. The 50x30 picture already fits and must not be
// enlarged.
INSTANTIATE_TEST_SUITE_P(Cases, ImageCodecThumbnailTest,
                         ::testing::Values(ThumbnailCase{"LargeJpegScaledByLibrary", true, 1600, 1200, 160, 160, 120},
                                           ThumbnailCase{"JpegBetweenScales", true, 500, 250, 160, 160, 80},
                                           ThumbnailCase{"WidePng", false, 400, 100, 160, 160, 40},
                                           ThumbnailCase{"TallPng", false, 90, 300, 150, 45, 150},
                                           ThumbnailCase{"SmallPngUnchanged", false, 50, 30, 160, 50, 30}),
                         [](const auto& info) { return info.param.name; });

// A picture file gives the thumbnail its bytes give, though a JPEG file is decoded a block at a time
// and shrunk row by row as it decodes: the same pixels, the same failures.
TEST(ImageCodecTest, AFileGivesTheThumbnailOfItsBytes) {
    TestEnvironment env;
    const Bytes large = jpegOf(splitPicture(1600, 1200));
    // Detail everywhere, so the file spans several reads, cut inside the picture's data.
    Bitmap detailed(1200, 900);
    // Every fourth byte is an opaque alpha. The multiplication scatters the other values so that
    // neighbours differ widely, which compresses badly and makes the file large.
    for (std::size_t i = 0; i < detailed.rgba().size(); ++i) detailed.rgba()[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 2654435761u >> 13);
    const Bytes photo = jpegOf(detailed, 98);
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"large jpeg, scaled by the library", large},
        {"jpeg between the library's scales", jpegOf(splitPicture(500, 250))},
        {"jpeg that already fits", jpegOf(splitPicture(100, 80))},
        {"grey jpeg", jpeg_writer::encode(detailed.width(), detailed.height(), 90,
                                          [&detailed](int y, std::uint8_t* rgba) {
                                              // Copies one row of 1200 * 4 = 4800 bytes from its
                                              // first pixel, so it relies on the pixels of a row
                                              // lying next to each other.
                                              std::copy_n(detailed.pixel(0, y), detailed.width() * 4, rgba);
                                          },
                                          jpeg_writer::Channels::Grey)},
        {"jpeg of several reads, cut short", Bytes(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 2 / 3))},
        {"jpeg header only", Bytes(large.begin(), large.begin() + 20)},
        {"png", pngOf(splitPicture(400, 100))},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
    };
    // This bound is 786432 bytes, and two thirds of that is 524288, or twice 256 KiB. The cut
    // photo is therefore still longer than two such blocks.
    ASSERT_GT(photo.size(), 3u * 256 * 1024) << "the cut photo must span several reads";
    for (const auto& [name, data] : cases) {
        // All cases share one path, so the file is emptied on opening; otherwise the 20 bytes of
        // the header case would be followed by the rest of the longer picture before it.
        const std::filesystem::path file = env.root() / "picture";
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        auto fromBytes = ImageCodec::decodeThumbnail(data, 160);
        auto fromFile = ImageCodec::decodeThumbnailOfFile(file, 160);
        // Stops on a mismatch, so the values below are read only when both ways succeeded. For
        // damaged data it asks only that both agree on whether it can be decoded.
        ASSERT_EQ(fromFile.ok(), fromBytes.ok()) << name;
        if (fromBytes.ok()) {
            EXPECT_LE(std::max(fromFile.value().width(), fromFile.value().height()), 160) << name;
            EXPECT_TRUE(fromFile.value() == fromBytes.value()) << name;
        }
    }
    auto missing = ImageCodec::decodeThumbnailOfFile(env.root() / "no such picture", 160);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, 7);
}

TEST(ImageCodecTest, BoxFilterAveragesTheCoveredPixels) {
    Bitmap checker(4, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = checker.pixel(x, y);
            const std::uint8_t level = (x + y) % 2 ? 255 : 0;
            p[0] = p[1] = p[2] = level;
            p[3] = 255;
        }
    }
    // Each result pixel covers a 2x2 block with two pixels of 0 and two of 255: 510 / 4 = 127.5,
    // which rounds up to 128. The height halves from 2 to 1.
    const Bitmap half = checker.scaledToFit(2, 2);
    ASSERT_EQ(half.width(), 2);
    ASSERT_EQ(half.height(), 1);
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(half.pixel(x, 0)[0], 128);
        EXPECT_EQ(half.pixel(x, 0)[3], 255);
    }
}

// Every result pixel is the rounded average of the source pixels it covers, also where one result
// row covers hundreds of source rows, more than a 16-bit running sum could hold without folding,
// where a pixel covers a single source pixel, and where its sum is too large to be divided by a
// multiplication.
TEST(ImageCodecTest, BoxFilterAveragesTallStripsExactly) {
    struct Case {
        int width;
        int height;
        int fit;
    };
    // 3x1000 shrinks to one pixel over 1000 rows, and 7x2600 gives 1300 rows for each result row.
    // 200x150 becomes 160x120, a step of 1.25, so some pixels cover one source column and others
    // two. In 20x2000 one pixel adds up 20000 source pixels.
    for (const Case c : {Case{3, 1000, 1}, Case{7, 2600, 2}, Case{500, 375, 160}, Case{200, 150, 160}, Case{20, 2000, 2}}) {
        Bitmap source(c.width, c.height);
        // Values run from 200 to 255, so sums grow fast: a 16-bit sum of one column overflows
        // after 328 rows at the latest (328 * 200 = 65600).
        for (std::size_t i = 0; i < source.rgba().size(); ++i) source.rgba()[i] = static_cast<std::uint8_t>(200 + (i * 2654435761u >> 7) % 56);
        const Bitmap shrunk = source.scaledToFit(c.fit, c.fit);
        // An empty result would skip the loops below and pass without one comparison. For 3x1000
        // the exact width is 0.003, so it must be raised to 1.
        ASSERT_FALSE(shrunk.isEmpty());
        for (int ty = 0; ty < shrunk.height(); ++ty) {
            for (int tx = 0; tx < shrunk.width(); ++tx) {
                // Each range leaves out its end, and the end of one pixel is the start of the
                // next, so no source pixel is missed or counted twice. From 200 to 160 columns,
                // pixel 0 covers column 0 and pixel 3 covers columns 3 and 4.
                const int x0 = tx * c.width / shrunk.width(), x1 = (tx + 1) * c.width / shrunk.width();
                const int y0 = ty * c.height / shrunk.height(), y1 = (ty + 1) * c.height / shrunk.height();
                for (int channel = 0; channel < 4; ++channel) {
                    unsigned long long sum = 0;
                    for (int y = y0; y < y1; ++y) {
                        for (int x = x0; x < x1; ++x) sum += source.pixel(x, y)[channel];
                    }
                    const unsigned long long count = static_cast<unsigned long long>(x1 - x0) * (y1 - y0);
                    // Adding half the count before dividing rounds to the nearest whole number,
                    // halves upwards: a sum of 510 over 4 pixels gives 512 / 4 = 128.
                    ASSERT_EQ(shrunk.pixel(tx, ty)[channel], (sum + count / 2) / count)
                        << c.width << "x" << c.height << " at " << tx << "," << ty << " channel " << channel;
                }
            }
        }
    }
}

TEST(ImageCodecTest, RefusesDataThatIsNotAPicture) {
    const Bytes jpeg = jpegOf(splitPicture(32, 32));
    const Bytes png = pngOf(splitPicture(32, 32));
    // The cut pictures still start like real ones: 12 bytes of PNG hold the 8-byte signature and
    // the length of the first chunk. Recognising the format is thus not enough to accept the data.
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 20)},
        {"png header only", Bytes(png.begin(), png.begin() + 12)},
    };
    for (const auto& [name, data] : cases) {
        auto decoded = ImageCodec::decode(data);
        ASSERT_FALSE(decoded.ok()) << name;
        EXPECT_EQ(decoded.error().domain, ImageCodec::kErrorDomain) << name;
        EXPECT_FALSE(decoded.error().message.empty()) << name;
        // Holds for the cut PNG as well, so pngData() has to look beyond the signature before it
        // hands PNG data back unchanged.
        EXPECT_FALSE(ImageCodec::pngData(data).ok()) << name;
    }
}

TEST(ImageCodecTest, EncodingAnEmptyBitmapFails) {
    // A default Bitmap has no pixels, and both encoders must report that as an error instead of
    // returning a picture without size.
    EXPECT_FALSE(ImageCodec::encodePng(Bitmap()).ok());
    EXPECT_FALSE(JpegCodec::encode(Bitmap(), 85).ok());
}

TEST(ImageCodecTest, JpegEncodingKeepsSizeAndColoursInPlace) {
    // Sizes whose red-blue edge falls between the encoder's colour blocks, so the corners keep their colours.
    for (const auto& [width, height] : {std::pair{160, 120}, std::pair{64, 48}, std::pair{40, 17}}) {
        auto jpeg = JpegCodec::encode(splitPicture(width, height), 85);
        ASSERT_TRUE(jpeg.ok()) << jpeg.error().message;
        ASSERT_EQ(ImageCodec::formatOf(jpeg.value()), ImageFormat::Jpeg);
        auto decoded = ImageCodec::decode(jpeg.value());
        ASSERT_TRUE(decoded.ok()) << decoded.error().message;
        // JPEG stores whole blocks of 8x8 pixels, so a height of 17 is padded inside the file.
        // Decoding must give back 17 rows without the padding.
        ASSERT_EQ(decoded.value().width(), width);
        ASSERT_EQ(decoded.value().height(), height);
        expectNear(decoded.value().pixel(2, 2), 255, 0, 0);
        // Both samples lie two pixels inside their corner; for 40x17 this one is at 37, 14, in the
        // partly filled last row of blocks.
        expectNear(decoded.value().pixel(width - 3, height - 3), 0, 0, 255);
    }
}

}  // namespace
