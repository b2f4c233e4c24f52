/*
 * Drives the album list through the screens as a person would, over a library of real folders and
 * files. The fixture writes the files and opens the screens, and the tests then compare the rows,
 * tiles and alerts shown. Rows are compared as text of the form "name | count Photos", so one
 * check covers which albums are listed, their order and their counts. Files are also changed
 * behind an open screen, to see when the list is read again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "PhotoScreensFixture.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/PopoverController.h"

namespace {

namespace fs = std::filesystem;
using velt::testing::PhotoScreensFixture;

class PhotoAlbumTest : public PhotoScreensFixture {};

TEST_F(PhotoAlbumTest, AnEmptyLibraryShowsAnEmptyListAndNoAlert) {
    openAlbums();
    EXPECT_EQ(albumList()->title(), "Photo Albums");
    EXPECT_TRUE(albumRows().empty());
    EXPECT_FALSE(ui().visibleAlert()) << ui().screenTree();
}

TEST_F(PhotoAlbumTest, AnAlbumCountsItsPhotosAndVideosByContentAndOpensAGridOfThePhotos) {
    for (const char* name : {"a.png", "b.png", "c.png"}) addPhoto("Trip", name);
    addVideo("Trip", "clip.mp4");
    // Told apart by what they hold, not by their names.
    addVideo("Trip", "clip-without-extension");
    addPhoto("Trip", "picture.txt");
    addFile("Trip", "broken.jpg", "not a picture at all");
    addFile("Trip", "notes.txt", "some words");
    // The length is given because the bytes include zeros, which would end a plain C string at
    // once: 4 + 8 + 4 makes 16. The literal is split after \x18 because the f that follows would
    // otherwise be read as another hex digit.
    addFile("Trip", "still.heic", std::string("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00", 16));
    addPhoto("Zoo", "lion.png");

    openAlbums();
    // Trip's 6 are the three .png files, picture.txt and the two videos; broken.jpg, notes.txt and
    // still.heic do not count. The label says Photos even for one item or for videos.
    EXPECT_EQ(albumRows(), (std::vector<std::string>{"Trip | 6 Photos", "Zoo | 1 Photos"}));

    openAlbum("Trip");
    EXPECT_EQ(grid()->title(), "Pick Photos");
    std::vector<std::string> shown;
    for (const auto& tile : tiles()) {
        shown.push_back(tile->asset()->defaultRepresentationFileName());
        EXPECT_TRUE(tile->hasThumbnail()) << shown.back() << " is drawn";
    }
    // The grid leaves the two videos out, so it shows four tiles for an album counted as 6.
    EXPECT_EQ(shown, (std::vector<std::string>{"a.png", "b.png", "c.png", "picture.txt"}));
}

TEST_F(PhotoAlbumTest, ComingBackFromTheGridListsTheAlbumsAgain) {
    addPhoto("Trip", "a.png");
    openAlbums();
    openAlbum("Trip");
    // Both files arrive while the grid is open, so the new counts can only come from reading the
    // library again on the way back.
    addPhoto("Trip", "b.png");
    addPhoto("Beach", "c.png");
    tapGridBack();
    EXPECT_EQ(albumRows(), (std::vector<std::string>{"Beach | 1 Photos", "Trip | 2 Photos"}));
}

TEST_F(PhotoAlbumTest, AnUnreadableLibraryShowsTheErrorAlertAndAnEmptyList) {
    fs::remove_all(library());
    writeFile(library(), "a file where the library folder should be");
    openAlbums();
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert) << ui().screenTree();
    EXPECT_EQ(alert->title, "Error");
    // Finding the text at position 0 makes this a test of the beginning alone; the rest of the
    // message is left open.
    EXPECT_EQ(alert->message.rfind("Album Error: ", 0), 0u) << alert->message;
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"Ok"});
    EXPECT_TRUE(albumRows().empty());
    EXPECT_TRUE(ui().pressAlertButton("Ok"));
}

// The album prompt on the iPad: what a typed name leads to.
TEST_F(PhotoAlbumTest, ANewAlbumIsNamedCheckedAndListedWithoutLeavingTheScreen) {
    addPhoto("Trip", "a.png");
    openAlbums();
    struct Case {
        const char* typed;
        const char* alertMessage;  // none: the album is made
    };
    // The name "trip" clashes with the existing Trip although the case differs. A null message
    // merely skips the alert check inside the loop; what became of those names is checked after
    // it, on disk and in the rows.
    const Case cases[] = {
        {"trip", "Name Already Taken"},
        {"../Outside", nullptr},
        {"Holiday", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(ui().tapButton("New Album")) << ui().screenTree();
        ASSERT_TRUE(ui().tapButton("Add New Album")) << ui().screenTree();
        ASSERT_TRUE(ui().typeIntoAlertField(c.typed));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        auto alert = ui().visibleAlert();
        if (c.alertMessage) {
            ASSERT_TRUE(alert) << ui().screenTree();
            EXPECT_EQ(alert->message, c.alertMessage);
        }
        // Closing one alert may bring up another, so this goes on until none is left and the next
        // name starts from a clear screen. The name prompt is cancelled; other alerts get their
        // first button.
        while ((alert = ui().visibleAlert())) {
            if (alert->title == "Enter New Album Name") {
                ASSERT_TRUE(ui().pressAlertButton("Cancel"));
            } else {
                ASSERT_TRUE(ui().pressAlertButton(0));
            }
        }
    }
    EXPECT_FALSE(fs::exists(library().parent_path() / "Outside"));
    EXPECT_EQ(albumRows(), (std::vector<std::string>{"Holiday | 1 Photos", "Trip | 1 Photos"}));
    EXPECT_EQ(ui().topControllerClassName(), "PhotoAlbum");
}

}  // namespace
