#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "TestPictures.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/JpegCodec.h"

namespace {

using platform::media::Bitmap;
using platform::media::Bytes;
using platform::media::ImageCodec;
using platform::media::ImageFormat;
using platform::media::JpegCodec;
using namespace velt::testing;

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
    expectNear(decoded.value().pixel(4, 4), 255, 0, 0);
    expectNear(decoded.value().pixel(60, 44), 0, 0, 255);
}

TEST(ImageCodecTest, PngRoundTripKeepsEveryPixelIncludingAlpha) {
    Bitmap bitmap(5, 3);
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
    expectNear(thumbnail.value().pixel(1, 1), 255, 0, 0, 40);
    expectNear(thumbnail.value().pixel(c.expectedWidth - 2, c.expectedHeight - 2), 0, 0, 255, 40);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageCodecThumbnailTest,
                         ::testing::Values(ThumbnailCase{"LargeJpegScaledByLibrary", true, 1600, 1200, 160, 160, 120},
                                           ThumbnailCase{"JpegBetweenScales", true, 500, 250, 160, 160, 80},
                                           ThumbnailCase{"WidePng", false, 400, 100, 160, 160, 40},
                                           ThumbnailCase{"TallPng", false, 90, 300, 150, 45, 150},
                                           ThumbnailCase{"SmallPngUnchanged", false, 50, 30, 160, 50, 30}),
                         [](const auto& info) { return info.param.name; });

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
    const Bitmap half = checker.scaledToFit(2, 2);
    ASSERT_EQ(half.width(), 2);
    ASSERT_EQ(half.height(), 1);
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(half.pixel(x, 0)[0], 128);
        EXPECT_EQ(half.pixel(x, 0)[3], 255);
    }
}

TEST(ImageCodecTest, RefusesDataThatIsNotAPicture) {
    const Bytes jpeg = jpegOf(splitPicture(32, 32));
    const Bytes png = pngOf(splitPicture(32, 32));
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
        EXPECT_FALSE(ImageCodec::pngData(data).ok()) << name;
    }
}

TEST(ImageCodecTest, EncodingAnEmptyBitmapFails) {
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
        ASSERT_EQ(decoded.value().width(), width);
        ASSERT_EQ(decoded.value().height(), height);
        expectNear(decoded.value().pixel(2, 2), 255, 0, 0);
        expectNear(decoded.value().pixel(width - 3, height - 3), 0, 0, 255);
    }
}

}  // namespace
