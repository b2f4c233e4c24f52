/*
 * Fills the photo library with small files, launches the application on it and walks its photo
 * screens by taps. openAlbums() launches and opens the album list, so it comes before openAlbum(),
 * which taps a row of that list. The lookups search the navigation stack afresh at each call, so
 * no screen is held between steps. The transfer destination is swapped through the shared
 * ControllerClasses registry, and the destructor clears that entry again.
 */
#include "PhotoScreensFixture.h"

#include <fstream>

#include "app/ShellClasses.h"
#include "app/ViewController.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/Action.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace velt::testing {

namespace fs = std::filesystem;
namespace media = platform::media;
namespace ui = platform::ui;

namespace {

// Pixels with x from 0 to 3 get the bytes 255, 0, 0, 255 and those from 4 to 7 get 0, 0, 255, 255,
// so the two halves can be told apart.
media::Bitmap squarePicture() {
    media::Bitmap picture(8, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            p[0] = x < 4 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 4 ? 0 : 255;
            p[3] = 255;
        }
    }
    return picture;
}

}  // namespace

PhotoScreensFixture::PhotoScreensFixture(ui::DeviceProfile profile) : AppTestFixture(profile) { registerShellClasses(); }

PhotoScreensFixture::~PhotoScreensFixture() { removeDestination(); }

// create_directories() accepts a folder that is already there, so a second file for the same album
// needs no special case.
void PhotoScreensFixture::addFile(const std::string& album, const std::string& name, const std::string& bytes) {
    fs::create_directories(library() / album);
    writeFile(library() / album / name, bytes);
}

void PhotoScreensFixture::addPhoto(const std::string& album, const std::string& name) {
    auto png = media::ImageCodec::encodePng(squarePicture());
    // A failed ASSERT leaves only this helper: the test body goes on, here without the file.
    ASSERT_TRUE(png.ok());
    addFile(album, name, std::string(png.value().begin(), png.value().end()));
}

// The length is given because the bytes hold zeros: 4 + 2 + 4 letters + 1 make 11, while a plain C
// string would end after the first four.
void PhotoScreensFixture::addJpegPhoto(const std::string& album, const std::string& name) {
    // The smallest JPEG start the library recognises; enough for counting, not for drawing.
    addFile(album, name, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11));
}

void PhotoScreensFixture::addVideo(const std::string& album, const std::string& name) {
    // The literal is split because "f" is a hex digit and would be read as part of the escape
    // before it. The length 16 is needed as the very first byte is zero.
    addFile(album, name, std::string("\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00", 16));
}

void PhotoScreensFixture::openAlbums() {
    launch();
    ASSERT_TRUE(ui().tapRow("Photos Photo library"));
    ASSERT_TRUE(albumList()) << ui().screenTree();
}

void PhotoScreensFixture::openAlbum(const std::string& row) {
    ASSERT_TRUE(ui().tapRow(row));
    ASSERT_TRUE(grid()) << ui().screenTree();
}

std::shared_ptr<DestinationSpy> PhotoScreensFixture::installDestination() {
    auto spy = std::make_shared<DestinationSpy>();
    // The factory hands out the same spy at each call, so the object the test holds is the screen
    // that takes the hand-over, however often it is opened.
    ControllerClasses::registerClass("FolderCopyScreen", [spy](const std::string&) { return spy; });
    return spy;
}

void PhotoScreensFixture::removeDestination() {
    ControllerClasses::registerClass("FolderCopyScreen", [](const std::string&) { return nullptr; });
}

std::shared_ptr<ui::NavigationController> PhotoScreensFixture::stack() {
    auto container = std::dynamic_pointer_cast<::ViewController>(AppDelegate::shared().objPush());
    return container ? container->rightController() : nullptr;
}

// Searches the whole stack, unlike grid(), which takes only the top screen: the list is still
// found while an album lies over it.
std::shared_ptr<photos::PhotoAlbum> PhotoScreensFixture::albumList() {
    auto stack = this->stack();
    if (!stack) return nullptr;
    for (const auto& screen : stack->viewControllers()) {
        if (auto list = std::dynamic_pointer_cast<photos::PhotoAlbum>(screen)) return list;
    }
    return nullptr;
}

std::shared_ptr<photos::photoInsideAlbum> PhotoScreensFixture::grid() {
    auto stack = this->stack();
    return stack ? std::dynamic_pointer_cast<photos::photoInsideAlbum>(stack->topViewController()) : nullptr;
}

std::vector<std::shared_ptr<photos::ClubView>> PhotoScreensFixture::tiles() {
    auto shown = grid();
    return shown ? shown->tiles() : std::vector<std::shared_ptr<photos::ClubView>>{};
}

std::vector<std::string> PhotoScreensFixture::albumRows() {
    std::vector<std::string> rows;
    auto list = albumList();
    if (!list || !list->albumTableView()) return rows;
    ui::TableView& table = *list->albumTableView();
    for (int row = 0; row < list->tableViewNumberOfRowsInSection(table, 0); ++row) {
        // Cells are asked from the list's own methods, not read off the screen, so rows scrolled
        // out of view are included.
        auto cell = list->tableViewCellForRowAtIndexPath(table, {0, row});
        rows.push_back(cell->textLabel()->text() + " | " + cell->detailTextLabel()->text());
    }
    return rows;
}

void PhotoScreensFixture::tapTile(int index) {
    auto all = tiles();
    // A negative index turns into a huge unsigned number in the cast and fails here too, before it
    // can reach the vector.
    ASSERT_LT(static_cast<std::size_t>(index), all.size());
    ASSERT_TRUE(ui().tapView(all[static_cast<std::size_t>(index)]->clubImg())) << ui().screenTree();
}

void PhotoScreensFixture::tapGridBack() {
    auto shown = grid();
    ASSERT_TRUE(shown);
    auto back = shown->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(back);
    ASSERT_TRUE(ui::applyAction(ui().window(), {ui::Action::Kind::Tap, back->objectId()}).ok());
    env.runUntilIdle();
}

std::vector<std::string> PhotoScreensFixture::markedTiles() {
    std::vector<std::string> names;
    for (const auto& tile : tiles()) {
        if (tile->isMarked() && !tile->btn()->isHidden()) names.push_back(tile->asset()->defaultRepresentationFileName());
    }
    return names;
}

}  // namespace velt::testing
