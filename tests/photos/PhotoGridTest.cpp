/*
 * Tests the photo grid from the outside: albums are written to disk, opened through the screens,
 * and judged by their tiles, thumbnails and marks. Several tests depend on the grid loading in two
 * steps, a first screen of tiles and then the rest of the album, and they stop the event loop
 * between the two to change files or tap. Marks have to follow a photo and not a position, through
 * rotation, rebuilding and the hand-over on Save. The later tests cover picture content, the phone
 * layout and the loading of a view from its nib.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "PhotoScreensFixture.h"
#include "jpeg-writer/JpegWriter.h"
#include "photos/ViewFromNib.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/Action.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ScrollView.h"

namespace {

namespace ui = platform::ui;
namespace media = platform::media;
using velt::testing::PhotoScreensFixture;

std::vector<std::string> fileNames(const std::vector<std::shared_ptr<platform::media::PhotoAsset>>& photos) {
    std::vector<std::string> names;
    for (const auto& photo : photos) names.push_back(photo->defaultRepresentationFileName());
    return names;
}

class PhotoGridTest : public PhotoScreensFixture {
protected:
    // Opens the album in full, with no stop at the first screen.
    void openTrip(int photos) {
        for (int i = 0; i < photos; ++i) addPhoto("Trip", tripName(i));
        openAlbums();
        openAlbum("Trip");
    }

    // Opens an album of `photos` photos, longer than a screen, and stops once the grid shows the tiles
    // of its first screen alone, before their thumbnails are drawn and the rest of the album is read.
    void openTripUntilFirstScreen(int photos) {
        for (int i = 0; i < photos; ++i) addPhoto("Trip", tripName(i));
        openAlbums();
        // Runs once per turn of the queue, behind what each turn posted, until the grid shows tiles.
        auto rounds = std::make_shared<int>(0);
        // The function is shared because it must post itself again, and it holds a pointer to
        // itself. That cycle would keep it alive for good, so it is emptied once the tap has
        // returned.
        auto check = std::make_shared<std::function<void()>>();
        *check = [this, rounds, check, photos] {
            const auto shown = tiles().size();
            // Stops when some tiles but not all are there, or gives up. The count rises only on
            // turns without a partial screen, so giving up leaves it at 101, which the assertion
            // after the tap rejects. An album that fits on one screen would always end that way.
            if ((shown > 0 && shown < static_cast<std::size_t>(photos)) || ++*rounds > 100) {
                env.loop().quit();
                return;
            }
            env.loop().post(*check, "test: look for the first screen");
        };
        // Posted before the tap, so the check is already in the queue when the loop starts to work
        // on opening the album.
        env.loop().post(*check, "test: look for the first screen");
        ASSERT_TRUE(ui().tapRow("Trip"));
        *check = {};
        ASSERT_TRUE(grid());
        ASSERT_LT(*rounds, 100) << "the grid never showed its first screen alone";
    }

    static std::vector<std::string> tileNames(const std::vector<std::shared_ptr<photos::ClubView>>& shown) {
        std::vector<std::string> names;
        for (const auto& tile : shown) names.push_back(tile->asset()->defaultRepresentationFileName());
        return names;
    }

    // Two digits keep name order equal to number order up to 99: p02.png comes before p10.png,
    // where p2 would come after p10.
    static std::string tripName(int i) {
        char name[24];
        std::snprintf(name, sizeof name, "p%02d.png", i);
        return name;
    }

    // The range excludes its end, so tripNames(1, 40) gives the 39 names p01 to p39.
    static std::vector<std::string> tripNames(int from, int to) {
        std::vector<std::string> names;
        for (int i = from; i < to; ++i) names.push_back(tripName(i));
        return names;
    }
};

TEST_F(PhotoGridTest, MarksFollowThePhotosAcrossARotationAndSaveHandsOverWhatIsDrawnMarked) {
    openTrip(13);
    // With four columns, tile 4 is the first of the second row and so is back at the left edge.
    EXPECT_EQ(tiles()[4]->frame().x, 10) << "portrait: four columns from x = 10";
    tapTile(1);
    tapTile(5);
    tapTile(9);
    tapTile(9);  // a second tap takes the mark away
    ASSERT_EQ(markedTiles(), (std::vector<std::string>{"p01.png", "p05.png"}));

    ASSERT_TRUE(ui().rotate(ui::InterfaceOrientation::LandscapeLeft));
    // With six columns, tile 6 begins the second row.
    EXPECT_EQ(tiles()[6]->frame().y, 126) << "landscape: six columns";
    EXPECT_EQ(tiles()[0]->frame().x, 35);
    EXPECT_EQ(markedTiles(), (std::vector<std::string>{"p01.png", "p05.png"})) << "the rebuilt grid draws the marks";
    tapTile(5);
    EXPECT_EQ(markedTiles(), std::vector<std::string>{"p01.png"}) << "a mark drawn after a rebuild can be taken away";

    // The destination has to be in place before Save, which hands the photos over to it.
    auto destination = installDestination();
    ASSERT_TRUE(ui().tapBarButton("Save"));
    ASSERT_EQ(destination->received.size(), 1u);
    const TransferHandOver& handOver = destination->received[0];
    EXPECT_EQ(handOver.stringToSetScreen, "uploadAlbumPhotoOperation");
    EXPECT_EQ(fileNames(handOver.photos), std::vector<std::string>{"p01.png"});
    ASSERT_TRUE(grid()->popOverController());
    EXPECT_TRUE(grid()->popOverController()->isPopoverVisible());
    // The destination is not the popover's content itself but the first child of the controller
    // that is.
    EXPECT_EQ(grid()->popOverController()->contentViewController()->appearanceChildren().front(), destination);
}

TEST_F(PhotoGridTest, AMarkedPhotoThatLeftTheAlbumIsNotHandedOver) {
    openTrip(3);
    tapTile(0);
    tapTile(2);
    // The file goes while its tile is still on screen and marked, so Save has to compare the marks
    // with the album as it now is.
    std::filesystem::remove(library() / "Trip" / "p00.png");
    auto destination = installDestination();
    ASSERT_TRUE(ui().tapBarButton("Save"));
    ASSERT_EQ(destination->received.size(), 1u);
    EXPECT_EQ(fileNames(destination->received[0].photos), std::vector<std::string>{"p02.png"});
}

TEST_F(PhotoGridTest, SaveSaysWhatIsMissingInsteadOfHandingOverNothing) {
    openTrip(2);
    ASSERT_TRUE(ui().tapBarButton("Save"));
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Message");
    EXPECT_EQ(alert->message, "Please select photos");
    ASSERT_TRUE(ui().pressAlertButton("OK"));

    // With a photo marked, the first check passes, and the missing destination becomes the reason
    // for the message.
    tapTile(0);
    removeDestination();
    ASSERT_TRUE(ui().tapBarButton("Save"));
    alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, "Copying photos to a folder is not available yet.");
}

TEST_F(PhotoGridTest, ThumbnailsAreMadeOnlyForTheTilesInView) {
    openTrip(80);
    auto all = tiles();
    ASSERT_EQ(all.size(), 80u);
    EXPECT_TRUE(all.front()->hasThumbnail());
    EXPECT_FALSE(all.back()->hasThumbnail()) << "the last row is far below the screen";
    const auto drawnAtFirst = std::count_if(all.begin(), all.end(), [](const auto& tile) { return tile->hasThumbnail(); });
    // Four tiles to a row make 44 tiles eleven rows.
    EXPECT_LE(drawnAtFirst, 44) << "the rows on screen and one more";

    auto scroll = grid()->scrollView();
    // Content height less the visible height is the offset at which the last row sits at the
    // bottom of the screen.
    scroll->setContentOffset({0, scroll->contentSize().height - scroll->frame().height});
    // The grid is told of the scroll directly, and the loop then runs until idle so that the
    // thumbnails can be made. The tiles in all are the same objects as before the scroll, which
    // lets the test see them gain and lose pictures.
    grid()->scrollViewDidScroll(*scroll);
    env.runUntilIdle();
    EXPECT_TRUE(all.back()->hasThumbnail());
    EXPECT_FALSE(all.front()->hasThumbnail()) << "tiles far above give their pictures back";
    EXPECT_LE(grid()->thumbnailCache().size(), grid()->thumbnailCache().capacity());
}

// The first screen's tiles are shown, and their pictures made, before the rest of the album is read;
// the tiles of the rest are then added below them, which stay as the person left them.
TEST_F(PhotoGridTest, TheFirstScreenIsShownBeforeTheRestOfTheAlbumAndStaysAsTheRestIsAdded) {
    openTripUntilFirstScreen(80);
    const auto first = tiles();
    ASSERT_EQ(first.size(), 36u) << "nine rows of four: the screen and the row below";
    EXPECT_EQ(tileNames(first), tripNames(0, 36));
    EXPECT_EQ(grid()->photosArray().size(), 36u) << "the rest of the album is not read yet";
    // Added between the two steps, this file can appear only if the album is read again for the
    // rest. That makes 81 tiles, 36 kept and 45 added, with the last one alone in row 21.
    addPhoto("Trip", "p99.png");
    auto scroll = grid()->scrollView();
    // A small scroll stands for what the person did meanwhile; the added rows must not move it.
    scroll->setContentOffset({0, 40});
    tapTile(2);  // the tap's turn of the loop reads the rest of the album
    const auto all = tiles();
    std::vector<std::string> expected = tripNames(0, 80);
    expected.emplace_back("p99.png");
    EXPECT_EQ(tileNames(all), expected) << "the album read anew after the first screen";
    ASSERT_EQ(grid()->scrollView(), scroll);
    EXPECT_EQ(scroll->contentOffset().y, 40);
    EXPECT_DOUBLE_EQ(scroll->contentSize().height, all.back()->frame().maxY() + 10) << "room for every row";
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Compares the pointers, so a tile rebuilt with the same photo would fail.
        EXPECT_EQ(all[i], first[i]) << "tile " << i << " kept";
        EXPECT_TRUE(all[i]->hasThumbnail()) << i;
    }
    EXPECT_FALSE(all.back()->hasThumbnail());
    EXPECT_EQ(markedTiles(), std::vector<std::string>{"p02.png"});
}

// When the album no longer starts with the first screen's photos, the grid is built anew from the
// album as it is, with the marks the person made.
TEST_F(PhotoGridTest, AnAlbumChangedUnderTheFirstScreenIsShownAsItIsNow) {
    openTripUntilFirstScreen(40);
    std::filesystem::remove(library() / "Trip" / "p00.png");
    // The tap marks p03.png at position 3. With p00.png gone that photo moves to position 2, so a
    // mark remembered by position would end up on p04.png.
    tapTile(3);  // the tap's turn of the loop reads the rest of the album
    const auto all = tiles();
    EXPECT_EQ(tileNames(all), tripNames(1, 40));
    EXPECT_EQ(markedTiles(), std::vector<std::string>{"p03.png"});
    for (std::size_t i = 0; i < 36; ++i) EXPECT_TRUE(all[i]->hasThumbnail()) << i;
}

// Each tile draws its own photo, fitted into the thumbnail's side with its proportions, colours in place.
TEST_F(PhotoGridTest, TilesShowTheirPhotosFittedWithColoursInPlace) {
    // The callback fills one row at a time and ignores the row number, so the whole picture is red
    // on the left half and blue on the right.
    const std::vector<std::uint8_t> jpeg = jpeg_writer::encode(400, 300, 90, [](int, std::uint8_t* rgba) {
        for (int x = 0; x < 400; ++x) {
            std::uint8_t* pixel = rgba + static_cast<std::size_t>(x) * 4;
            pixel[0] = x < 200 ? 255 : 0;
            pixel[1] = 0;
            pixel[2] = x < 200 ? 0 : 255;
        }
    });
    addFile("Trip", "a-large.jpg", std::string(jpeg.begin(), jpeg.end()));
    addPhoto("Trip", "b-small.png");
    openAlbums();
    openAlbum("Trip");
    const auto all = tiles();
    ASSERT_EQ(all.size(), 2u);
    struct Expected {
        int width, height;
    };
    // The large photo shrinks by 160 / 400 = 0.4, which turns 300 into 120. The small one is
    // expected at 8 by 8, so it is not enlarged to fill the side.
    const Expected expected[] = {{160, 120}, {8, 8}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_TRUE(all[i]->hasThumbnail()) << i;
        const auto& bytes = all[i]->clubImg()->image().encodedData();
        ASSERT_TRUE(bytes) << i;
        auto picture = media::ImageCodec::decode(*bytes);
        ASSERT_TRUE(picture.ok()) << picture.error().message;
        const auto& bitmap = picture.value();
        ASSERT_EQ(bitmap.width(), expected[i].width) << i;
        ASSERT_EQ(bitmap.height(), expected[i].height) << i;
        // Opposite corners are compared, red at the top left and blue at the bottom right, so a
        // mirrored picture or swapped colour channels would fail. The margin of 40 allows for what
        // JPEG compression changes.
        EXPECT_NEAR(bitmap.pixel(0, 0)[0], 255, 40) << i;
        EXPECT_NEAR(bitmap.pixel(0, 0)[2], 0, 40) << i;
        EXPECT_NEAR(bitmap.pixel(bitmap.width() - 1, bitmap.height() - 1)[0], 0, 40) << i;
        EXPECT_NEAR(bitmap.pixel(bitmap.width() - 1, bitmap.height() - 1)[2], 255, 40) << i;
    }
}

// A file that is a photo by its start but cannot be decoded keeps its tile blank; the rest are drawn.
TEST_F(PhotoGridTest, AnUndecodablePhotoLeavesItsTileBlankAndTheGridWhole) {
    addJpegPhoto("Trip", "cut-short.jpg");
    addPhoto("Trip", "fine.png");
    openAlbums();
    openAlbum("Trip");
    ASSERT_EQ(tiles().size(), 2u);
    EXPECT_FALSE(tiles()[0]->hasThumbnail());
    EXPECT_TRUE(tiles()[1]->hasThumbnail());
    // A photo that cannot be drawn is not reported to the person either.
    EXPECT_FALSE(ui().visibleAlert());
}

// The same fixture with a phone's profile, which changes the number of columns and how the Save
// panel is shown.
class PhotoGridOnPhoneTest : public PhotoScreensFixture {
protected:
    PhotoGridOnPhoneTest() : PhotoScreensFixture(ui::DeviceProfile::iPhone()) {}
};

TEST_F(PhotoGridOnPhoneTest, ThreeColumnsAndThePanelClosesOnATileWithoutMarkingIt) {
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png"}) addPhoto("Trip", name);
    openAlbums();
    openAlbum("Trip");
    // Three whole columns across the 320 points, with the same gap at both edges and between tiles.
    const ui::Rect first = tiles()[0]->frame();
    // The first and third tiles are the ends of a row. Four gaps and three tiles have to fill the
    // 320 points, so the right margin must equal the left one.
    const ui::Rect third = tiles()[2]->frame();
    EXPECT_GT(first.x, 0);
    EXPECT_DOUBLE_EQ(320 - third.maxX(), first.x);
    EXPECT_DOUBLE_EQ(tiles()[1]->frame().x - first.maxX(), first.x);
    EXPECT_DOUBLE_EQ(tiles()[3]->frame().y, first.maxY() + first.x);
    // Seven photos make three rows with the last tile alone in the third, and the content ends one
    // gap below it.
    EXPECT_DOUBLE_EQ(grid()->scrollView()->contentSize().height, tiles()[6]->frame().maxY() + first.x);
    EXPECT_DOUBLE_EQ(grid()->scrollView()->contentSize().width, 320);

    tapTile(0);
    auto destination = installDestination();
    ASSERT_TRUE(ui().tapBarButton("Save"));
    ASSERT_EQ(destination->received.size(), 1u);
    ASSERT_TRUE(grid()->navControllerForPopOver());
    // The panel is open at this point, so the tap is used up in closing it and the earlier mark on
    // a.png stays the only one.
    tapTile(1);
    EXPECT_FALSE(grid()->navControllerForPopOver()) << "the tap closed the panel";
    EXPECT_EQ(markedTiles(), std::vector<std::string>{"a.png"}) << "and marked nothing";
}

// Points to the nib of another class, so loading finds a file whose view is not of this type.
struct NotInItsFile : ui::View {
    static constexpr const char* kClassName = "NotInItsFile";
    static std::string nibName() { return "ClubView"; }
};

TEST(ViewFromNibTest, AFileWithoutTheClassNamesFileAndClass) {
    photos::ClubView::registerClass();
    auto view = photos::loadViewFromNib<NotInItsFile>();
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().domain, "WrongNibFormat");
    // The message combines both names: the file comes from nibName() and the wanted class from
    // kClassName.
    EXPECT_EQ(view.error().message, "Nib for 'ClubView' must contain one TableViewCell, and its class must be 'NotInItsFile'");
}

}  // namespace
