#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "services/DropboxFolderSyncFixture.h"
#include "services/SyncPaths.h"

namespace {

using namespace sync_testing;

// Changes made while a run goes on, and changes the run must see however small.
class DropboxFolderSyncChangesTest : public DropboxFolderSyncTest {
protected:
    // A synced folder deleted here, left aside on Dropbox by a stopped run, and its name taken again on one
    // side before the next run: that run settles it.
    void twiceTakenAsideFolder(bool addedMeanwhile, bool onDropbox);
    // A device edit as a person saves it, with the time the device clock shows.
    void edit(const std::string& rest, const std::string& bytes) { local(rest, bytes); }
    // The bytes of the one conflicted copy of `stem` in the synced folder (empty when there is none or several).
    std::string conflictedCopyOf(const std::string& stem) {
        std::string found;
        int copies = 0;
        for (const auto& name : localNames())
            if (name.starts_with(stem + " (conflicted copy ")) {
                found = name;
                ++copies;
            }
        return copies == 1 ? found : std::string();
    }
    // A same-size edit whose date is put back, as `touch -r`, `cp -p` or an editor that keeps dates leave it.
    // Written again until its change time moved: the file system stamps it by a coarse clock, and an
    // edit in the tick the sync last looked in would look unchanged.
    void editKeepingSizeAndDate(const std::string& rest, const std::string& bytes) {
        const fs::path file = localRoot() / rest;
        const WallTime date = localDate(rest);
        ASSERT_EQ(fs::file_size(file), bytes.size());
        const auto before = changeTimeOf(file);
        do {
            writeFile(file, bytes);
            ASSERT_TRUE(FileManager::setModificationDate(file, date).ok());
        } while (changeTimeOf(file) == before);
    }
    static std::pair<long, long> changeTimeOf(const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
        return {info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    }
    // The status file as a version that kept no change times wrote it.
    void storeStatusWithoutChangeTimes() {
        auto status = nlohmann::json::parse(readFile(SyncStatusStore::location()));
        for (auto& [key, entry] : status["files"].items()) {
            ASSERT_TRUE(entry.contains("changed")) << key;
            entry.erase("changed");
        }
        writeFile(SyncStatusStore::location(), status.dump());
    }
    // The contents of the files in the synced folder on each side.
    std::multiset<std::string> deviceContents() {
        std::multiset<std::string> found;
        for (const auto& name : localNames()) found.insert(localBytes(name));
        return found;
    }
    std::multiset<std::string> dropboxContents() {
        std::multiset<std::string> found;
        for (const auto& name : remoteNames("/Trip")) found.insert(remoteBytes("/Trip/" + name));
        return found;
    }

    enum class OnDevice { Nothing, SameSizeEditKeepingTheDate, DateChangedOnly };
    // An edit through the service's API, or written into the emulated store's own file as the service's
    // other clients save: over it, or by a rename over it that keeps its size and date.
    enum class OnDropbox { Nothing, Edit, EditInStore, EditInStoreKeepingSizeAndDate, Delete };
    struct EditCase {
        const char* what;
        OnDevice device;
        OnDropbox dropbox;
        bool statusWithoutChangeTimes;
        std::multiset<std::string> expected;  // on both sides afterwards
    };
    // Each case on a fresh pair that synced "a.txt" = "v1 of it", then both sides changed it.
    void expectEachCase(const std::vector<EditCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            startFreshPair();
            local("a.txt", "v1 of it");
            ASSERT_EQ(runSync(), 1);
            if (c.statusWithoutChangeTimes) storeStatusWithoutChangeTimes();
            m_env.advanceBy(30);
            if (c.device == OnDevice::SameSizeEditKeepingTheDate) editKeepingSizeAndDate("a.txt", "v2 of it");
            if (c.device == OnDevice::DateChangedOnly) local("a.txt", "v1 of it");
            if (c.dropbox == OnDropbox::Edit) remoteEdit("/Trip/a.txt", "dropbox v2");
            if (c.dropbox == OnDropbox::EditInStore) writeFile(accountFile("/Trip/a.txt"), "dropbox v2");
            if (c.dropbox == OnDropbox::EditInStoreKeepingSizeAndDate) {
                const fs::path stored = accountFile("/Trip/a.txt"), saving = accountFile("/Trip/.a.txt.saving");
                writeFile(saving, "v2 there");
                fs::last_write_time(saving, fs::last_write_time(stored));
                fs::rename(saving, stored);
            }
            if (c.dropbox == OnDropbox::Delete) remoteDelete("/Trip/a.txt");
            for (int run = 1; run <= 2; ++run) {
                ASSERT_EQ(runSync(), 1);
                EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
            }
            EXPECT_EQ(deviceContents(), c.expected);
            EXPECT_EQ(dropboxContents(), c.expected);
        }
    }
};

// Saved over a synced file, an edit of the same size whose date is put back is still an edit: it goes up,
// and a change on Dropbox neither overwrites nor deletes it. A status kept by a version that recorded no
// change times sees it the same way, and takes an untouched file for untouched.
TEST_F(DropboxFolderSyncChangesTest, AnEditThatKeepsSizeAndDateIsSeen) {
    using D = OnDevice;
    using R = OnDropbox;
    expectEachCase({
        {"edit, Dropbox unchanged", D::SameSizeEditKeepingTheDate, R::Nothing, false, {"v2 of it"}},
        {"edit, Dropbox edited", D::SameSizeEditKeepingTheDate, R::Edit, false, {"v2 of it", "dropbox v2"}},
        {"edit, Dropbox deleted", D::SameSizeEditKeepingTheDate, R::Delete, false, {"v2 of it"}},
        {"edit under an earlier status, Dropbox unchanged", D::SameSizeEditKeepingTheDate, R::Nothing, true, {"v2 of it"}},
        {"edit under an earlier status, Dropbox edited", D::SameSizeEditKeepingTheDate, R::Edit, true, {"v2 of it", "dropbox v2"}},
        {"edit under an earlier status, Dropbox deleted", D::SameSizeEditKeepingTheDate, R::Delete, true, {"v2 of it"}},
        {"no edit under an earlier status, Dropbox edited", D::Nothing, R::Edit, true, {"dropbox v2"}},
        {"no edit under an earlier status, Dropbox deleted", D::Nothing, R::Delete, true, {}},
    });
}

// A device file saved again with the same bytes (a new date, nothing else) beside an edit on Dropbox: the
// device did not change the file, so Dropbox's edit simply comes down, with no conflicted copy.
TEST_F(DropboxFolderSyncChangesTest, AFileSavedAgainUnchangedBesideADropboxEditMakesNoConflictedCopy) {
    expectEachCase({
        {"status with change times", OnDevice::DateChangedOnly, OnDropbox::Edit, false, {"dropbox v2"}},
        {"status without change times", OnDevice::DateChangedOnly, OnDropbox::Edit, true, {"dropbox v2"}},
    });
}

// Another device's edit written into the emulated Dropbox's store, however it leaves the file's size and
// date, is a new version there: it comes down, and beside an edit here both are kept.
TEST_F(DropboxFolderSyncChangesTest, AnEditWrittenIntoTheDropboxStoreIsAnotherDevicesEdit) {
    using D = OnDevice;
    using R = OnDropbox;
    expectEachCase({
        {"written over, device unchanged", D::Nothing, R::EditInStore, false, {"dropbox v2"}},
        {"written over, device edited", D::SameSizeEditKeepingTheDate, R::EditInStore, false, {"v2 of it", "dropbox v2"}},
        {"its size and date kept, device unchanged", D::Nothing, R::EditInStoreKeepingSizeAndDate, false, {"v2 there"}},
        {"its size and date kept, device edited", D::SameSizeEditKeepingTheDate, R::EditInStoreKeepingSizeAndDate, false,
         {"v2 of it", "v2 there"}},
    });
}

TEST_F(DropboxFolderSyncChangesTest, AnEditSavedWhileItsUploadIsUnderWayStaysAnEdit) {
    local("a.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    m_env.advanceBy(30);
    edit("a.txt", "v2");
    m_emulator->faults().delayNext("files/upload_session/finish", 1, 10);  // v2 is stored; its answer is slow

    const auto engine = startSync();
    m_env.advanceBy(5);
    ASSERT_EQ(remoteBytes("/Trip/a.txt"), "v2") << "the upload is under way";
    edit("a.txt", "v3, saved while v2 went up");
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    EXPECT_EQ(localBytes("a.txt"), "v3, saved while v2 went up") << "the device file is left as it is";
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "v3, saved while v2 went up") << "the edit still counts as one";

    // A later edit on Dropbox is a plain download now: nothing was hidden.
    m_env.advanceBy(30);
    remoteEdit("/Trip/a.txt", "dropbox v4");
    ASSERT_EQ(runSync(), 1);
    EXPECT_EQ(localBytes("a.txt"), "dropbox v4");
    EXPECT_EQ(conflictedCopyOf("a"), "");
}

// A file deleted on Dropbox, or its folder, goes here too when the device file holds the very bytes Dropbox
// held, whatever its dates say: saved again unchanged, or edited just as its upload began, so that the
// edit's bytes were the ones that went up (and then deleted on Dropbox before the run's next pass).
TEST_F(DropboxFolderSyncChangesTest, ADropboxDeletionReachesAFileHoldingTheBytesDropboxHeldWhateverItsDates) {
    enum class Written { SavedAgainUnchanged, EditedAsItsUploadBegan };
    struct Case {
        const char* what;
        Written written;
        std::string deleted;  // on Dropbox, below the synced folder
    };
    for (const Case& c : {Case{"saved again unchanged, the file deleted", Written::SavedAgainUnchanged, "F/a.txt"},
                          Case{"saved again unchanged, its folder deleted", Written::SavedAgainUnchanged, "F"},
                          Case{"edited as its upload began, the file deleted", Written::EditedAsItsUploadBegan, "F/a.txt"},
                          Case{"edited as its upload began, its folder deleted", Written::EditedAsItsUploadBegan, "F"}}) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        local("F/a.txt", "v1 of it");
        local("beside.txt", "beside");
        ASSERT_EQ(runSync(), 1);
        m_env.advanceBy(30);
        if (c.written == Written::SavedAgainUnchanged) {
            local("F/a.txt", "v1 of it");
            remoteDelete("/Trip/" + c.deleted);
            ASSERT_EQ(runSync(), 1);
        } else {
            edit("F/a.txt", "v2 of it");
            bool uploading = false, listingAgain = false;
            m_sent->beforeSend = [&](const platform::net::HttpRequest& request) {
                if (!uploading && request.url.ends_with("files/upload_session/start")) {
                    uploading = true;
                    edit("F/a.txt", "v3 of it");  // before its bytes are read: v3 goes up
                } else if (uploading && !listingAgain && request.url.ends_with("files/list_folder")) {
                    listingAgain = true;
                    m_emulator->faults().holdNext("files/list_folder", 1, 10);
                }
            };
            // The run decides a few seconds after the edit, so that the next one has a date of its own.
            m_emulator->faults().delayNext("files/get_metadata", 1, 3);
            const auto engine = startSync();
            for (int step = 0; step < 2000 && !listingAgain; ++step) m_env.advanceBy(0.005);
            ASSERT_TRUE(listingAgain) << "the run lists both sides again after the upload";
            EXPECT_EQ(remoteBytes("/Trip/F/a.txt"), "v3 of it");
            remoteDelete("/Trip/" + c.deleted);
            m_env.advanceBy(120);
            m_sent->beforeSend = nullptr;
            ASSERT_TRUE(engine->hasEnded());
        }
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_FALSE(localHas(c.deleted)) << "the deletion came here";
        EXPECT_FALSE(remoteHas("/Trip/" + c.deleted)) << "and was not undone";
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(localNames(), remoteNames("/Trip"));
    }
}

TEST_F(DropboxFolderSyncChangesTest, AnEditSavedWhileADownloadIsOnItsWayIsNotOverwritten) {
    for (const bool keepingSizeAndDate : {false, true}) {
        SCOPED_TRACE(keepingSizeAndDate ? "an edit that keeps size and date" : "an edit with a date of its own");
        startFreshPair();
        local("a.txt", "v1");
        ASSERT_EQ(runSync(), 1);
        m_env.advanceBy(30);
        remoteEdit("/Trip/a.txt", "dropbox v2");
        m_emulator->faults().delayNext("files/download", 1, 10);

        const auto engine = startSync();
        m_env.advanceBy(5);
        const std::string saved = keepingSizeAndDate ? "w1" : "device v2, saved while dropbox v2 came down";
        if (keepingSizeAndDate) editKeepingSizeAndDate("a.txt", saved);
        else edit("a.txt", saved);
        m_env.advanceBy(120);
        ASSERT_TRUE(engine->hasEnded());
        EXPECT_TRUE(engine->succeeded()) << alertMessage();
        EXPECT_EQ(localBytes("a.txt"), saved);
        EXPECT_EQ(remoteBytes("/Trip/a.txt"), saved);
        const std::string copy = conflictedCopyOf("a");
        ASSERT_FALSE(copy.empty()) << "Dropbox's version is kept beside it";
        EXPECT_EQ(localBytes(copy), "dropbox v2");
        EXPECT_EQ(remoteBytes("/Trip/" + copy), "dropbox v2");
    }
}

// Dropbox's version of a file edited here while it came down is kept beside it under a conflicted-copy name
// free in every spelling: where the device holds that name in another letter case or accent form (a copy
// of an earlier conflict, renamed), it takes the next number rather than a second spelling, which would
// never sync.
TEST_F(DropboxFolderSyncChangesTest, AConflictedCopyNameTheDeviceHoldsInAnotherSpellingIsNotTakenTwice) {
    struct Case {
        const char* what;
        std::string name, heldCopyStem;  // the synced file; the stem of the copy's name as the device spells it
    };
    for (const Case& c : {Case{"letter case", "Notes.txt", "notes"},
                          Case{"accent form", "\xC3\x84rger.txt", "A\xCC\x88rger"}}) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        remote("/Trip/" + c.name, "v1");
        ASSERT_EQ(runSync(), 1);
        m_env.advanceBy(30);
        remoteEdit("/Trip/" + c.name, "dropbox v2");
        m_delegate->metadata.clear();
        m_client->loadMetadata("/Trip/" + c.name);
        m_env.runUntilIdle();
        ASSERT_FALSE(m_delegate->metadata.empty());
        const std::string heldCopy = conflictedCopyName(c.heldCopyStem + ".txt", m_delegate->metadata.back().lastModifiedDate());
        local(heldCopy, "an earlier copy");
        m_emulator->faults().delayNext("files/download", 1, 10);

        const auto engine = startSync();
        m_env.advanceBy(5);
        edit(c.name, "saved here while dropbox v2 came down");
        m_env.advanceBy(120);
        ASSERT_TRUE(engine->hasEnded());
        EXPECT_TRUE(engine->succeeded()) << alertMessage();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();

        std::set<std::string> keys;
        for (const auto& name : localNames()) EXPECT_TRUE(keys.insert(sync_paths::keyOf(name)).second) << name << " is held in two spellings";
        const std::multiset<std::string> all = {"saved here while dropbox v2 came down", "an earlier copy", "dropbox v2"};
        EXPECT_EQ(deviceContents(), all);
        EXPECT_EQ(dropboxContents(), all);
        EXPECT_EQ(localBytes(heldCopy), "an earlier copy");
    }
}

// Deleted on Dropbox, a synced file goes here only while it is as the run saw it: an edit saved as the run
// decides, even one that keeps the file's size and date, stays and goes back up.
TEST_F(DropboxFolderSyncChangesTest, ADeviceFileEditedAsTheRunDecidesIsNotDeleted) {
    local("a.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    remoteDelete("/Trip/a.txt");
    // Both sides are read; the answer the run decides on is held back while the edit is saved.
    m_emulator->faults().delayNext("files/get_metadata", 1, 10);
    const auto engine = startSync();
    m_env.advanceBy(5);
    editKeepingSizeAndDate("a.txt", "w1");
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    EXPECT_EQ(localBytes("a.txt"), "w1");
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "w1");
}

TEST_F(DropboxFolderSyncChangesTest, ADropboxDeleteRemovesOnlyTheRevisionItDecidedOn) {
    local("a.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    fs::remove(localRoot() / "a.txt");
    // The listing is taken, and an edit from another device arrives before the delete goes out.
    m_emulator->faults().delayNext("files/list_folder", 1, 10);

    const auto engine = startSync();
    m_env.advanceBy(5);
    remoteEdit("/Trip/a.txt", "edited on another device");
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "edited on another device") << "the edit is not deleted";
    EXPECT_EQ(localBytes("a.txt"), "edited on another device") << "the edit wins and comes back";

    bool sentTheRevision = false;
    for (const auto& request : m_sent->requests)
        if (request.url.ends_with("files/delete_v2") && request.body.find("\"parent_rev\"") != std::string::npos)
            sentTheRevision = true;
    EXPECT_TRUE(sentTheRevision);
}

// A synced folder deleted on the device goes on Dropbox, but never with a file another device puts into it
// while the run deletes it: before the folder is moved out of the way, during the look at what it holds,
// or while the delete itself is on its way. What arrived is synced; the folder's synced content goes.
TEST_F(DropboxFolderSyncChangesTest, AFileAddedToAFolderAsItsDeleteGoesOnIsKept) {
    struct Case {
        const char* what;
        const char* heldRoute;  // the run's request during which the other device adds its file
        std::string arrival = "new.jpg";  // below the folder
    };
    for (const Case& c : {Case{"before it is moved aside", "files/move_v2"},
                          Case{"a folder with a file, before it is moved aside", "files/move_v2", "Sub/new.jpg"},
                          Case{"while it is looked at", "files/list_folder"},
                          Case{"while the delete goes", "files/delete_v2"}}) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        fs::create_directories(localRoot() / "Album");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(remoteHas("/Trip/Album"));

        fs::remove_all(localRoot() / "Album");
        const auto engine = startSync();
        // Once the run has listed both sides, its next request of that route waits while the file arrives.
        m_env.advanceBy(0.5);
        m_emulator->faults().holdNext(c.heldRoute, 1, 10);
        m_env.advanceBy(5);
        remote("/Trip/Album/" + c.arrival, "added on another device");
        m_env.advanceBy(120);
        ASSERT_TRUE(engine->hasEnded());
        EXPECT_TRUE(engine->succeeded()) << alertMessage();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(remoteBytes("/Trip/Album/" + c.arrival), "added on another device");
        EXPECT_EQ(localBytes("Album/" + c.arrival), "added on another device");
        EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"}) << "nothing left aside";
    }
}

// A synced folder deleted on the device, and on Dropbox replaced by a file of its name just before the run
// moves it aside to delete it: the move takes the file, which the look aside finds and puts back at its name,
// never leaving it under the sync's own name for the folder aside.
TEST_F(DropboxFolderSyncChangesTest, AFileThatTookAFoldersPlaceAsItsDeleteGoesOnGoesBackToItsName) {
    fs::create_directories(localRoot() / "Album");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(remoteHas("/Trip/Album"));

    fs::remove_all(localRoot() / "Album");
    bool replaced = false;
    m_sent->beforeSend = [&](const platform::net::HttpRequest& request) {
        if (replaced || !request.url.ends_with("files/move_v2") || request.body.find("\"/Trip/Album\"") == std::string::npos) return;
        replaced = true;
        fs::remove_all(accountFile("/Trip/Album"));
        putFile("/Trip/Album", "a file now");
    };
    ASSERT_EQ(runSync(), 1);
    m_sent->beforeSend = nullptr;
    ASSERT_TRUE(replaced);
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"}) << "nothing left aside";
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"});
    EXPECT_EQ(remoteBytes("/Trip/Album"), "a file now");
    EXPECT_EQ(localNames(), std::set<std::string>{"Album"});
    EXPECT_EQ(localBytes("Album"), "a file now");
}

// A run stopped after it moved a deleted folder out of the way and before it deleted it: the next run puts
// the folder back where it was and deletes it then, or syncs what was added to it meanwhile; also when its
// name was taken again on either side before that run.
TEST_F(DropboxFolderSyncChangesTest, AFolderLeftAsideByAStoppedDeleteIsPutRightByTheNextRun) {
    enum class Retaken { No, OnDropbox, OnTheDevice };
    const std::vector<std::pair<bool, Retaken>> cases = {
        {false, Retaken::No}, {true, Retaken::No}, {false, Retaken::OnDropbox},
        {true, Retaken::OnDropbox}, {false, Retaken::OnTheDevice}, {true, Retaken::OnTheDevice}};
    for (const auto& [addedMeanwhile, retaken] : cases) {
        SCOPED_TRACE(std::string(addedMeanwhile ? "a file added to it meanwhile" : "nothing added") +
                     (retaken == Retaken::OnDropbox ? ", its name taken again on Dropbox"
                      : retaken == Retaken::OnTheDevice ? ", its name taken again on the device" : ""));
        if (retaken != Retaken::No) {
            twiceTakenAsideFolder(addedMeanwhile, retaken == Retaken::OnDropbox);
            continue;
        }
        leaveAlbumAsideByAStoppedDelete();
        if (addedMeanwhile) remote(albumAside() + "/new.jpg", "added on another device");

        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        if (addedMeanwhile) {
            EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"});
            EXPECT_EQ(localBytes("Album/new.jpg"), "added on another device");
            EXPECT_EQ(remoteBytes("/Trip/Album/new.jpg"), "added on another device");
        } else {
            EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{});
            EXPECT_EQ(localNames(), std::set<std::string>{});
        }
    }
}

void DropboxFolderSyncChangesTest::twiceTakenAsideFolder(bool addedMeanwhile, bool onDropbox) {
    leaveAlbumAsideByAStoppedDelete();
    if (addedMeanwhile) remote(albumAside() + "/new.jpg", "added on another device");
    if (onDropbox) remote("/Trip/Album/again.jpg", "made again");
    else local("Album/again.jpg", "made again");

    const int alertsBefore = visibleAlertCount();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("Album/again.jpg"), "made again");
    EXPECT_EQ(remoteBytes("/Trip/Album/again.jpg"), "made again");
    std::set<std::string> others = remoteNames("/Trip");
    others.erase("Album");
    EXPECT_EQ(localNames().size(), others.size() + 1) << "both sides hold the same";
    if (!addedMeanwhile) {
        EXPECT_EQ(others, std::set<std::string>{}) << "nothing left aside";
        EXPECT_EQ(visibleAlertCount(), alertsBefore);
        return;
    }
    if (!onDropbox) {
        EXPECT_EQ(others, std::set<std::string>{});
        EXPECT_EQ(localBytes("Album/new.jpg"), "added on another device");
        return;
    }
    // Its name taken on Dropbox, what is new in it comes back beside that folder, and the person is told where.
    ASSERT_EQ(others.size(), 1u);
    const std::string copy = *others.begin();
    EXPECT_TRUE(copy.starts_with("Album (conflicted copy ")) << copy;
    EXPECT_EQ(remoteNames("/Trip/" + copy), std::set<std::string>{"new.jpg"});
    EXPECT_EQ(localBytes(copy + "/new.jpg"), "added on another device");
    EXPECT_NE(alertMessage().find("\"Album\" is now \"" + copy + "\""), std::string::npos) << alertMessage();
}

// A folder a stopped run left aside whose name a file took on Dropbox meanwhile: the file is seen, so the
// folder goes back beside it (what is new in it kept there) or goes, never waiting aside for good.
TEST_F(DropboxFolderSyncChangesTest, AFolderLeftAsideWhoseNameAFileTookIsPutRight) {
    for (const bool addedMeanwhile : {false, true}) {
        SCOPED_TRACE(addedMeanwhile ? "a file added to it meanwhile" : "nothing added");
        leaveAlbumAsideByAStoppedDelete();
        if (addedMeanwhile) remote(albumAside() + "/new.jpg", "added on another device");
        remote("/Trip/Album", "a file now");

        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(localBytes("Album"), "a file now");
        EXPECT_EQ(remoteBytes("/Trip/Album"), "a file now");
        std::set<std::string> others = remoteNames("/Trip");
        others.erase("Album");
        EXPECT_EQ(localNames().size(), others.size() + 1) << "both sides hold the same";
        if (!addedMeanwhile) {
            EXPECT_EQ(others, std::set<std::string>{}) << "nothing left aside";
            continue;
        }
        ASSERT_EQ(others.size(), 1u);
        const std::string copy = *others.begin();
        EXPECT_TRUE(copy.starts_with("Album (conflicted copy ")) << copy;
        EXPECT_EQ(localBytes(copy + "/new.jpg"), "added on another device");
    }
}

TEST_F(DropboxFolderSyncChangesTest, SyncUploadsNeverAskForANewNameAndAClashKeepsBoth) {
    local("a.txt", "made on the device");
    m_emulator->faults().delayNext("files/list_folder", 1, 10);
    const auto engine = startSync();
    m_env.advanceBy(5);
    putFile("/Trip/a.txt", "made on dropbox meanwhile");  // so that every upload sent is the run's
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();

    for (const auto& request : m_sent->requests) {
        if (!request.url.ends_with("files/upload")) continue;
        const auto arg = request.headers.find("Dropbox-API-Arg");
        ASSERT_NE(arg, request.headers.end());
        EXPECT_NE(arg->second.find("\"autorename\":false"), std::string::npos) << arg->second;
    }
    EXPECT_FALSE(remoteHas("/Trip/a (2).txt")) << "no name of the service's choosing";
    std::set<std::string> contents;
    for (const auto& name : remoteNames("/Trip")) contents.insert(remoteBytes("/Trip/" + name));
    EXPECT_EQ(contents, (std::set<std::string>{"made on the device", "made on dropbox meanwhile"}));
    EXPECT_EQ(localNames(), remoteNames("/Trip"));
}

TEST_F(DropboxFolderSyncChangesTest, AnEditRightAfterASyncIsSentHoweverClose) {
    local("same-size.txt", "v1");
    local("other-size.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    const WallTime synced = localDate("same-size.txt");

    // Written within the same tenth of a second, one of them to the same size.
    writeFile(localRoot() / "same-size.txt", "v2");
    ASSERT_TRUE(FileManager::setModificationDate(localRoot() / "same-size.txt", synced + std::chrono::milliseconds(100)).ok());
    writeFile(localRoot() / "other-size.txt", "version 2");
    ASSERT_TRUE(FileManager::setModificationDate(localRoot() / "other-size.txt", synced).ok());
    ASSERT_EQ(runSync(), 1);
    EXPECT_EQ(remoteBytes("/Trip/same-size.txt"), "v2");
    EXPECT_EQ(remoteBytes("/Trip/other-size.txt"), "version 2");

    // And a later Dropbox edit reaches the device without overwriting anything unsent.
    m_env.advanceBy(30);
    remoteEdit("/Trip/same-size.txt", "dropbox v3");
    ASSERT_EQ(runSync(), 1);
    EXPECT_EQ(localBytes("same-size.txt"), "dropbox v3");
    EXPECT_EQ(conflictedCopyOf("same-size"), "");
}

TEST_F(DropboxFolderSyncChangesTest, StatusEntriesOfEarlierVersionsKeepTheirTwoSecondRule) {
    local("two.txt", "v1");
    local("under-two.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    const WallTime synced = localDate("two.txt");
    // As an earlier version stored them: the shared date alone, keys lower-cased in ASCII.
    storeStatusAsEarlierVersion(Value::Dictionary{{"/trip/two.txt", Value(synced)}, {"/trip/under-two.txt", Value(synced)}});

    writeFile(localRoot() / "two.txt", "v2");
    ASSERT_TRUE(FileManager::setModificationDate(localRoot() / "two.txt", synced + std::chrono::milliseconds(2000)).ok());
    writeFile(localRoot() / "under-two.txt", "v2");
    ASSERT_TRUE(FileManager::setModificationDate(localRoot() / "under-two.txt", synced + std::chrono::milliseconds(1900)).ok());
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/two.txt"), "v2");
    EXPECT_EQ(localBytes("under-two.txt"), "v2") << "the device's content is never overwritten";
    const std::string copy = conflictedCopyOf("under-two");
    ASSERT_FALSE(copy.empty()) << "content that differs within the old tolerance is kept on both sides";
    EXPECT_EQ(localBytes(copy), "v1");
    EXPECT_EQ(remoteBytes("/Trip/under-two.txt"), "v2");
}


TEST_F(DropboxFolderSyncChangesTest, AConflictedCopyWhoseNameIsTakenTakesTheNextFreeOne) {
    local("k.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    m_env.advanceBy(30);
    edit("k.txt", "device v2");
    m_env.advanceBy(30);
    remoteEdit("/Trip/k.txt", "dropbox v2");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
    const std::string copy = conflictedCopyOf("k");
    ASSERT_EQ(localBytes(copy), "device v2");

    // The conflicted copy restored over k.txt with its date (cp -p); then another device edits k.txt.
    m_env.advanceBy(30);
    const WallTime copyDate = localDate(copy);
    fs::copy_file(localRoot() / copy, localRoot() / "k.txt", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(FileManager::setModificationDate(localRoot() / "k.txt", copyDate).ok());
    remoteEdit("/Trip/k.txt", "dropbox v3");
    local("other.txt", "moves too");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    }
    const std::string second = numberedName(copy, 2);
    EXPECT_EQ(localBytes("k.txt"), "dropbox v3");
    EXPECT_EQ(localBytes(copy), "device v2");
    EXPECT_EQ(localBytes(second), "device v2") << "the restored version under the next free name";
    EXPECT_EQ(remoteBytes("/Trip/" + second), "device v2");
    EXPECT_EQ(remoteBytes("/Trip/other.txt"), "moves too") << "the pair does not stall";
    EXPECT_EQ(remoteNames("/Trip"), localNames());
}

TEST_F(DropboxFolderSyncChangesTest, ADownloadIsTheVersionListedSoADeletionOfItTravels) {
    remote("/Trip/a.txt", "v1");
    // The listing is taken, and an edit from another device arrives before the download goes out.
    m_emulator->faults().delayNext("files/list_folder", 1, 10);
    const auto engine = startSync();
    m_env.advanceBy(5);
    remoteEdit("/Trip/a.txt", "v2, stored after the listing");
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    for (const auto& request : m_sent->requests) {
        if (!request.url.ends_with("files/download")) continue;
        const auto arg = request.headers.find("Dropbox-API-Arg");
        ASSERT_NE(arg, request.headers.end());
        EXPECT_NE(arg->second.find("\"rev:"), std::string::npos) << "bound to the listed revision: " << arg->second;
    }

    // The person deletes the version the device shows: it must not come back, nor stay on Dropbox.
    const std::string deleted = localBytes("a.txt");
    fs::remove(localRoot() / "a.txt");
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(localHas("a.txt") && localBytes("a.txt") == deleted) << deleted << " is back";
    EXPECT_FALSE(remoteHas("/Trip/a.txt") && remoteBytes("/Trip/a.txt") == deleted) << deleted << " stayed";
}

// While Dropbox's spelling of a name (decomposed accents) is on its way, the person makes the same name in
// the other spelling. Two spellings of one name side by side would never sync again: the run keeps the
// person's, and what Dropbox held comes down beside it.
TEST_F(DropboxFolderSyncChangesTest, ANameMadeInAnotherSpellingDuringTheRunIsNotDoubled) {
    const std::string decomposed = "Cafe\xCC\x81", composed = "Caf\xC3\xA9";
    struct Case {
        const char* what;
        std::string dropboxPath, devicePath, route;
    };
    const std::vector<Case> cases = {
        {"a file while it comes down", "/Trip/" + decomposed + ".txt", composed + ".txt", "files/download"},
        {"a folder before it is made", "/Trip/" + decomposed + "/from dropbox.txt", composed + "/mine.txt",
         "files/list_folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        remote(c.dropboxPath, "from dropbox");
        m_emulator->faults().delayNext(c.route, 1, 10);
        const auto engine = startSync();
        m_env.advanceBy(5);
        local(c.devicePath, "made on the device meanwhile");
        m_env.advanceBy(120);
        ASSERT_TRUE(engine->hasEnded());
        ASSERT_EQ(runSync(), 1);

        std::multiset<std::string> deviceContents, dropboxContents;
        std::set<std::string> deviceKeys;
        for (const auto& entry : fs::recursive_directory_iterator(localRoot())) {
            const std::string path = fs::relative(entry.path(), localRoot()).generic_string();
            EXPECT_TRUE(deviceKeys.insert(sync_paths::keyOf(path)).second) << path << " is held in two spellings";
            if (entry.is_regular_file()) deviceContents.insert(readFile(entry.path()));
        }
        for (const auto& entry : fs::recursive_directory_iterator(accountFile("/Trip")))
            if (entry.is_regular_file()) dropboxContents.insert(readFile(entry.path()));
        const std::multiset<std::string> both = {"from dropbox", "made on the device meanwhile"};
        EXPECT_EQ(deviceContents, both);
        EXPECT_EQ(dropboxContents, both);
        EXPECT_EQ(localBytes(c.devicePath), "made on the device meanwhile") << "the person's file keeps its name";
    }
}

TEST_F(DropboxFolderSyncChangesTest, AFileRenamedToAnotherSpellingWhileDropboxsEditComesDownStillMeetsIt) {
    const std::string composed = "\xC3\x84rger.txt", decomposed = "A\xCC\x88rger.txt";
    local(composed, "v1");
    ASSERT_EQ(runSync(), 1);
    m_env.advanceBy(30);
    remoteEdit("/Trip/" + composed, "dropbox v2");
    m_emulator->faults().delayNext("files/download", 1, 10);
    const auto engine = startSync();
    m_env.advanceBy(5);
    fs::rename(localRoot() / composed, localRoot() / decomposed);  // size and date stay
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    ASSERT_EQ(runSync(), 1);

    // The device file moved away from under the download, so Dropbox's edit waits beside it; the two
    // sides meet instead of holding two versions under one name for good.
    EXPECT_EQ(localBytes(decomposed), "v1");
    EXPECT_EQ(remoteBytes("/Trip/" + composed), "v1") << "the pair meets";
    const std::string copy = conflictedCopyOf("\xC3\x84rger");
    ASSERT_FALSE(copy.empty()) << "Dropbox's edit is kept beside it";
    EXPECT_EQ(localBytes(copy), "dropbox v2");
}

// Another device deleted a file, and while the run goes to delete it here too the person renames it, or
// its folder, to another spelling. The file is not where the run looks, but it is not gone: what was
// recorded of it must stay, or the next run would take it for a new file and send it up again.
TEST_F(DropboxFolderSyncChangesTest, AFileDeletedOnDropboxAndRenamedHereToAnotherSpellingMeanwhileStaysDeleted) {
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        const char* fileAfter;
    };
    const std::vector<Case> cases = {
        {"the file", "Notes/x.txt", "Notes/X.txt", "Notes/X.txt"},
        {"its folder", "Notes", "notes", "notes/x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        local("Notes/x.txt", "deleted on another device");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
        remoteDelete("/Trip/Notes/x.txt");
        m_emulator->faults().delayNext("files/list_folder", 1, 10);

        const auto engine = startSync();
        m_env.advanceBy(5);
        fs::rename(localRoot() / c.from, localRoot() / c.to);
        m_env.advanceBy(120);
        ASSERT_TRUE(engine->hasEnded());
        EXPECT_TRUE(engine->succeeded()) << alertMessage();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(remoteNames("/Trip/Notes"), std::set<std::string>{}) << "sent up again";
        EXPECT_FALSE(localHas(c.fileAfter));
    }
}

// Edited on both sides, Dropbox's edit the newer: the device's copy is to move aside. Renamed meanwhile to
// another spelling, it is not there to move: the run goes on rather than fail, and both versions end on
// both sides.
TEST_F(DropboxFolderSyncChangesTest, ACopyToSetAsideRenamedToAnotherSpellingMeanwhileIsSetAsideOnTheNextPass) {
    local("a.txt", "v1");
    ASSERT_EQ(runSync(), 1);
    m_env.advanceBy(30);
    edit("a.txt", "device v2");
    m_env.advanceBy(30);
    remoteEdit("/Trip/a.txt", "dropbox v2, newer");
    m_emulator->faults().delayNext("files/list_folder", 1, 10);

    const auto engine = startSync();
    m_env.advanceBy(5);
    fs::rename(localRoot() / "a.txt", localRoot() / "A.txt");
    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    std::multiset<std::string> here, there;
    for (const auto& name : localNames()) here.insert(localBytes(name));
    for (const auto& name : remoteNames("/Trip")) there.insert(remoteBytes("/Trip/" + name));
    EXPECT_EQ(here, (std::multiset<std::string>{"device v2", "dropbox v2, newer"}));
    EXPECT_EQ(there, here);
}

// The device side of a task moved by the person after the plan chose it, just as its request went out: the
// task waits for the next pass, which finds what is there then. Nothing is made again for it, and the run
// goes on rather than fail.
TEST_F(DropboxFolderSyncChangesTest, ADeviceItemMovedJustAsItsTransferBeganWaitsForTheNextPass) {
    struct Case {
        const char* what;
        const char* route;     // the request as it goes out
        const char* sentFile;  // an upload's device file, by its name
        std::function<void()> prepare;
        std::function<void()> move;  // what the person does at that moment
        std::function<void()> expect;
    };
    const std::vector<Case> cases = {
        {"an upload's file deleted", "files/upload", "new.txt", [&] { local("new.txt", "new here"); },
         [&] { fs::remove(localRoot() / "new.txt"); },
         [&] {
             EXPECT_FALSE(remoteHas("/Trip/new.txt"));
             EXPECT_FALSE(localHas("new.txt")) << "not made again";
         }},
        {"an upload's file renamed", "files/upload", "new.txt", [&] { local("new.txt", "new here"); },
         [&] { fs::rename(localRoot() / "new.txt", localRoot() / "renamed.txt"); },
         [&] {
             EXPECT_FALSE(remoteHas("/Trip/new.txt"));
             EXPECT_EQ(remoteBytes("/Trip/renamed.txt"), "new here");
         }},
        {"a download's folder renamed", "files/download", nullptr,
         [&] {
             local("F/f.txt", "v1");
             ASSERT_EQ(runSync(), 1);
             m_env.advanceBy(30);
             remoteEdit("/Trip/F/f.txt", "edited on dropbox");
         },
         [&] { fs::rename(localRoot() / "F", localRoot() / "G"); },
         [&] {
             EXPECT_EQ(localBytes("G/f.txt"), "v1");
             EXPECT_EQ(remoteBytes("/Trip/G/f.txt"), "v1");
             EXPECT_EQ(localBytes("F/f.txt"), "edited on dropbox") << "the edit outweighs the folder's move";
             EXPECT_EQ(remoteBytes("/Trip/F/f.txt"), "edited on dropbox");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        c.prepare();
        local("beside.txt", "beside");
        bool moved = false;
        m_sent->beforeSend = [&](const platform::net::HttpRequest& request) {
            if (moved || !request.url.ends_with(c.route)) return;
            if (c.sentFile && request.bodyFile.filename() != c.sentFile) return;
            moved = true;
            c.move();
        };
        ASSERT_EQ(runSync(), 1);
        m_sent->beforeSend = nullptr;
        ASSERT_TRUE(moved);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(remoteBytes("/Trip/beside.txt"), "beside") << "the run goes on";
        c.expect();
        EXPECT_EQ(localNames(), remoteNames("/Trip"));
    }
}

// Another device saves the synced bytes again (a new revision of the same content) while the device edits
// the file: nothing changed on Dropbox, so the edit goes up and no conflicted copy is kept.
TEST_F(DropboxFolderSyncChangesTest, TheSyncedBytesSavedAgainOnDropboxAreNoChange) {
    startFreshPair();
    local("a.txt", "synced");
    ASSERT_EQ(runSync(), 1);
    remoteDelete("/Trip/a.txt");
    remote("/Trip/a.txt", "synced");
    m_env.advanceBy(30);
    local("a.txt", "edited here");

    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"a.txt"});
    EXPECT_EQ(localNames(), std::set<std::string>{"a.txt"});
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "edited here");
}

}  // namespace
