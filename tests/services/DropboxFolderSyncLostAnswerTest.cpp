#include <gtest/gtest.h>

#include <functional>

#include "services/DropboxFolderSyncFixture.h"
#include "services/SyncPaths.h"

namespace {

using namespace sync_testing;
using platform::clouds::dropbox::DBMetadata;

// Velt Files killed after Dropbox carried out a request of a sync run but before its answer was
// recorded in the sync status: the next run meets both sides alike where the status knows an older
// state. Nothing may be sent again, set aside as a conflicted copy, deleted or made anew for it.
class DropboxFolderSyncLostAnswerTest : public DropboxFolderSyncTest {
protected:
    DropboxFolderSyncLostAnswerTest() {
        local("edited here.txt", "first");
        local("edited there.txt", "first");
        local("deleted.txt", "deleted");
        fs::create_directories(localRoot() / "Emptied");
        EXPECT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        m_env.advanceBy(30);
    }

    // A run whose first request on `route` is carried out by Dropbox but answered only long after the
    // program was killed.
    void runAndKillBeforeTheAnswerOf(const std::string& route) {
        m_emulator->faults().delayNext(route, 1, 600);
        auto engine = startSync();
        m_env.runUntilIdle();
        m_env.advanceBy(5);
        ASSERT_FALSE(engine->hasEnded()) << "the held answer keeps the run going";
        engine.reset();
        m_env.restart();
        m_emulator->faults().clear();
    }
    DBMetadata remoteMetadata(const std::string& path) {
        m_delegate->metadata.clear();
        m_client->loadMetadata(path);
        m_env.runUntilIdle();
        return m_delegate->metadata.empty() ? DBMetadata{} : m_delegate->metadata.back();
    }
    std::string remoteRev(const std::string& path) { return remoteMetadata(path).rev(); }
    // The requests sent that change something on Dropbox or bring a file down.
    std::vector<std::string> transfersSent() const {
        std::vector<std::string> sent;
        for (const auto& request : m_sent->requests)
            if (request.url.find("/files/list_folder") == std::string::npos &&
                request.url.find("/files/get_metadata") == std::string::npos)
                sent.push_back(request.url);
        return sent;
    }
    static std::map<std::string, WallTime> syncedFolders() { return SyncStatusStore::load().folders(); }
};

TEST_F(DropboxFolderSyncLostAnswerTest, TheNextRunRecordsWhatLandedAndSendsNothingAgain) {
    struct Case {
        const char* what;
        // Makes the change and leaves the sides as the kill left them.
        std::function<void()> changeAndKill;
        const char* file;       // the file the change was about, or none
        const char* bytes;      // its content on both sides afterwards; none when it is on neither
        const char* folder;     // the folder the change was about, or none
        bool folderOnBothSides;
    };
    const std::vector<Case> cases = {
        {"an upload of an edit made here",
         [&] {
             local("edited here.txt", "second, longer");
             runAndKillBeforeTheAnswerOf("files/upload_session/finish");
             EXPECT_EQ(remoteBytes("/Trip/edited here.txt"), "second, longer") << "the upload landed";
             EXPECT_NE(syncedFiles().at("/trip/edited here.txt").rev, remoteRev("/Trip/edited here.txt"));
         },
         "edited here.txt", "second, longer", nullptr, false},
        // A download is put in place by a rename and recorded in the same turn of the loop; a kill between
        // the two leaves Dropbox's version under the name, dated as Dropbox dates it, and the older record.
        {"a download of an edit made on Dropbox",
         [&] {
             remoteEdit("/Trip/edited there.txt", "second, from Dropbox");
             const DBMetadata landed = remoteMetadata("/Trip/edited there.txt");
             const fs::path file = localRoot() / "edited there.txt";
             writeFile(file, "second, from Dropbox");
             ASSERT_TRUE(FileManager::setModificationDate(file, landed.lastModifiedDate()).ok());
             EXPECT_NE(syncedFiles().at("/trip/edited there.txt").rev, landed.rev());
         },
         "edited there.txt", "second, from Dropbox", nullptr, false},
        {"a deletion of a file deleted here",
         [&] {
             fs::remove(localRoot() / "deleted.txt");
             runAndKillBeforeTheAnswerOf("files/delete_v2");
             EXPECT_FALSE(remoteHas("/Trip/deleted.txt")) << "the deletion landed";
             EXPECT_TRUE(syncedFiles().contains("/trip/deleted.txt"));
         },
         "deleted.txt", nullptr, nullptr, false},
        {"a deletion of a folder deleted here",
         [&] {
             fs::remove_all(localRoot() / "Emptied");
             runAndKillBeforeTheAnswerOf("files/delete_v2");
             EXPECT_FALSE(remoteHas("/Trip/Emptied")) << "the deletion landed";
             EXPECT_TRUE(syncedFolders().contains("/trip/emptied"));
         },
         nullptr, nullptr, "Emptied", false},
        {"a folder made here",
         [&] {
             fs::create_directories(localRoot() / "Made");
             runAndKillBeforeTheAnswerOf("files/create_folder_v2");
             EXPECT_TRUE(remoteHas("/Trip/Made")) << "the folder was made";
             EXPECT_FALSE(syncedFolders().contains("/trip/made"));
         },
         nullptr, nullptr, "Made", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.changeAndKill();
        const std::set<std::string> namesHere = localNames(), namesThere = remoteNames("/Trip");

        m_sent->requests.clear();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(transfersSent(), std::vector<std::string>{}) << "nothing is sent or brought down again";
        EXPECT_EQ(localNames(), namesHere) << "no conflicted copy, nothing made again or removed";
        EXPECT_EQ(remoteNames("/Trip"), namesThere);
        if (c.file && c.bytes) {
            const std::string path = std::string("/Trip/") + c.file;
            EXPECT_EQ(localBytes(c.file), c.bytes);
            EXPECT_EQ(remoteBytes(path), c.bytes);
            EXPECT_EQ(syncedFiles().at(sync_paths::keyOf(path)).rev, remoteRev(path)) << "recorded as synced";
        } else if (c.file) {
            EXPECT_FALSE(localHas(c.file));
            EXPECT_FALSE(remoteHas(std::string("/Trip/") + c.file));
            EXPECT_FALSE(syncedFiles().contains(sync_paths::keyOf(std::string("/Trip/") + c.file)));
        }
        if (c.folder) {
            const std::string path = std::string("/Trip/") + c.folder;
            EXPECT_EQ(localHas(c.folder), c.folderOnBothSides);
            EXPECT_EQ(remoteHas(path), c.folderOnBothSides);
            EXPECT_EQ(syncedFolders().contains(sync_paths::keyOf(path)), c.folderOnBothSides);
        }

        // And the run after it changes nothing either: the status holds what both sides hold.
        m_sent->requests.clear();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(transfersSent(), std::vector<std::string>{});
    }
}

}  // namespace
