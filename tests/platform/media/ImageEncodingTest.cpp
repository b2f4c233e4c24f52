/*
 * Checks how images become PNG data and how they pass through the photo library and back. The
 * encoder is fed images found by name, images carrying their own bytes, and images without a
 * usable picture. The saving cases hand a named image to the library, run the environment's loop
 * until the answer arrives, and read the result back from disk. The poster written by the fixture
 * is the shared reference that results are compared with byte for byte.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "TestPictures.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageEncoding.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Bundle.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::media::Bytes;
using platform::media::ImageCodec;
using platform::media::ImageEncoding;
using platform::media::ImageFormat;
using platform::media::PhotoLibrary;
using platform::ui::Bundle;
using platform::ui::Image;
using namespace velt::testing;

class ImageEncodingTest : public ::testing::Test {
protected:
    // Both members are initialised before this body runs, so the folder and the poster bytes exist
    // by the time the file is written. Named images are then looked up in the overridden folder.
    ImageEncodingTest() {
        Bundle::overrideResourcesFolder(env.root() / "resources");
        writeBytes(env.root() / "resources" / "images" / "albumPoster.png", poster);
    }
    // The override is static state that outlives the fixture, so it is cleared for the tests that
    // follow.
    ~ImageEncodingTest() override { Bundle::overrideResourcesFolder(std::nullopt); }

    TestEnvironment env;
    const Bytes poster = pngOf(splitPicture(24, 16));
};

TEST_F(ImageEncodingTest, PngDataOfNamedAndCarriedImages) {
    const Bytes jpeg = jpegOf(splitPicture(20, 10));
    struct Case {
        std::string name;
        Image image;
        std::optional<Bytes> exactly;
        bool ok;
    };
    // PNG bytes must come back unchanged, so those rows give the exact result. The JPEG row leaves
    // it empty, because re-encoding makes new bytes and only the format is checked.
    const std::vector<Case> cases = {
        {"named resource", Image::named("albumPoster.png"), poster, true},
        {"carried png", Image::withData("x", std::make_shared<const Bytes>(poster)), poster, true},
        {"carried jpeg", Image::withData("y", std::make_shared<const Bytes>(jpeg)), std::nullopt, true},
        {"missing resource", Image::named("nowhere.png"), std::nullopt, false},
        {"no image", Image(), std::nullopt, false},
        {"carried garbage", Image::withData("z", std::make_shared<const Bytes>(Bytes{1, 2, 3})), std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto png = ImageEncoding::pngData(c.image);
        ASSERT_EQ(png.ok(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(png.error().message.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(ImageCodec::formatOf(png.value()), ImageFormat::Png) << c.name;
        if (c.exactly) {
            EXPECT_EQ(png.value(), *c.exactly) << c.name;
        }
    }
}

TEST_F(ImageEncodingTest, ResourceImageSavedIntoNewAlbumComesBackAsAssetImages) {
    // The outer optional tells whether the handler has run, the inner one whether it was given an
    // error. After a good save the outer is set and the inner is empty.
    std::optional<std::optional<Error>> answer;
    PhotoLibrary().saveImage(Image::named("albumPoster.png"), "Trip",
                             [&](const std::optional<Error>& error) { answer = error; });
    env.runUntilIdle();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer) << (*answer)->message;

    auto albums = PhotoLibrary().albums();
    ASSERT_TRUE(albums.ok());
    ASSERT_EQ(albums.value().size(), 1u);
    EXPECT_EQ(albums.value()[0]->name(), "Trip");
    const auto assets = albums.value()[0]->assets();
    ASSERT_EQ(assets.size(), 1u);

    auto full = assets[0]->fullResolutionImage();
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(full.value().name(), "Trip/IMG_0001.png");
    EXPECT_EQ(full.value().size(), (platform::ui::Size{24, 16}));
    ASSERT_TRUE(full.value().encodedData());
    EXPECT_EQ(*full.value().encodedData(), poster);

    auto thumbnail = assets[0]->thumbnail();
    ASSERT_TRUE(thumbnail.ok()) << thumbnail.error().message;
    EXPECT_EQ(thumbnail.value().name(), "Trip/IMG_0001.png#thumbnail");
    EXPECT_EQ(thumbnail.value(), assets[0]->thumbnail().value()) << "two fetches compare equal";
    EXPECT_NE(thumbnail.value(), full.value());
}

TEST_F(ImageEncodingTest, SavingAnImageWithoutPictureAnswersTheErrorOnALaterTurn) {
    std::optional<std::optional<Error>> answer;
    PhotoLibrary().saveImage(Image::named("nowhere.png"), "Trip",
                             [&](const std::optional<Error>& error) { answer = error; });
    // The handler must not run inside saveImage itself; the answer waits for the loop.
    EXPECT_FALSE(answer);
    env.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    // A failed save must not leave an album folder behind.
    EXPECT_FALSE(fs::exists(env.home().photoLibrary() / "Trip"));
}

}  // namespace
