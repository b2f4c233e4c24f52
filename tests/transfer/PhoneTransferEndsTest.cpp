#include <algorithm>

#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressView.h"
#include "state/AppProtocols.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

// The list screen the iPhone's chooser lies over, as far as the chooser sees it.
struct ListUnderneath : PanelHolder {
    void closePanel() override { ++closed; }
    int closed = 0;
};

// On the iPhone the chooser covers the list: a run that ends well closes it and says what was done.
class PhoneTransferEndsTest : public FolderCopyScreenFixture {
protected:
    PhoneTransferEndsTest() : FolderCopyScreenFixture(platform::ui::DeviceProfile::iPhone()) {}
};

TEST_F(PhoneTransferEndsTest, AFinishedRunClosesTheChooserAndSaysWhatWasDone) {
    const fs::path album = env.home().root() / "Album" / "IMG_1.PNG";
    fs::create_directories(album.parent_path());
    auto png = platform::media::ImageCodec::encodePng(platform::media::Bitmap(4, 4));
    ASSERT_TRUE(png.ok());
    writeFile(album, std::string(png.value().begin(), png.value().end()));
    const struct {
        const char* what;
        bool move;
        bool photos;
        const char* title;
        const char* message;
    } rows[] = {
        {"copy", false, false, "Done", "File successfully copied"},
        {"move", true, false, "Done", "File successfully moved"},
        {"photo save", false, true, "Message", "Photos successfully copied."},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string tag = std::to_string(++index);
        const Place from = makeFolderIn(root(Storage::Device), "from" + tag);
        makeFolderIn(root(Storage::Dropbox), "to" + tag);
        auto list = std::make_shared<ListUnderneath>();
        TransferHandOver handOver;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = row.move;
        handOver.holder = list;
        if (row.photos) {
            handOver.stringToSetScreen = FolderCopyScreen::kPhotoMode;
            handOver.photos = {std::make_shared<platform::media::PhotoAsset>(album, platform::media::AssetType::Photo,
                                                                             fs::file_size(album))};
        } else {
            handOver.items = {putFileIn(from, "f.txt", "a file")};
        }
        open(handOver);
        browseTo(Storage::Dropbox, {"to" + tag});
        ASSERT_TRUE(ui().tapButton(row.move ? "Move Here" : "Copy Here"));
        env.advanceBy(60);
        env.runUntilIdle();
        EXPECT_EQ(list->closed, 1) << "the chooser stayed over the list";
        const auto said = ui().visibleAlert();
        ASSERT_TRUE(said) << "the end was not said";
        EXPECT_EQ(said->title, row.title);
        EXPECT_EQ(said->message, row.message);
        ASSERT_TRUE(ui().pressAlertButton(said->buttons.front()));
        env.runUntilIdle();
    }
}

// The views below `view` (itself included) that are drawn and hold `wanted`.
template <typename Wanted>
void collectShown(const std::shared_ptr<platform::ui::View>& view, std::vector<std::shared_ptr<Wanted>>& found) {
    if (view->isHidden()) return;
    if (auto each = std::dynamic_pointer_cast<Wanted>(view)) found.push_back(each);
    for (const auto& child : view->subviews()) collectShown(child, found);
}

// The panel is narrower than the sheet the screen is drawn for: what the running copy shows there (its
// line, its bar, its Cancel) lies inside the panel, the Cancel in its middle.
TEST_F(PhoneTransferEndsTest, TheRunningCopyShowsItsBarAndCancelInsideThePanel) {
    const Place from = makeFolderIn(root(Storage::Device), "from");
    makeFolderIn(root(Storage::Dropbox), "to");
    TransferHandOver handOver;
    handOver.sourceFolder = from.ref;
    handOver.items = {putFileIn(from, "f.txt", sampleBytes(4096))};
    open(handOver);
    // Where the iPhone lays its chooser panel over a list.
    nav->view()->setFrame({10, 60, 299, 347});
    browseTo(Storage::Dropbox, {"to"});
    // The upload is held back, so that the run is seen while it goes.
    emulator->faults().delayNext("upload", 1, 30);
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    env.runUntilIdle();

    const auto panel = screen->view()->convertRectToWindow(screen->view()->bounds());
    std::vector<std::shared_ptr<platform::ui::ProgressView>> bars;
    std::vector<std::shared_ptr<platform::ui::Button>> buttons;
    collectShown(screen->view(), bars);
    collectShown(screen->view(), buttons);
    ASSERT_EQ(bars.size(), 1u) << "the run shows no bar";
    const auto bar = bars.front()->convertRectToWindow(bars.front()->bounds());
    EXPECT_GE(bar.x, panel.x);
    EXPECT_LE(bar.maxX(), panel.maxX()) << "the bar runs out of the panel";
    const auto cancel = std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return b->currentTitle() == "Cancel"; });
    ASSERT_NE(cancel, buttons.end()) << "the run shows no Cancel";
    const auto button = (*cancel)->convertRectToWindow((*cancel)->bounds());
    EXPECT_NEAR(button.x + button.width / 2, panel.x + panel.width / 2, 1.0) << "the Cancel is off the panel's middle";
    env.advanceBy(60);
    env.runUntilIdle();
}

}  // namespace
}  // namespace velt::testing
