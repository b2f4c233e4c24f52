#include <gtest/gtest.h>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/Log.h"
#include "services/DropboxFolderSyncFixture.h"

namespace {

using namespace sync_testing;

// The run's listing leaves before its status is read. A status written in between (another run
// journalling a step) could record what the listing is too old to show, so the run lists Dropbox
// again once its read is done, and decides only from that listing.
class DropboxFolderSyncStatusReadTest : public DropboxFolderSyncTest {
protected:
    ~DropboxFolderSyncStatusReadTest() override { DeviceFaults::install({}); }
};

TEST_F(DropboxFolderSyncStatusReadTest, AStatusWrittenAsItIsReadHasDropboxListedAgain) {
    local("a.txt", "one");
    remote("/Trip/b.txt", "two");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

    bool written = false;
    DeviceFaults::install([&written](DeviceCall call, const fs::path& path) {
        if (call == DeviceCall::ReadFile && path == SyncStatusStore::location() && !written) {
            written = true;
            SyncStatusStore::load().noteFolder("/elsewhere", "folder", WallTime{}, nullptr);
        }
        return 0;
    });
    LogCapture log;
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(written);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_TRUE(log.contains("Sync lists /Trip again: its status was written while the listing was asked for"));
    EXPECT_EQ(localNames(), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(localBytes("a.txt"), "one");
    EXPECT_EQ(remoteBytes("/Trip/b.txt"), "two");
    EXPECT_TRUE(SyncStatusStore::load().folders().contains("/elsewhere/folder")) << "the other writer's step is kept";
}

}  // namespace
