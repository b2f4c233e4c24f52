#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "services/CountFolderToSync.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

// Documents/src/A holds the synced folder A/B (attached to /B), handed over for a move.
class SyncedFolderTransferTest : public FolderCopyScreenFixture {
protected:
    void SetUp() override {
        FolderCopyScreenFixture::SetUp();
        const Place from = makeFolderIn(root(Storage::Device), "src");
        TransferHandOver handOver;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = true;
        handOver.items = {putTreeIn(from, "A", {{"B/b.txt", "b"}})};
        CountFolderToSync::setValueAtPathWithDropBoxPath(attached().string(), "/B/");
        open(handOver);
    }
    fs::path attached() { return documents() / "src" / "A" / "B"; }
    void moveHere() {
        ASSERT_TRUE(ui().tapButton("Move Here"));
        env.advanceBy(30);
        env.runUntilIdle();
    }
};

TEST_F(SyncedFolderTransferTest, AMoveOnTheDeviceTakesThePairAlong) {
    makeFolderIn(root(Storage::Device), "to");
    browseTo(Storage::Device, {"to"});
    moveHere();
    const fs::path moved = documents() / "to" / "A" / "B";
    ASSERT_TRUE(fs::exists(moved / "b.txt"));
    EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(moved.string()), "/B");
    EXPECT_FALSE(CountFolderToSync::getValueForKey(attached().string()));
}

// Moved off the device, the folder would go from under its pair: its sync is asked about first and
// nothing is sent or removed until the person moves it again.
TEST_F(SyncedFolderTransferTest, AMoveOffTheDeviceAsksToTurnTheSyncOffFirstAndSendsNothing) {
    browseTo(Storage::Dropbox, {});
    moveHere();
    const auto question = ui().visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "Do you want to turn off Sync for this folder?");
    EXPECT_TRUE(fs::exists(attached() / "b.txt"));
    EXPECT_FALSE(fileAt(root(Storage::Dropbox), "A/B/b.txt"));
    EXPECT_TRUE(CountFolderToSync::getValueForKey(attached().string()));
    EXPECT_FALSE(screen->isRunning());

    ASSERT_TRUE(ui().pressAlertButton("Yes"));
    env.advanceBy(5);
    EXPECT_FALSE(CountFolderToSync::getValueForKey(attached().string()));
    EXPECT_TRUE(fs::exists(attached() / "b.txt")) << "turning sync off deletes nothing";
    moveHere();
    EXPECT_EQ(fileAt(root(Storage::Dropbox), "A/B/b.txt"), "b");
    EXPECT_FALSE(fs::exists(documents() / "src" / "A"));
}

}  // namespace
}  // namespace velt::testing
