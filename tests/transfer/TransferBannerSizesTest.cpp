#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "app/StatusBanner.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

namespace velt::testing {
namespace {

// A status banner fed by the screen's notifications, as the shell's is, and every size line it showed.
class TransferBannerSizesTest : public FolderCopyScreenFixture {
protected:
    void SetUp() override {
        FolderCopyScreenFixture::SetUp();
        views.container = std::make_shared<platform::ui::View>();
        views.spinner = std::make_shared<platform::ui::ActivityIndicatorView>();
        views.progressBar = std::make_shared<platform::ui::ProgressView>();
        views.messageLabel = std::make_shared<platform::ui::Label>();
        views.fileSizeLabel = std::make_shared<platform::ui::Label>();
        views.doneLabel = std::make_shared<platform::ui::Label>();
        views.cancelButton = std::make_shared<platform::ui::Button>();
        banner = std::make_unique<StatusBanner>(StatusBanner::Style::Pad, views, [] {});
        banner->hideAll();
        token = env.center().observe("SyncingFolderNotification", [this](const platform::foundation::Notification& note) {
            banner->syncDialogue(note);
            if (note.object.isNumber() && !views.fileSizeLabel->isHidden()) sizeLines.push_back(views.fileSizeLabel->text());
        });
    }

    StatusBanner::Views views;
    std::unique_ptr<StatusBanner> banner;
    platform::foundation::ObserverToken token;
    std::vector<std::string> sizeLines;
};

// While one file goes, the banner reads its size: a device file's bytes as "1.512/KB", a cloud file's
// as its row gave it, in the direction the file goes.
TEST_F(TransferBannerSizesTest, TheBannerShowsTheSizeOfTheFileThatGoes) {
    struct Row {
        Storage source;
        Storage destination;
        // The size and date text of the file's row in the list it was chosen from (cloud sources).
        const char* rowText;
        const char* verb;
        const char* whole;
    };
    const Row rows[] = {
        {Storage::Device, Storage::Dropbox, "", "Uploaded ", " of 1.512/KB"},
        {Storage::Device, Storage::SkyDrive, "", "Uploaded ", " of 1.512/KB"},
        {Storage::Dropbox, Storage::Device, "1.5 KB modified 2 days ago", "Downloaded ", " KB of 1.5 KB "},
        {Storage::SkyDrive, Storage::Device, "1.5 KB modified today", "Downloaded ", " KB of 1.5 KB "},
        {Storage::GoogleDrive, Storage::Device, "1.512/KB modified today", "Downloaded ", " KB of 1.512/KB"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(storageTitle(row.source)) + " to " + std::string(storageTitle(row.destination)));
        const std::string tag = std::to_string(++index);
        const Place from = makeFolderIn(root(row.source), "src" + tag);
        makeFolderIn(root(row.destination), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = row.source;
        handOver.sourceFolder = from.ref;
        TransferItem item = putFileIn(from, "f.txt", sampleBytes(1536));
        item.sizeText = row.rowText;
        handOver.items.push_back(item);
        open(handOver);
        browseTo(row.destination, {"dst" + tag});
        sizeLines.clear();
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(60);
        env.runUntilIdle();
        ASSERT_FALSE(sizeLines.empty()) << "the banner showed no size";
        for (const auto& line : sizeLines) {
            EXPECT_TRUE(line.starts_with(row.verb)) << line;
            EXPECT_TRUE(line.ends_with(row.whole)) << line;
        }
        EXPECT_FALSE(ui().visibleAlert()) << ui().visibleAlert()->message;
    }
}

}  // namespace
}  // namespace velt::testing
