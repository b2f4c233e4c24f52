#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"

namespace velt::testing {
namespace {

class TransferFailureTextsTest : public FolderCopyScreenFixture {};

// What the transfer destination screen shows when a run fails, by pair, as the alert on screen reads:
// the pair's own words, and the name the run stopped at once after them when the run carried several
// items or the file was inside a chosen folder.
TEST_F(TransferFailureTextsTest, EachPairSaysItsOwnWordsAndNamesWhereItStopped) {
    struct Row {
        Storage source;
        Storage destination;
        bool move;
        // Files "a.txt", "b.txt", ... chosen; with `inFolder`, one folder "A" holding "x.txt" instead.
        int files;
        bool inFolder;
        // The failing request; "#id" stands for the first chosen item's identifier.
        std::string failing;
        const char* title;
        const char* message;
    };
    const Row rows[] = {
        {Storage::GoogleDrive, Storage::GoogleDrive, false, 1, false, "/copy", "Error", "Can't copy file"},
        {Storage::GoogleDrive, Storage::GoogleDrive, true, 1, false, "/drive/v3/files/#id", "Error", "Can't move file"},
        {Storage::Device, Storage::GoogleDrive, false, 2, false, "/upload/drive/v3/files", "Message",
         "Can't upload photo\n\"a.txt\""},
        {Storage::Dropbox, Storage::Device, false, 0, true, "files/download", "Error", "File loading failed\n\"x.txt\""},
        {Storage::Device, Storage::Dropbox, false, 1, false, "files/upload", "Error", "File uploading failed"},
        {Storage::Device, Storage::SkyDrive, false, 2, false, ":/content", "Message",
         "Operation failed.Please Try again latet.\n\"a.txt\""},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(storageTitle(row.source)) + " to " + std::string(storageTitle(row.destination)) +
                     (row.move ? " move" : " copy"));
        const std::string tag = std::to_string(++index);
        const Place from = makeFolderIn(root(row.source), "src" + tag);
        const Place to = makeFolderIn(root(row.destination), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = row.source;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = row.move;
        if (row.inFolder) handOver.items.push_back(putTreeIn(from, "A", {{"x.txt", "in the folder"}}));
        for (int file = 0; file < row.files; ++file)
            handOver.items.push_back(putFileIn(from, std::string(1, static_cast<char>('a' + file)) + ".txt", "a file"));
        std::string failing = row.failing;
        if (const auto at = failing.find("#id"); at != std::string::npos)
            failing.replace(at, 3, handOver.items.front().identifier);
        open(handOver);
        browseTo(row.destination, {"dst" + tag});
        emulator->faults().failNext(failing, 50, 500);
        ASSERT_TRUE(ui().tapButton(row.move ? "Move Here" : "Copy Here"));
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        EXPECT_EQ(notice->title, row.title);
        EXPECT_EQ(notice->message, row.message);
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        EXPECT_FALSE(screen->isRunning());
    }
}

}  // namespace
}  // namespace velt::testing
