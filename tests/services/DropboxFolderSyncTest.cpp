#include "services/DropboxFolderSync.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "services/CountFolderToSync.h"
#include "actions/offSyncAndDeleteFolder.h"
#include "state/ReplaceJournal.h"
#include "services/DropboxFolderSyncFixture.h"

namespace {

using namespace sync_testing;

TEST_F(DropboxFolderSyncTest, FirstRunBringsBothSidesTogetherAndASecondRunChangesNothing) {
    local("a.txt", "local a");
    local("Notes/n.txt", "local note");
    remote("/Trip/b.txt", "remote b");
    remote("/Trip/Photos/p.jpg", "remote photo");

    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "local a");
    EXPECT_EQ(remoteBytes("/Trip/Notes/n.txt"), "local note");
    EXPECT_EQ(localBytes("b.txt"), "remote b");
    EXPECT_EQ(localBytes("Photos/p.jpg"), "remote photo");
    EXPECT_EQ(syncedFiles().size(), 4u);

    const auto dateBefore = FileManager::attributesOfItem(localRoot() / "b.txt").value().modificationDate;
    m_env.advanceBy(60);
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(FileManager::attributesOfItem(localRoot() / "b.txt").value().modificationDate, dateBefore)
        << "an unchanged file is not transferred again";
}

TEST_F(DropboxFolderSyncTest, DeletionsAndChangesTravelToTheOtherSide) {
    local("gone-here.txt", "x");
    local("edited-here.txt", "old");
    remote("/Trip/gone-there.txt", "y");
    remote("/Trip/edited-there.txt", "old");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

    m_env.advanceBy(30);
    fs::remove(localRoot() / "gone-here.txt");
    local("edited-here.txt", "new here");
    remoteDelete("/Trip/gone-there.txt");
    remote("/Trip/edited-there.txt", "new there");  // a clash keeps both; the engine sees a new file

    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_FALSE(remoteHas("/Trip/gone-here.txt"));
    EXPECT_FALSE(localHas("gone-there.txt"));
    EXPECT_EQ(remoteBytes("/Trip/edited-here.txt"), "new here");
}

TEST_F(DropboxFolderSyncTest, FolderDeletedHereKeepsWhatWasAddedOnDropboxMeanwhile) {
    local("Album/old.jpg", "old");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(remoteHas("/Trip/Album/old.jpg"));

    fs::remove_all(localRoot() / "Album");
    remote("/Trip/Album/new.jpg", "new on dropbox");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("Album/new.jpg"), "new on dropbox");
    EXPECT_EQ(remoteBytes("/Trip/Album/new.jpg"), "new on dropbox");
    EXPECT_FALSE(remoteHas("/Trip/Album/old.jpg")) << "the deletion of the synced file still travels";

    fs::remove_all(localRoot() / "Album");
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(remoteHas("/Trip/Album")) << "a folder whose whole content was synced is deleted";
}

TEST_F(DropboxFolderSyncTest, ReattachingInDownloadModeNeverDeletesOnDropbox) {
    remote("/Trip/keep.txt", "keep");
    remote("/Trip/Sub/deep.txt", "deep");
    ASSERT_EQ(runSync(), 1);
    ASSERT_FALSE(syncedFiles().empty()) << alertMessage();

    fs::remove_all(localRoot());
    ASSERT_EQ(runSync(true), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/keep.txt"), "keep");
    EXPECT_EQ(localBytes("keep.txt"), "keep");
    EXPECT_EQ(localBytes("Sub/deep.txt"), "deep");
}

TEST_F(DropboxFolderSyncTest, AFailedUploadEndsOnceAndIsNotRecordedAsSynced) {
    remote("/Trip/there.txt", "there");
    local("here.txt", "here");
    m_emulator->faults().failNext("/2/files/upload", 20, 500);

    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(),
              "Sync Error: Error in uploading to dropbox.Please try again later\nThe Dropbox server answered with status 500.");
    EXPECT_FALSE(syncedFiles().contains("/Trip/here.txt"));

    m_emulator->faults().clear();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_TRUE(localHas("here.txt")) << "a file that never reached Dropbox is not deleted here";
    EXPECT_EQ(remoteBytes("/Trip/here.txt"), "here");
}

TEST_F(DropboxFolderSyncTest, AListingFailureEndsOnceAndLeavesTheStatusAlone) {
    local("a.txt", "a");
    ASSERT_EQ(runSync(), 1);
    const auto status = syncedFiles();
    m_emulator->faults().failNext("/2/files/list_folder", 50, 500);

    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: Couldn't get file list from Dropbox");
    EXPECT_EQ(syncedFiles(), status);
}

TEST_F(DropboxFolderSyncTest, UnlinkedSessionFailsWithItsAlert) {
    m_session->unlinkAll();
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: Cannot sync, dropbox isn't linked");
}

// Dropbox is unlinked and linked again (the same account) while a run waits for the record of its
// Dropbox folder, its listing read: the run ends as one begun unlinked would, sends nothing more, and
// neither deletes nor uploads anything for what the earlier sign-in listed.
TEST_F(DropboxFolderSyncTest, ARunWhoseDropboxIsLinkedAgainStopsWithoutTouchingEitherSide) {
    local("a.txt", "a");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    remoteDelete("/Trip/a.txt");
    local("new.txt", "new");
    m_emulator->faults().delayNext("files/get_metadata", 1, 60);
    const auto engine = startSync();
    m_env.advanceBy(1);
    ASSERT_FALSE(engine->hasEnded());

    m_session->unlinkAll();
    link();
    const std::size_t sentBefore = m_sent->requests.size();
    m_env.advanceBy(120);

    ASSERT_TRUE(engine->hasEnded());
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: Cannot sync, dropbox isn't linked");
    for (std::size_t i = sentBefore; i < m_sent->requests.size(); ++i)
        ADD_FAILURE() << "sent after the new link: " << m_sent->requests[i].label;
    EXPECT_TRUE(localHas("a.txt")) << "deleted here for what the earlier sign-in's listing said";
    EXPECT_FALSE(remoteHas("/Trip/new.txt")) << "uploaded under the new link";
}

// A failed task ends the run only once the tasks beside it have answered: what they did on Dropbox is
// known at the next run, so that a file stored there and then deleted by someone else is not sent again.
TEST_F(DropboxFolderSyncTest, AFailedRunWaitsForTheTasksUnderWayAndKeepsWhatTheyDid) {
    local("gone-here.txt", "x");
    remote("/Trip/gone-there.txt", "y");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

    fs::remove(localRoot() / "gone-here.txt");
    remoteDelete("/Trip/gone-there.txt");
    local("0-new.txt", "new");  // its upload fails while the Dropbox deletion still waits for its answer
    m_emulator->faults().failNext("files/upload", 20, 500);
    m_emulator->faults().delayNext("files/delete_v2", 1, 60);
    const auto engine = startSync();
    m_env.advanceBy(30);
    EXPECT_FALSE(engine->hasEnded()) << "the deletion's answer is still to come";
    m_env.advanceBy(60);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(),
              "Sync Error: Error in uploading to dropbox.Please try again later\nThe Dropbox server answered with status 500.");
    const auto kept = syncedFiles();
    EXPECT_FALSE(kept.contains("/trip/gone-here.txt")) << "deleted on Dropbox, and known as deleted";
    EXPECT_FALSE(kept.contains("/trip/gone-there.txt")) << "deleted here, and known as deleted";
    EXPECT_FALSE(kept.contains("/trip/0-new.txt")) << "never stored";
    EXPECT_FALSE(localHas("gone-there.txt"));

    m_emulator->faults().clear();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_FALSE(remoteHas("/Trip/gone-here.txt")) << "deleted, not downloaded again";
    EXPECT_FALSE(localHas("gone-there.txt")) << "deleted, not uploaded again";
    EXPECT_EQ(remoteBytes("/Trip/0-new.txt"), "new");
}

TEST_F(DropboxFolderSyncTest, EachFailingStepStopsTheRunAndTheNextRunFinishesTheWork) {
    struct Case {
        const char* route;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"files/download", "Sync Error: File downloading failed.Please try again later"},
        {"files/delete_v2", "Sync Error: Error deleting dropbox item /Trip/old.txt"},
        {"files/create_folder_v2", "Sync Error: Error creating dropbox folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        startFreshPair();
        local("old.txt", "old");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        fs::remove(localRoot() / "old.txt");  // a Dropbox delete
        remote("/Trip/new.txt", "new");         // a download
        local("Folder/inside.txt", "inside");   // a Dropbox folder creation and an upload
        m_emulator->faults().failNext(c.route, 20, 403);
        ASSERT_EQ(runSync(), 1);
        EXPECT_FALSE(m_counter->lastSucceeded);
        EXPECT_EQ(alertMessage().rfind(c.message, 0), 0u) << alertMessage();

        m_emulator->faults().clear();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_FALSE(remoteHas("/Trip/old.txt"));
        EXPECT_FALSE(localHas("old.txt"));
        EXPECT_EQ(localBytes("new.txt"), "new");
        EXPECT_EQ(remoteBytes("/Trip/new.txt"), "new");
        EXPECT_EQ(remoteBytes("/Trip/Folder/inside.txt"), "inside");
    }
}

TEST_F(DropboxFolderSyncTest, FolderNamesDifferingOnlyByCaseAreOneFolder) {
    local("notes/here.txt", "here");
    remote("/Trip/Notes/there.txt", "there");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("notes/there.txt"), "there");
    EXPECT_FALSE(fs::exists(localRoot() / "Notes")) << "no second folder on the device";
    EXPECT_EQ(remoteBytes("/Trip/Notes/here.txt"), "here");

    m_env.advanceBy(30);
    local("notes/later.txt", "later");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/Notes/later.txt"), "later");
}

constexpr const char* kTripMissing =
    "Sync Error: The synced folder \"Trip\" is not on this device. Nothing is sent to Dropbox for it until it is "
    "back or its sync is turned off.";

TEST_F(DropboxFolderSyncTest, AMissingLocalFolderIsNeverMadeAgainAndAFolderThatComesBackIsMergedNotEmptied) {
    local("a.txt", "a");
    local("Sub/b.txt", "b");
    ASSERT_EQ(runSync(), 1);

    fs::remove_all(localRoot());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(runSync(), 1);
        EXPECT_FALSE(m_counter->lastSucceeded);
        EXPECT_EQ(alertMessage(), kTripMissing);
        EXPECT_FALSE(fs::exists(localRoot())) << "nothing makes it again";
        EXPECT_EQ(remoteBytes("/Trip/a.txt"), "a");
        EXPECT_EQ(remoteBytes("/Trip/Sub/b.txt"), "b");
    }
    EXPECT_TRUE(syncedFiles().empty()) << "what was recorded of the folder is forgotten";

    // The person makes a folder of that name again, with one new file: a merge, not "everything deleted here".
    local("new.txt", "new");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "a");
    EXPECT_EQ(remoteBytes("/Trip/Sub/b.txt"), "b");
    EXPECT_EQ(remoteBytes("/Trip/new.txt"), "new");
    EXPECT_EQ(localBytes("Sub/b.txt"), "b");
}

// Gone while the run goes: the download that follows must not make the folder again with its one file,
// or the next run would read every other item as deleted here.
TEST_F(DropboxFolderSyncTest, AFolderThatGoesDuringARunStopsItAndIsNotMadeAgain) {
    local("a.txt", "a");
    remote("/Trip/r.txt", "r");
    ASSERT_EQ(runSync(), 1);
    local("c.txt", "c");
    remote("/Trip/s.txt", "s");
    m_emulator->faults().delayNext("files/upload", 1, 30);

    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString("/Trip", user_default_keys::kdropboxSyncPath);
    defaults.setString("", user_default_keys::kattachedLoaclPath);
    auto engine = DropboxFolderSync::create();
    engine->setDelegate(m_counter);
    engine->doSync();
    m_env.advanceBy(5);
    ASSERT_EQ(engine->phase(), DropboxFolderSync::Phase::Running);
    fs::remove_all(localRoot());
    m_env.advanceBy(120);

    EXPECT_FALSE(engine->succeeded());
    EXPECT_FALSE(fs::exists(localRoot()));
    ASSERT_EQ(runSync(), 1);
    EXPECT_EQ(alertMessage(), kTripMissing);
    for (const char* kept : {"/Trip/a.txt", "/Trip/r.txt", "/Trip/s.txt"}) EXPECT_TRUE(remoteHas(kept)) << kept;
}

TEST_F(DropboxFolderSyncTest, AFolderDeletedOnDropboxStaysDeleted) {
    local("Album/a.jpg", "a");
    local("Album/Inner/b.jpg", "b");
    local("Album/.DS_Store", "view settings");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(remoteHas("/Trip/Album/Inner/b.jpg"));

    remoteDelete("/Trip/Album");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_FALSE(fs::exists(localRoot() / "Album"));
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(remoteHas("/Trip/Album")) << "not created again";
}

TEST_F(DropboxFolderSyncTest, ChangesOnBothSidesKeepBothCopies) {
    local("a.txt", "first");
    local("b.txt", "first");
    ASSERT_EQ(runSync(), 1);

    m_env.advanceBy(30);
    local("a.txt", "device edit");  // older than Dropbox's edit below
    remoteEdit("/Trip/b.txt", "dropbox edit");  // older than the device's edit below
    const WallTime deviceEditOfA = localDate("a.txt");
    m_env.advanceBy(30);
    remoteEdit("/Trip/a.txt", "dropbox edit");
    local("b.txt", "device edit");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();

    const std::string copyOfA = conflictedCopyName("a.txt", deviceEditOfA);
    EXPECT_EQ(localBytes("a.txt"), "dropbox edit") << "the newer edit keeps the name";
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "dropbox edit");
    EXPECT_EQ(localBytes(copyOfA), "device edit");
    EXPECT_EQ(remoteBytes("/Trip/" + copyOfA), "device edit");

    EXPECT_EQ(localBytes("b.txt"), "device edit");
    EXPECT_EQ(remoteBytes("/Trip/b.txt"), "device edit");
    int copiesOfB = 0;
    for (const auto& entry : fs::directory_iterator(localRoot())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("b (conflicted copy ")) {
            ++copiesOfB;
            EXPECT_EQ(localBytes(name), "dropbox edit");
            EXPECT_EQ(remoteBytes("/Trip/" + name), "dropbox edit");
        }
    }
    EXPECT_EQ(copiesOfB, 1);

    m_env.advanceBy(30);
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(std::distance(fs::directory_iterator(localRoot()), fs::directory_iterator()), 4)
        << "a settled conflict makes no further copies";
}

TEST_F(DropboxFolderSyncTest, AnEditOutweighsADeletionOnTheOtherSide) {
    local("edited-here.txt", "v1");
    local("edited-there.txt", "v1");
    ASSERT_EQ(runSync(), 1);

    m_env.advanceBy(30);
    local("edited-here.txt", "v2 here");
    remoteDelete("/Trip/edited-here.txt");
    remoteEdit("/Trip/edited-there.txt", "v2 there");
    fs::remove(localRoot() / "edited-there.txt");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/edited-here.txt"), "v2 here");
    EXPECT_EQ(localBytes("edited-there.txt"), "v2 there");
}

TEST_F(DropboxFolderSyncTest, AttachingKeepsANewerDeviceFileBesideDropboxsCopy) {
    remote("/Trip/notes.txt", "dropbox");
    m_env.advanceBy(60);
    local("notes.txt", "device, newer");
    local("only-here.txt", "mine");

    ASSERT_EQ(runSync(true), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("notes.txt"), "device, newer");
    EXPECT_EQ(remoteBytes("/Trip/notes.txt"), "dropbox") << "attaching uploads nothing";
    EXPECT_FALSE(remoteHas("/Trip/only-here.txt"));
    std::string copy;
    for (const auto& entry : fs::directory_iterator(localRoot())) {
        if (entry.path().filename().string().starts_with("notes (conflicted copy ")) copy = entry.path().filename().string();
    }
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(localBytes(copy), "dropbox");

    ASSERT_EQ(runSync(), 1);  // the next push sync
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/notes.txt"), "device, newer");
    EXPECT_EQ(remoteBytes("/Trip/" + copy), "dropbox");
    EXPECT_EQ(remoteBytes("/Trip/only-here.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(localRoot()), fs::directory_iterator()), 3);
}

// "Sync here" over a folder where two files differ from Dropbox's: the device's newer "notes.txt" stays and
// Dropbox's comes beside it; the device's older "plan.txt" is set aside for Dropbox's newer one, which
// takes the attach through a second pass. That pass brings nothing it already brought: one copy each,
// no "... 2", and the next sync sends no duplicate up.
TEST_F(DropboxFolderSyncTest, AttachingWithAnItemSetAsideBringsEachDropboxCopyOnce) {
    local("plan.txt", "device, older");
    m_env.advanceBy(60);
    remote("/Trip/notes.txt", "dropbox, older");
    remote("/Trip/plan.txt", "dropbox, newer");
    m_env.advanceBy(60);
    local("notes.txt", "device, newer");

    ASSERT_EQ(runSync(true), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    std::multiset<std::string> contents;
    for (const auto& name : localNames()) contents.insert(localBytes(name));
    EXPECT_EQ(contents, (std::multiset<std::string>{"device, newer", "dropbox, older", "device, older", "dropbox, newer"}));
    EXPECT_EQ(localBytes("notes.txt"), "device, newer");
    EXPECT_EQ(localBytes("plan.txt"), "dropbox, newer");

    ASSERT_EQ(runSync(), 1);  // the next push sync
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), localNames());
    EXPECT_EQ(localNames().size(), 4u) << "no copy came twice";
}

TEST_F(DropboxFolderSyncTest, ADropboxEditReachesTheDevice) {
    local("a.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    m_env.advanceBy(30);
    remoteEdit("/Trip/a.txt", "v2");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("a.txt"), "v2");
}

// A listing cut off after its first page says nothing of the tree it did not reach: the folder is listed
// once more from the start, and only a listing that fails again ends the run, with nothing read as deleted.
TEST_F(DropboxFolderSyncTest, AListingCutOffOnALaterPageIsListedAgainAndNeverReadAsDeletions) {
    struct Case {
        const char* what;
        int refusedPages;
        bool succeeds;
    };
    const Case cases[] = {
        {"once: the listing from the start is whole", 1, true},
        {"every time", 2, false},
    };
    local("A/kept.txt", "kept");
    remoteFolder("/Trip/B");
    remoteFolder("/Trip/C");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    // One entry per page: the listing fails after its first page, with most of the tree still unread.
    m_service->setPageSize(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto status = syncedFiles();
        m_emulator->faults().failNext("files/list_folder/continue", c.refusedPages, 400);

        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(m_counter->lastSucceeded, c.succeeds) << alertMessage();
        if (!c.succeeds) {
            EXPECT_EQ(alertMessage(), "Sync Error: Couldn't get file list from Dropbox");
            EXPECT_EQ(visibleAlertCount(), 1);
        }
        EXPECT_EQ(localBytes("A/kept.txt"), "kept") << "nothing read as deleted on Dropbox";
        EXPECT_TRUE(localHas("B"));
        EXPECT_TRUE(localHas("C"));
        EXPECT_EQ(remoteBytes("/Trip/A/kept.txt"), "kept");
        EXPECT_EQ(syncedFiles(), status);
    }
}

// A cursor left unused long enough answers "reset": the service no longer holds the listing it belonged to.
// The folder is listed again as it is by then, and that whole listing is what the recorded state is compared
// with: a deletion made on Dropbox in between travels, and what the first pages showed counts for nothing.
TEST_F(DropboxFolderSyncTest, AListingWhoseCursorIsResetIsReadAgainAsItIsThen) {
    local("A/kept.txt", "kept");
    local("C/gone.txt", "gone");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    m_service->setPageSize(1);
    m_emulator->faults().holdNext("files/list_folder/continue", 1, 200);
    m_sent->requests.clear();

    const auto engine = startSync();
    m_env.advanceBy(10);
    ASSERT_FALSE(engine->hasEnded()) << "the second page is held";
    remoteDelete("/Trip/C");
    remote("/Trip/A/new.txt", "new");
    m_env.advanceBy(400);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    EXPECT_EQ(localBytes("A/kept.txt"), "kept");
    EXPECT_EQ(localBytes("A/new.txt"), "new");
    EXPECT_FALSE(localHas("C")) << "deleted on Dropbox between the two listings";
    EXPECT_EQ(remoteBytes("/Trip/A/kept.txt"), "kept");
    const auto listingsStarted = std::count_if(m_sent->requests.begin(), m_sent->requests.end(),
                                               [](const auto& request) { return request.url.ends_with("files/list_folder"); });
    EXPECT_EQ(listingsStarted, 2) << "the first, and one from the start after the reset";
}

// The service's recursive listing may name the listed folder itself, which is no item inside it; an
// entry whose folder the listing does not name cannot be placed, and the run stops rather than read the
// unplaced part of the tree as deleted.
TEST_F(DropboxFolderSyncTest, ARecursiveListingIsPlacedFolderByFolderOrNotAtAll) {
    const std::string self = R"({".tag":"folder","name":"Trip","path_display":"/Trip","path_lower":"/trip","id":"id:t"})";
    const std::string folderA = R"({".tag":"folder","name":"A","path_display":"/Trip/A","path_lower":"/trip/a","id":"id:a"})";
    const std::string strayFile = R"({".tag":"file","name":"x.txt","path_display":"/Trip/B/x.txt","path_lower":"/trip/b/x.txt",)"
                                  R"("id":"id:x","rev":"0123456789","size":1,"server_modified":"2026-01-01T00:00:00Z"})";
    struct Case {
        const char* what;
        std::string entries;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"the folder itself among its items", self + "," + folderA, true},
        {"a file whose folder is not listed", self + "," + folderA + "," + strayFile, false},
    };
    fs::create_directories(localRoot() / "A");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_emulator->faults().failNext("files/list_folder", 1, 200, {},
                                      R"({"entries":[)" + c.entries + R"(],"cursor":"c","has_more":false})");
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(m_counter->lastSucceeded, c.succeeds) << alertMessage();
        if (!c.succeeds) {
            EXPECT_EQ(alertMessage(), "Sync Error: Couldn't get file list from Dropbox");
        }
        EXPECT_EQ(localNames(), std::set<std::string>{"A"}) << "nothing made of the folder itself or the stray file";
        EXPECT_TRUE(remoteHas("/Trip/A"));
    }
}

TEST_F(DropboxFolderSyncTest, NamesBeginningWithADotOnlyComeFromDropbox) {
    remote("/Trip/.settings", "from dropbox");
    local(".DS_Store", "device clutter");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes(".settings"), "from dropbox");
    EXPECT_FALSE(remoteHas("/Trip/.DS_Store"));

    const WallTime fetched = localDate(".settings");
    m_env.advanceBy(30);
    ASSERT_EQ(runSync(), 1);
    EXPECT_EQ(localDate(".settings"), fetched) << "not fetched again";
    fs::remove(localRoot() / ".settings");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(remoteHas("/Trip/.settings")) << "a hidden name is never deleted on Dropbox";
}

// Another device may store files under names such as this program's writes in progress take; once
// synced here they are the person's files, which a start keeps.
TEST_F(DropboxFolderSyncTest, SyncedFilesNamedLikeUnfinishedWritesOutliveTheNextStart) {
    const char* names[] = {".velt-zip-a1B2c3", "Sub/.velt-partial-4242-7", "Sub/.photo.jpg.partial-Xy12Zq", ".notes.txt.tmp-000aaa"};
    for (const char* name : names) remote(std::string("/Trip/") + name, name);
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

    m_env.home().sweepUnfinishedFiles();

    for (const char* name : names) {
        ASSERT_TRUE(localHas(name)) << name << " is gone";
        EXPECT_EQ(localBytes(name), name);
    }
}

// A copy growing under its scratch name, or an item a replace has set aside, is the program's own work in
// progress, which the person's listings never show: it is never sent up, and never deleted here.
// Only while a replace's record names them: once it is forgotten, items of such names are someone's.
TEST_F(DropboxFolderSyncTest, ItemsOfACopyOrReplaceUnderWayStayOutOfTheSync) {
    ReplaceRecord album = ReplaceRecord::arrival(Storage::Device, "", "Album");
    album.tag = ReplaceJournal::freshTag();
    ReplaceRecord notes = ReplaceRecord::arrival(Storage::Device, "", "notes.txt");
    notes.tag = ReplaceJournal::freshTag();
    for (const auto& record : {album, notes}) ASSERT_TRUE(ReplaceJournal::record(record).ok());
    const std::string arriving = album.arrivingName();
    const std::string aside = notes.asideName();
    local(arriving + "/a.jpg", "the first of a folder still arriving");
    local(aside, "the old notes");
    local("kept.txt", "kept");
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    }
    EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{"kept.txt"}));
    EXPECT_EQ(localBytes(arriving + "/a.jpg"), "the first of a folder still arriving");
    EXPECT_EQ(localBytes(aside), "the old notes");

    for (const auto& record : {album, notes}) ReplaceJournal::forget(record.tag);
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{"kept.txt", arriving, aside}));
}

TEST_F(DropboxFolderSyncTest, ReattachingAfterTurningSyncOffLosesNothing) {
    local("a.txt", "a");
    local("Sub/b.txt", "b");
    ASSERT_EQ(runSync(true), 1);
    ASSERT_EQ(runSync(), 1);
    CountFolderToSync::setValueAtPathWithDropBoxPath(localRoot().string(), "/Trip/");

    auto host = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 320, 480});
    offSyncAndDeleteFolder::create()->offSyncFolderAtPathWithNsviagetioView(localRoot().string(), host);
    auto confirm = platform::ui::Application::shared().presentationWindow()->visibleAlerts().back();
    confirm->pressButtonAtIndex(confirm->indexOfButtonTitled("Yes"));
    m_env.advanceBy(5);
    ASSERT_FALSE(CountFolderToSync::getValueForKey(localRoot().string()));
    EXPECT_TRUE(syncedFiles().empty());

    m_env.advanceBy(30);
    local("a.txt", "edited while not synced");
    fs::remove(localRoot() / "Sub" / "b.txt");
    ASSERT_EQ(runSync(true), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "edited while not synced");
    EXPECT_EQ(localBytes("Sub/b.txt"), "b") << "a file missing here after a turn-off is fetched, not deleted";
    EXPECT_EQ(remoteBytes("/Trip/Sub/b.txt"), "b");
}

TEST_F(DropboxFolderSyncTest, AnotherPairsStatusSurvivesASave) {
    const Value date(m_env.clock().now());
    UserDefaults::standardUserDefaults().setObject(Value::Dictionary{{"/Work/w.txt", date}, {"/Trip2/x.txt", date}},
                                                   user_default_keys::kDropboxSyncFiles);
    local("a.txt", "a");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(syncedFiles().contains("/work/w.txt"));
    EXPECT_TRUE(syncedFiles().contains("/trip2/x.txt")) << "a folder whose name merely begins the same";
    EXPECT_TRUE(syncedFiles().contains("/trip/a.txt"));
}

// Velt Files stopped (as by Ctrl-C) while a run waits on a download and started again on the same
// home: the status is the last finished run's with what the stopped run completed, no half-downloaded
// file lies under its name, and the next run brings both sides together without deleting anything.
TEST_F(DropboxFolderSyncTest, AStopInTheMiddleOfARunKeepsTheLastStatusAndTheNextRunFinishesIt) {
    local("a.txt", "a");
    ASSERT_EQ(runSync(), 1);
    const auto status = syncedFiles();
    local("new here.txt", "new on the device");
    remote("/Trip/new there.txt", "new on dropbox");
    m_emulator->faults().delayNext("/2/files/download", 1, 60);

    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString("/Trip", user_default_keys::kdropboxSyncPath);
    defaults.setString("", user_default_keys::kattachedLoaclPath);
    auto engine = DropboxFolderSync::create();
    engine->setDelegate(m_counter);
    engine->doSync();
    engine.reset();
    m_env.advanceBy(5);
    ASSERT_EQ(m_counter->completions, 1) << "the run ended before the stop";
    m_env.restart();

    auto expected = status;
    const auto kept = syncedFiles();
    ASSERT_TRUE(kept.contains("/trip/new here.txt")) << "sent before the stop, and known as sent";
    expected["/trip/new here.txt"] = kept.at("/trip/new here.txt");
    EXPECT_EQ(kept, expected);
    EXPECT_FALSE(localHas("new there.txt"));
    for (const auto& entry : fs::directory_iterator(localRoot())) {
        EXPECT_TRUE(entry.path().filename() == "a.txt" || entry.path().filename() == "new here.txt") << entry.path();
    }
    m_emulator->faults().clear();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("new there.txt"), "new on dropbox");
    EXPECT_EQ(remoteBytes("/Trip/new here.txt"), "new on the device");
    EXPECT_EQ(localBytes("a.txt"), "a");
    EXPECT_EQ(syncedFiles().size(), 3u);
}

}  // namespace
