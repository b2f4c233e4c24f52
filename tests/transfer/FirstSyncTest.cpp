#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "services/CountFolderToSync.h"
#include "state/ReplaceJournal.h"
#include "support/FailingDeviceCalls.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSynced = "\"Demo\" is now synced with Dropbox.";
constexpr const char* kTakenAway = "Syncing \"Demo\" here was stopped before it was complete; what had arrived has been taken away.";
constexpr const char* kAttachedAtStart = "Syncing \"Demo\" here was stopped after it was complete; it now stands under its name, synced with Dropbox.";
constexpr const char* kFailedRemoved = "Syncing \"Demo\" here did not complete; what had arrived has been taken away.";

class FirstSyncTest : public FolderCopyScreenFixture {
protected:
    // A Dropbox folder whose first sync makes a subfolder before its files arrive.
    void SetUp() override {
        FolderCopyScreenFixture::SetUp();
        makeDemo();
    }
    // Chooses "Sync here" for /Demo (as `demo` records it) in a fresh device folder; the device folder
    // below Documents.
    std::string syncIntoFreshFolder(const std::string& parent, TransferItem demo = unlistedFolder(Storage::Dropbox, "Demo")) {
        fs::create_directories(documents() / parent);
        TransferHandOver handOver;
        handOver.source = Storage::Dropbox;
        handOver.stringToSetScreen = FolderCopyScreen::kSyncMode;
        handOver.items = {std::move(demo)};
        open(handOver);
        browseTo(Storage::Device, {parent});
        EXPECT_TRUE(ui().tapButton("Sync here"));
        return parent + "/Demo";
    }
    std::vector<std::string> namesBelow(const std::string& parent) { return namesIn(Place{Storage::Device, parent}); }
    bool holdsTheWholeTree(const std::string& folder) {
        for (const auto& [path, bytes] : kTree)
            if (fileAt(root(Storage::Device), folder + "/" + path) != bytes) return false;
        return true;
    }
    std::string pairedWith(const std::string& folder) {
        return CountFolderToSync::getDropBoxPathForKey((documents() / folder).string());
    }
    static void writeFileMakingFolders(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        writeFile(file, bytes);
    }
    void letStoppedRunsGo() {
        env.advanceBy(kStoppedRunHeld);
        env.runUntilIdle();
        dismissAlerts();
    }

    const std::vector<std::pair<std::string, std::string>> kTree{
        {"a.txt", "first"}, {"Photos/p.jpg", sampleBytes(4000)}, {"Photos/q.jpg", sampleBytes(2000)}};
    void makeDemo() {
        makeDropboxFolder("/Demo");
        for (const auto& [path, bytes] : kTree) putDropboxFile("/Demo/" + path, bytes);
    }
};

// A first sync stopped outright before each of its requests in turn, and the program started again:
// the device folder then holds the whole Dropbox folder under its name, attached as a pair, or nothing
// of it; no record is left, and the start says which.
TEST_F(FirstSyncTest, AFirstSyncStoppedAtEachRequestIsAttachedWholeOrGoneAfterTheNextStart) {
    bool gone = false;
    bool whole = false;
    bool ranToTheEnd = false;
    for (int answered = 0; answered < 60 && !ranToTheEnd; ++answered) {
        SCOPED_TRACE("stopped after " + std::to_string(answered) + " answers");
        const std::string parent = "dst" + std::to_string(answered);
        for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
        emulator->faults().delayNext("", 1, kStoppedRunHeld);
        const std::string folder = syncIntoFreshFolder(parent);
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        ranToTheEnd = dismissAlerts().find(kSynced) != std::string::npos;

        const std::vector<std::string> told = settleAtNextStart();

        const auto names = namesBelow(parent);
        ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the first sync was left for a later start";
        EXPECT_EQ(env.defaults().stringForKey("dropboxSyncPath"), "") << "a later sync would wait for the stopped one";
        if (names.empty()) {
            gone = true;
            EXPECT_EQ(pairedWith(folder), "");
            if (!told.empty()) { EXPECT_EQ(told[0], kTakenAway); }
        } else {
            whole = true;
            EXPECT_EQ(names, std::vector<std::string>{"Demo"}) << "something was left beside the folder";
            EXPECT_TRUE(holdsTheWholeTree(folder)) << "a partial folder stands under the synced folder's name";
            EXPECT_EQ(pairedWith(folder), "/Demo") << "the folder stands unattached";
            if (!told.empty()) { EXPECT_EQ(told[0], kAttachedAtStart); }
        }
        if (ranToTheEnd) { EXPECT_TRUE(told.empty()) << "a finished first sync left work for the start"; }
        dismissAlerts();
    }
    EXPECT_TRUE(ranToTheEnd) << "the first sync never ended";
    EXPECT_TRUE(gone && whole) << "the stops did not reach both sides of the arrival";
    letStoppedRunsGo();
}

// A push sync stopped outright leaves the engine's folders in the defaults and no record: the next
// start lets them go, so a "Sync here" is not refused for ever as waiting on a sync that runs no more.
TEST_F(FirstSyncTest, ASyncStoppedOutrightWithoutARecordDoesNotHoldUpTheNextSyncHere) {
    env.defaults().setString("/Elsewhere", "dropboxSyncPath");
    env.defaults().setString("/", "attachedLoaclPath");

    EXPECT_TRUE(settleAtNextStart().empty()) << "the start spoke of work it did not do";

    const std::string folder = syncIntoFreshFolder("dst");
    env.advanceBy(300);
    env.runUntilIdle();
    EXPECT_NE(dismissAlerts().find(kSynced), std::string::npos);
    EXPECT_TRUE(holdsTheWholeTree(folder));
    EXPECT_EQ(pairedWith(folder), "/Demo");
}

// A first sync stopped outright once its copy was whole, at each step of taking its name: the next
// start gives the copy its name while the name is free and attaches the pair, and says so when it did
// anything; an item that took the name meanwhile is left as it is.
TEST_F(FirstSyncTest, AWholeFirstSyncStoppedWhileTakingItsNameIsAttachedAtTheNextStart) {
    enum class Left { Arriving, UnderName, ArrivingAndNameTaken };
    struct Case {
        const char* what;
        Left left;
        const char* told;
    };
    const Case cases[] = {
        {"stopped before the copy took its name", Left::Arriving, kAttachedAtStart},
        {"stopped before the pair was registered", Left::UnderName, nullptr},
        {"an item took the name meanwhile", Left::ArrivingAndNameTaken,
         "Syncing \"Demo\" here was stopped after it was complete, but an item of that name came in meanwhile; "
         "that item was left as it is and the copy taken away."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string parent = "dst" + std::to_string(++n);
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, parent, "Demo");
        record.tag = ReplaceJournal::freshTag();
        record.syncedWith = "/Demo";
        record.step = ReplaceRecord::Step::Complete;
        const std::string copy = parent + "/" + (c.left == Left::UnderName ? record.name : record.arrivingName());
        for (const auto& [path, bytes] : kTree) writeFileMakingFolders(documents() / copy / path, bytes);
        if (c.left == Left::ArrivingAndNameTaken) writeFileMakingFolders(documents() / parent / "Demo" / "mine.txt", "the person's");
        record.arrivingDevice = platform::foundation::DeviceItemState::of(documents() / copy);
        ASSERT_TRUE(ReplaceJournal::record(record).ok());
        recordAsWritten(record, copy);
        env.defaults().setString("/Demo", "dropboxSyncPath");

        const std::vector<std::string> told = settleAtNextStart();

        EXPECT_EQ(told, c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
        EXPECT_EQ(namesBelow(parent), std::vector<std::string>{"Demo"});
        EXPECT_TRUE(ReplaceJournal::pending().empty());
        EXPECT_EQ(env.defaults().stringForKey("dropboxSyncPath"), "") << "a later sync would wait for the stopped one";
        if (c.left == Left::ArrivingAndNameTaken) {
            EXPECT_EQ(fileAt(root(Storage::Device), parent + "/Demo/mine.txt"), "the person's");
            EXPECT_EQ(pairedWith(parent + "/Demo"), "") << "the person's own folder was attached";
        } else {
            EXPECT_TRUE(holdsTheWholeTree(parent + "/Demo"));
            EXPECT_EQ(pairedWith(parent + "/Demo"), "/Demo") << "the whole copy stands unattached";
        }
    }
}

// A first sync that fails part-way (a download refused, Dropbox signed out) takes away what had
// arrived, attaches nothing, and says so instead of calling the folder synced.
TEST_F(FirstSyncTest, AFailedFirstSyncTakesAwayWhatHadArrived) {
    struct Case {
        const char* what;
        bool signOut;
        int status;
        // The device is full as the files come down: the alert says so.
        bool deviceFull = false;
    };
    const Case cases[] = {{"a download refused", false, 400}, {"Dropbox signed out", true, 0},
                          {"every download answered 500", false, 500}, {"the device full", false, 0, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string parent = "dst" + std::to_string(++n);
        // Signed out while the first download is on its way.
        constexpr double kDownloadTakes = 100;
        std::optional<FailingDeviceCalls> full;
        if (c.signOut) {
            emulator->faults().delayNext("download", 1, kDownloadTakes);
        } else if (c.deviceFull) {
            // Each file comes down into a file of the program's own before it takes its place.
            full.emplace(platform::foundation::DeviceCall::WriteFile, ENOSPC, "sync download");
        } else {
            emulator->faults().failNext("download", 1000, c.status);
        }
        const std::string folder = syncIntoFreshFolder(parent);
        env.advanceBy(kDownloadTakes / 2);
        env.runUntilIdle();
        if (c.signOut) {
            ASSERT_FALSE(namesBelow(parent).empty()) << "nothing had arrived when the sign-out came";
            platform::clouds::dropbox::DBSession::sharedSession()->unlinkAll();
        }
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        full.reset();

        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert);
        const std::string told = alert->message;
        if (c.deviceFull) EXPECT_NE(told.find("\nThe device is full."), std::string::npos) << told;
        const std::string said = dismissAlerts();
        EXPECT_EQ(said, told + "\n") << "one failure, one alert";
        EXPECT_TRUE(told.starts_with(kFailedRemoved)) << told;
        EXPECT_GT(told.size(), std::string(kFailedRemoved).size()) << "the alert does not say what failed";
        EXPECT_EQ(said.find(kSynced), std::string::npos) << "a failed first sync was called synced";
        EXPECT_TRUE(namesBelow(parent).empty()) << "what had arrived was left";
        EXPECT_EQ(pairedWith(folder), "");
        EXPECT_TRUE(ReplaceJournal::pending().empty());
        EXPECT_EQ(env.defaults().stringForKey("dropboxSyncPath"), "");
        if (c.signOut) linkDropbox();
    }
}

// A Dropbox folder chosen for "Sync here" that another device changes after it was listed: moved away,
// renamed, deleted, or another folder made at its path. The first sync does not start: nothing is made
// on the device or attached, the person is told why, and nothing holds up a later Sync here. A folder
// still standing as listed is synced.
TEST_F(FirstSyncTest, AFirstSyncOfADropboxFolderChangedSinceItWasListedDoesNotStart) {
    enum class Made { Nothing, MovedAway, Renamed, Deleted, AnotherInItsPlace };
    struct Case {
        const char* what;
        Made made;
    };
    const Case cases[] = {{"unchanged", Made::Nothing},
                          {"moved away", Made::MovedAway},
                          {"renamed", Made::Renamed},
                          {"deleted", Made::Deleted},
                          {"another folder made in its place", Made::AnotherInItsPlace}};
    OtherDevice other(env);
    const FolderAddress dropboxRoot{Storage::Dropbox, ""};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        if (!folderAt(root(Storage::Dropbox), "Demo")) {
            makeDemo();
            letASecondPass();
        }
        const TransferItem demo = listedIn(root(Storage::Dropbox), "Demo");
        const ListedItem listed = listedNow(dropboxRoot, "Demo");
        switch (c.made) {
            case Made::Nothing: break;
            case Made::MovedAway: other.make(listed, Change::MovedAway); break;
            case Made::Renamed: other.rename(listed, "Demo " + tag); break;
            case Made::Deleted: other.make(listed, Change::Deleted); break;
            case Made::AnotherInItsPlace:
                other.rename(listed, "Demo " + tag);
                makeDropboxFolder("/Demo");
                putDropboxFile("/Demo/other.txt", "another folder's file");
                break;
        }
        const std::string parent = "dst" + tag;
        const std::string folder = syncIntoFreshFolder(parent, demo);
        env.advanceBy(300);
        env.runUntilIdle();

        const std::string said = dismissAlerts();
        EXPECT_TRUE(ReplaceJournal::pending().empty());
        EXPECT_EQ(env.defaults().stringForKey("dropboxSyncPath"), "") << "a later sync would wait for this one";
        if (c.made == Made::Nothing) {
            EXPECT_NE(said.find(kSynced), std::string::npos) << said;
            EXPECT_TRUE(holdsTheWholeTree(folder));
            EXPECT_EQ(pairedWith(folder), "/Demo");
            continue;
        }
        EXPECT_NE(said.find("Syncing \"Demo\" here could not start: the folder was moved, renamed or deleted on "
                            "Dropbox after it was listed."),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find(kSynced), std::string::npos) << "a folder not the one chosen was called synced";
        EXPECT_TRUE(namesBelow(parent).empty()) << "a copy of a folder not the one chosen was made";
        EXPECT_EQ(pairedWith(folder), "");
    }
}

// While the chosen folder is checked, a push sync of another pair hands its own folders over through
// the same settings. The first sync still fills from the folder chosen, and only from it.
TEST_F(FirstSyncTest, APushSyncStartedWhileTheChosenFolderIsCheckedDoesNotChangeWhatIsSyncedHere) {
    makeDropboxFolder("/Other");
    putDropboxFile("/Other/other.txt", "another pair's file");
    const TransferItem demo = listedIn(root(Storage::Dropbox), "Demo");
    emulator->faults().delayNext("files/get_metadata", 1, 5);
    const std::string folder = syncIntoFreshFolder("dst", demo);
    env.advanceBy(1);
    env.defaults().setString("/Other", "dropboxSyncPath");
    env.defaults().setString("/", "attachedLoaclPath");
    env.advanceBy(300);
    env.runUntilIdle();

    const std::string said = dismissAlerts();
    EXPECT_NE(said.find(kSynced), std::string::npos) << said;
    EXPECT_TRUE(holdsTheWholeTree(folder));
    EXPECT_FALSE(fs::exists(documents() / folder / "other.txt"));
    EXPECT_EQ(pairedWith(folder), "/Demo");
}

}  // namespace
}  // namespace velt::testing
