#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoAsset.h"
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

}  // namespace
}  // namespace velt::testing
