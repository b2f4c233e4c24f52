#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "services/CountFolderToSync.h"
#include "services/DropboxFolderSyncFixture.h"
#include "support/PermissionChecksOn.h"

namespace {

using namespace sync_testing;

// The pair's own folders: gone, turned into a file, or deleted and made again under the same name.
class DropboxFolderSyncPairRootTest : public DropboxFolderSyncTest {
protected:
    DropboxFolderSyncPairRootTest() {
        local("a.txt", "a");
        local("S/b.txt", "b");
        EXPECT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        m_env.advanceBy(30);
    }
    void expectBothFilesOnTheDevice() {
        EXPECT_EQ(localBytes("a.txt"), "a");
        EXPECT_EQ(localBytes("S/b.txt"), "b");
    }
    void expectBothFilesOnDropbox() {
        EXPECT_EQ(remoteBytes("/Trip/a.txt"), "a");
        EXPECT_EQ(remoteBytes("/Trip/S/b.txt"), "b");
    }
};

TEST_F(DropboxFolderSyncPairRootTest, ADropboxFolderGoneOrMadeAFileDeletesNothingAndSaysWhy) {
    struct Case {
        const char* what;
        bool fileInItsPlace;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"deleted", false,
         "Sync Error: The synced folder \"/Trip\" on Dropbox is not there. Nothing is changed on this device for it "
         "until it is back or its sync is turned off."},
        {"replaced by a file", true,
         "Sync Error: The synced folder \"/Trip\" on Dropbox is a file now, not a folder. Nothing is changed on this "
         "device for it until it is back or its sync is turned off."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remoteDelete("/Trip");
        if (c.fileInItsPlace) remote("/Trip", "a file named Trip");
        ASSERT_EQ(runSync(), 1);
        EXPECT_FALSE(m_counter->lastSucceeded);
        EXPECT_EQ(alertMessage(), c.message);
        expectBothFilesOnTheDevice();
        if (c.fileInItsPlace) {
            EXPECT_EQ(remoteBytes("/Trip"), "a file named Trip");
        }

        // The folder comes back empty: merged, never read as "everything deleted there".
        remoteDelete("/Trip");
        remoteFolder("/Trip");
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        expectBothFilesOnTheDevice();
        expectBothFilesOnDropbox();
    }
}

TEST_F(DropboxFolderSyncPairRootTest, ADeviceFolderMadeAFileDeletesNothingOnDropbox) {
    fs::remove_all(localRoot());
    writeFile(localRoot(), "a file named Trip");
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: " + CountFolderToSync::missingFolderMessage(localRoot().string()));
    expectBothFilesOnDropbox();
    EXPECT_EQ(readFile(localRoot()), "a file named Trip");
}

// A device folder that can be listed but not searched (its "x" bit gone, as a wrong chmod leaves it)
// names its items but tells nothing of them; one below such a folder cannot be reached at all. Read as
// empty or missing, its synced files would look deleted here and their deletions would go to Dropbox, or
// the status would be forgotten: the run ends with its alert instead, sends nothing and keeps the status
// exactly as it was, and once the folder can be read again nothing is lost.
TEST_F(DropboxFolderSyncPairRootTest, ADeviceFolderThatCannotBeSearchedStopsTheRunAndDeletesNothing) {
    struct Case {
        const char* what;
        fs::path locked;
        const char* shownAs;
        fs::path refused;  // a synced item the folder must refuse to look up
    };
    const Case cases[] = {
        {"the synced folder", localRoot(), "Trip", localRoot() / "a.txt"},
        {"a folder inside it", localRoot() / "S", "S", localRoot() / "S" / "b.txt"},
        {"the folder holding it", localRoot().parent_path(), "Trip", localRoot() / "a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string statusBefore = readFile(SyncStatusStore::location());
        m_sent->requests.clear();
        ASSERT_EQ(::chmod(c.locked.c_str(), 0644), 0);
        {
            velt::testing::PermissionChecksOn checked;
            ASSERT_FALSE(FileManager::attributesOfItem(c.refused)) << "the folder must refuse a lookup";
            ASSERT_EQ(runSync(), 1);
        }
        ASSERT_EQ(::chmod(c.locked.c_str(), 0755), 0);
        EXPECT_FALSE(m_counter->lastSucceeded);
        EXPECT_EQ(alertMessage(), std::string("Sync Error: Cannot sync, the folder \"") + c.shownAs +
                                      "\" cannot be read.\nPermission denied");
        for (const auto& request : m_sent->requests) {
            EXPECT_TRUE(request.url.find("/files/list_folder") != std::string::npos ||
                        request.url.find("/files/get_metadata") != std::string::npos)
                << "only looked at Dropbox: " << request.url;
        }
        expectBothFilesOnDropbox();
        EXPECT_EQ(readFile(SyncStatusStore::location()), statusBefore);
        EXPECT_FALSE(fs::exists(SyncStatusStore::location().parent_path() / "DropboxSyncStatus.journal"));

        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        expectBothFilesOnTheDevice();
        expectBothFilesOnDropbox();
    }
}

// The synced folder moved out of Documents with a link left in its place: the run refuses it, names it and
// says why, and touches neither side.
TEST_F(DropboxFolderSyncPairRootTest, AFolderLinkedOutOfDocumentsIsRefusedByNameWithTheCause) {
    const fs::path outside = m_env.root() / "outside" / "Trip";
    fs::create_directories(outside.parent_path());
    fs::rename(localRoot(), outside);
    fs::create_directory_symlink(outside, localRoot());
    fs::remove(outside / "a.txt");
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: Cannot sync, the folder \"Trip\" does not lie inside Documents.\n"
                              "A link on its way leads out of Documents.");
    expectBothFilesOnDropbox();
}

// A link in the synced folder's place that leads to itself leads nowhere: it is refused as a folder that
// cannot be read, with that cause, not as one outside Documents.
TEST_F(DropboxFolderSyncPairRootTest, AFolderThatIsALinkToItselfIsRefusedAsUnreadable) {
    fs::remove_all(localRoot());
    fs::create_directory_symlink("Trip", localRoot());
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), std::string("Sync Error: Cannot sync, the folder \"Trip\" cannot be read.\n") + std::strerror(ELOOP));
    expectBothFilesOnDropbox();
}

TEST_F(DropboxFolderSyncPairRootTest, AFolderDeletedAndMadeAgainEmptyIsMergedAsANewPair) {
    struct Case {
        const char* what;
        bool onDevice;
    };
    for (const Case c : {Case{"on the device", true}, Case{"on Dropbox", false}}) {
        SCOPED_TRACE(c.what);
        if (c.onDevice) {
            fs::remove_all(localRoot());
            fs::create_directories(localRoot());
        } else {
            remoteDelete("/Trip");
            remoteFolder("/Trip");
        }
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        expectBothFilesOnTheDevice();
        expectBothFilesOnDropbox();

        // The new pair is tracked from here on: a deletion now travels again.
        m_env.advanceBy(30);
        fs::remove(localRoot() / "a.txt");
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_FALSE(remoteHas("/Trip/a.txt"));
        local("a.txt", "a");
        ASSERT_EQ(runSync(), 1);
        m_env.advanceBy(30);
    }
}

// Another folder put in the device folder's place after the run read it (a copy restored from a backup,
// its files of the same size and date): what the run read of the old folder decides nothing for the one
// there now, so a file deleted on Dropbox meanwhile is not deleted from it. The run reads it again and
// merges it as a new pair, and the old folder is left as it is.
TEST_F(DropboxFolderSyncPairRootTest, AFolderPutInPlaceAfterTheWalkIsReadAgainNotDecidedFromTheOldOne) {
    remoteDelete("/Trip/a.txt");
    m_emulator->faults().delayNext("files/list_folder", 1, 10);
    const auto engine = startSync();
    m_env.runUntilIdle();
    ASSERT_FALSE(engine->hasEnded()) << "the listing is held";
    const fs::path old = localRoot().parent_path() / "Trip before";
    fs::rename(localRoot(), old);
    fs::copy(old, localRoot(), fs::copy_options::recursive);
    for (const char* file : {"a.txt", "S/b.txt"})
        ASSERT_TRUE(FileManager::setModificationDate(localRoot() / file, FileManager::attributesOfItem(old / file)
                                                                              .value().modificationDate).ok());
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    expectBothFilesOnTheDevice();
    expectBothFilesOnDropbox();
    EXPECT_EQ(readFile(old / "a.txt"), "a");
}

}  // namespace
