#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "FolderCopyScreenFixture.h"
#include "state/MovedSourceJournal.h"
#include "state/ReplaceJournal.h"
#include "state/WrittenLog.h"
#include "transfer/InterruptedReplaces.h"
#include "transfer/ReplaceSettle.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

constexpr Storage kEachStorage[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive};

// How the start's message names a storage.
std::string placeIn(Storage storage) {
    if (storage == Storage::Device) return "the device";
    if (storage == Storage::GoogleDrive) return "Google Drive";
    return std::string(storageTitle(storage));
}

// Where a stopped replace left the old item and the new one.
enum class Old { UnderName, Aside };
enum class New { Nowhere, PartialArriving, WholeArriving, UnderName };

struct Case {
    const char* what;
    ReplaceRecord::Style style;
    ReplaceRecord::Step step;
    bool move;
    Old old;
    New fresh;
    // What the folder holds under the name once settled.
    bool newWins;
    bool changes;
};

constexpr auto Scratch = ReplaceRecord::Style::Scratch;
constexpr auto InPlace = ReplaceRecord::Style::InPlace;
constexpr auto Building = ReplaceRecord::Step::Building;
constexpr auto Complete = ReplaceRecord::Step::Complete;
constexpr auto Undoing = ReplaceRecord::Step::Undoing;

constexpr Case kCases[] = {
    {"stopped before anything was made", Scratch, Building, false, Old::UnderName, New::Nowhere, false, false},
    {"stopped while the new tree grew", Scratch, Building, false, Old::UnderName, New::PartialArriving, false, true},
    {"stopped once the new tree was whole", Scratch, Complete, false, Old::UnderName, New::WholeArriving, true, true},
    {"stopped once the old one stepped aside", Scratch, Complete, false, Old::Aside, New::WholeArriving, true, true},
    {"stopped once the new one took the name", Scratch, Complete, false, Old::Aside, New::UnderName, true, true},
    {"stopped while a Cancel undid a placed tree", Scratch, Undoing, false, Old::Aside, New::UnderName, false, true},
    {"stopped with the old one aside and nothing in yet", InPlace, Building, false, Old::Aside, New::Nowhere, false, true},
    {"stopped once a copy came in", InPlace, Building, false, Old::Aside, New::UnderName, true, true},
    {"stopped while a Cancel undid a copy that came in", InPlace, Undoing, false, Old::Aside, New::UnderName, false, true},
    {"a moved source that came in is never removed", InPlace, Undoing, true, Old::Aside, New::UnderName, true, true},
};

class ReplaceSettleTest : public FolderCopyScreenFixture {
protected:
    const std::vector<Node> oldNodes{{"old.txt", "the old tree"}, {"inner/old.bin", sampleBytes(3000)}};
    const std::vector<Node> newNodes{{"new.txt", "the new tree"}, {"inner/new.bin", sampleBytes(5000)}};

    bool holds(const Place& folder, const std::string& name, const std::vector<Node>& nodes) {
        for (const auto& node : nodes)
            if (fileAt(folder, name + "/" + node.path) != node.bytes) return false;
        return true;
    }
    // The old item and the new one as the run records them: as the storage lists them.
    void knowOld(const Place& to, ReplaceRecord& record, const std::string& underName) {
        record.old.emplace(listedNow({record.storage, to.ref}, underName));
    }
    void knowArriving(const Place& to, ReplaceRecord& record, const std::string& underName) {
        const ListedItem fresh = listedNow({record.storage, to.ref}, underName);
        record.arrivingId = fresh.id;
        record.arrivingDevice = fresh.device;
    }
    // The new item laid out by hand under `name` in `to`, recorded as the replace records what it writes
    // there as it writes it: on the device entry by entry below Documents, in a cloud each item by its
    // identity and version as the storage lists it.
    void recordWritten(const ReplaceRecord& record, const Place& to, const std::string& name) {
        if (record.storage == Storage::Device) return recordAsWritten(record, to.ref + "/" + name);
        recordCloudItem(record.tag, to, name, "");
    }
    void recordCloudItem(const std::string& tag, const Place& folder, const std::string& name, const std::string& path) {
        const ListedItem item = listedNow({folder.storage, folder.ref}, name);
        ASSERT_TRUE(WrittenLog::wroteInCloud(tag, path, item.isFolder, item.id, item.isFolder ? "" : item.revision).ok());
        if (!item.isFolder) return;
        const auto inside = folderAt(folder, name);
        ASSERT_TRUE(inside);
        for (const auto& below : namesIn(*inside)) recordCloudItem(tag, *inside, below, path.empty() ? below : path + "/" + below);
    }
    // Lays out what the stop left; the record gives the names.
    void layOut(const Place& to, ReplaceRecord& record, const Case& c) {
        const std::string oldName = c.old == Old::Aside ? record.asideName() : record.name;
        putTreeIn(to, oldName, oldNodes);
        // Listed a second after it was laid out.
        letASecondPass();
        knowOld(to, record, oldName);
        switch (c.fresh) {
            case New::Nowhere: break;
            case New::PartialArriving: putTreeIn(to, record.arrivingName(), {newNodes[0]}); break;
            case New::WholeArriving: putTreeIn(to, record.arrivingName(), newNodes); break;
            case New::UnderName: putTreeIn(to, record.name, newNodes); break;
        }
        if (c.fresh != New::Nowhere) knowArriving(to, record, c.fresh == New::UnderName ? record.name : record.arrivingName());
    }
    // A replace of `name` in `to` stopped as `c` says, laid out and recorded as the stop left it.
    ReplaceRecord recordStopped(const Place& to, Storage storage, const std::string& name, const Case& c) {
        ReplaceRecord record = ReplaceRecord::arrival(storage, to.ref, name);
        record.tag = ReplaceJournal::freshTag();
        record.style = c.style;
        record.step = c.step;
        record.move = c.move;
        layOut(to, record, c);
        EXPECT_TRUE(ReplaceJournal::record(record).ok());
        // The replace records what it writes as it writes it.
        const bool written = c.fresh != New::Nowhere && !c.move;
        if (written) recordWritten(record, to, c.fresh == New::UnderName ? record.name : record.arrivingName());
        return record;
    }
    std::optional<ReplaceSettle::Outcome> settle(const ReplaceRecord& record, ReplaceSettle::Way way) {
        std::optional<ReplaceSettle::Outcome> answer;
        ReplaceSettle::run(record, way, [&](const ReplaceSettle::Outcome& outcome) { answer = outcome; });
        // Past any retry's wait.
        env.advanceBy(300);
        env.runUntilIdle();
        return answer;
    }
};

// Each moment a replace can be stopped at, on each storage: the settling at the next start leaves
// exactly one whole tree under the name, the old or the new as the record's step says, and nothing of
// the replace beside it; its record is then gone.
TEST_F(ReplaceSettleTest, AStoppedReplaceEndsWithOneWholeTreeUnderItsName) {
    int n = 0;
    for (Storage storage : kEachStorage) {
        for (const auto& c : kCases) {
            const TableCell cell(*this);
            SCOPED_TRACE(std::string(storageTitle(storage)) + ": " + c.what);
            const Place to = makeFolderIn(root(storage), "dst" + std::to_string(++n));
            putFileIn(to, "beside.txt", "not the replace's");
            const ReplaceRecord record = recordStopped(to, storage, "Shared", c);

            const auto outcome = settle(record, ReplaceSettle::wayAfterStop(record));
            ASSERT_TRUE(outcome) << "no answer";
            EXPECT_TRUE(outcome->settled);
            EXPECT_EQ(outcome->changedAnything, c.changes);
            EXPECT_EQ(namesIn(to), (std::vector<std::string>{"Shared", "beside.txt"}));
            EXPECT_TRUE(holds(to, "Shared", c.newWins ? newNodes : oldNodes));
            EXPECT_FALSE(holds(to, "Shared", c.newWins ? oldNodes : newNodes)) << "the two trees were merged";
            EXPECT_EQ(fileAt(to, "beside.txt"), "not the replace's");
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was kept";
        }
    }
}

// A folder copied file by file where nothing had its name, stopped at each moment, on each storage:
// the start leaves the whole new tree under its name or nothing of it, takes the name only while it
// is free (an item that came in under it meanwhile is never touched), and says what it did.
TEST_F(ReplaceSettleTest, AStoppedFolderWithNothingToReplaceStandsWholeOrIsGone) {
    struct Arrival {
        const char* what;
        ReplaceRecord::Step step;
        New fresh;
        // Another item took the name while the folder grew.
        bool nameTaken;
        bool arrives;
        const char* told;
    };
    constexpr Arrival kArrivals[] = {
        {"stopped before anything was made", Building, New::Nowhere, false, false, nullptr},
        {"stopped while the tree grew", Building, New::PartialArriving, false, false,
         "Copying \"Shared\" to %s was stopped before it was complete; what had arrived has been taken away."},
        {"stopped while a Cancel took the tree away", Undoing, New::PartialArriving, false, false,
         "Copying \"Shared\" to %s was stopped before it was complete; what had arrived has been taken away."},
        {"stopped once the tree was whole", Complete, New::WholeArriving, false, true,
         "Copying \"Shared\" to %s was stopped after it was complete; it now stands under its name."},
        {"stopped once the tree took its name", Complete, New::UnderName, false, true, nullptr},
        {"whole, but its name was taken meanwhile", Complete, New::WholeArriving, true, false,
         "Copying \"Shared\" to %s was stopped after it was complete, but an item of that name came in meanwhile; "
         "that item was left as it is and the copy taken away."},
    };
    const std::vector<Node> theirs{{"theirs.txt", "came in meanwhile"}};
    int n = 0;
    for (Storage storage : kEachStorage) {
        for (const auto& c : kArrivals) {
            const TableCell cell(*this);
            SCOPED_TRACE(std::string(storageTitle(storage)) + ": " + c.what);
            const Place to = makeFolderIn(root(storage), "new" + std::to_string(++n));
            putFileIn(to, "beside.txt", "not the copy's");
            ReplaceRecord record = ReplaceRecord::arrival(storage, to.ref, "Shared");
            record.tag = ReplaceJournal::freshTag();
            record.step = c.step;
            if (c.fresh == New::PartialArriving) putTreeIn(to, record.arrivingName(), {newNodes[0]});
            if (c.fresh == New::WholeArriving) putTreeIn(to, record.arrivingName(), newNodes);
            if (c.fresh == New::UnderName) putTreeIn(to, record.name, newNodes);
            if (c.fresh != New::Nowhere) knowArriving(to, record, c.fresh == New::UnderName ? record.name : record.arrivingName());
            // Dropbox and SkyDrive hold one item of a name whatever its case.
            const bool caseBlind = storage == Storage::Dropbox || storage == Storage::SkyDrive;
            const std::string taken = caseBlind ? "shared" : "Shared";
            if (c.nameTaken) putTreeIn(to, taken, theirs);
            ASSERT_TRUE(ReplaceJournal::record(record).ok());
            if (c.fresh != New::Nowhere) recordWritten(record, to, c.fresh == New::UnderName ? record.name : record.arrivingName());

            const std::vector<std::string> told = settleAtNextStart();

            std::vector<std::string> names{"beside.txt"};
            if (c.arrives) names.insert(names.begin(), "Shared");
            if (c.nameTaken) names.push_back(taken);
            std::sort(names.begin(), names.end());
            EXPECT_EQ(namesIn(to), names);
            if (c.arrives) { EXPECT_TRUE(holds(to, "Shared", newNodes)); }
            if (c.nameTaken) { EXPECT_EQ(fileAt(to, taken + "/theirs.txt"), "came in meanwhile"); }
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was kept";
            if (!c.told) {
                EXPECT_TRUE(told.empty()) << told[0];
                continue;
            }
            std::string expected = c.told;
            expected.replace(expected.find("%s"), 2, placeIn(storage));
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], expected);
        }
    }
}

// A device copy stopped and taken away at the next start, after another device (or the person) saved
// into the new folder: only what the copy wrote goes, by the record it kept as it wrote; what was saved
// stays, in the new folder under the name (or, the name taken, a numbered name beside it), the old one
// set aside keeps a name of its own, and the start names what stayed.
TEST_F(ReplaceSettleTest, WhatWasSavedIntoADeviceCopyTakenAwayStaysAndIsNamed) {
    struct Saved {
        const char* what;
        bool replaces;      // an old "Shared" set aside, the new one under the name (a Cancel was undoing it)
        bool nameTaken;     // someone else's "Shared" came in while the new one grew under its scratch name
        bool savedOver;     // another device saved over the copy's "new.txt" rather than beside it
        bool unrecorded;    // its record knows nothing of what it wrote (an older version's), and nothing was saved
        std::vector<std::string> names;
        const char* told;
    };
    const Saved cases[] = {
        {"saved into a copy that grew", false, false, false, false, {"Shared", "beside.txt"},
         "Copying \"Shared\" to the device was stopped before it was complete; what had arrived has been taken away. "
         "\"Shared\" holds what was saved in it from elsewhere meanwhile, which stays there (\"Shared/theirs.txt\")."},
        {"saved into a whole copy whose name was taken", false, true, false, false, {"Shared", "Shared 2", "beside.txt"},
         "Copying \"Shared\" to the device was stopped after it was complete, but an item of that name came in meanwhile; "
         "that item was left as it is and the copy taken away. \"Shared 2\" holds what was saved in it from elsewhere "
         "meanwhile, which stays there (\"Shared 2/theirs.txt\")."},
        {"saved over a file of a copy that grew", false, false, true, false, {"Shared", "beside.txt"},
         "Copying \"Shared\" to the device was stopped before it was complete; what had arrived has been taken away. "
         "\"Shared\" holds what was saved in it from elsewhere meanwhile, which stays there (\"Shared/new.txt\")."},
        {"nothing of it recorded", false, false, false, true, {"Shared", "beside.txt"},
         "Copying \"Shared\" to the device was stopped before it was complete; what had arrived has been taken away. "
         "\"Shared\" holds what was saved in it from elsewhere meanwhile, which stays there (\"Shared\")."},
        {"saved into a new one a Cancel was taking back", true, false, false, false, {"Shared", "Shared (old)", "beside.txt"},
         "Replacing \"Shared\" on the device was stopped; \"Shared\" holds what was saved in it from elsewhere meanwhile, "
         "which stays there (\"Shared/theirs.txt\"). \"Shared\" on the device was changed or taken by another item meanwhile, so the "
         "old one was kept beside it as \"Shared (old)\"."},
    };
    int n = 0;
    for (const Saved& c : cases) {
        SCOPED_TRACE(c.what);
        const Place to = makeFolderIn(root(Storage::Device), "saved" + std::to_string(++n));
        putFileIn(to, "beside.txt", "not the copy's");
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, to.ref, "Shared");
        if (c.replaces) {
            putTreeIn(to, record.name, oldNodes);
            letASecondPass();
            record = ReplaceRecord(Storage::Device, to.ref, "Shared", ReplacedItem(listedNow({Storage::Device, to.ref}, "Shared")));
        }
        record.tag = ReplaceJournal::freshTag();
        record.step = c.replaces ? Undoing : c.nameTaken ? Complete : Building;
        if (c.replaces) fs::rename(documents() / to.ref / "Shared", documents() / to.ref / record.asideName());
        const std::string fresh = c.replaces ? record.name : record.arrivingName();
        putTreeIn(to, fresh, newNodes);
        knowArriving(to, record, fresh);
        ASSERT_TRUE(ReplaceJournal::record(record).ok());
        if (!c.unrecorded) recordAsWritten(record, to.ref + "/" + fresh);
        if (c.savedOver) writeFile(documents() / to.ref / fresh / "new.txt", "saved over by another device");
        else if (!c.unrecorded) writeFile(documents() / to.ref / fresh / "theirs.txt", "another device's");
        if (c.nameTaken) putTreeIn(to, "Shared", {{"mine.txt", "someone's"}});

        const std::vector<std::string> told = settleAtNextStart();

        EXPECT_EQ(told, std::vector<std::string>{c.told});
        EXPECT_EQ(namesIn(to), c.names);
        const std::string kept = c.nameTaken ? "Shared 2" : "Shared";
        if (c.unrecorded) {
            EXPECT_TRUE(holds(to, "Shared", newNodes)) << "what its record does not know was removed";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was kept";
            continue;
        }
        if (c.savedOver) {
            EXPECT_EQ(fileAt(to, kept + "/new.txt"), "saved over by another device");
        } else {
            EXPECT_EQ(fileAt(to, kept + "/theirs.txt"), "another device's");
            EXPECT_FALSE(fileAt(to, kept + "/new.txt")) << "what the copy wrote stayed";
        }
        EXPECT_FALSE(fileAt(to, kept + "/inner/new.bin")) << "what the copy wrote stayed";
        if (c.replaces) { EXPECT_TRUE(holds(to, "Shared (old)", oldNodes)); }
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was kept";
    }
}

// A folder copied file by file where nothing had its name (into the device from Dropbox, into each
// cloud from the device), the run stopped outright before each of its requests in turn, and the
// program started again: after each, the destination holds the whole tree under its name or nothing
// of it, no record is left, and the start says which.
TEST_F(ReplaceSettleTest, AFolderWithNothingToReplaceStoppedAtEachRequestIsWholeOrGoneAfterTheNextStart) {
    struct Into {
        Storage storage;
        Storage source;
    };
    constexpr Into kInto[] = {{Storage::Device, Storage::Dropbox},
                              {Storage::Dropbox, Storage::Device},
                              {Storage::SkyDrive, Storage::Device},
                              {Storage::GoogleDrive, Storage::Device}};
    int n = 0;
    for (const auto& into : kInto) {
        bool gone = false;
        bool whole = false;
        bool ranToTheEnd = false;
        for (int answered = 0; answered < 80 && !ranToTheEnd; ++answered) {
            const TableCell cell(*this);
            SCOPED_TRACE(std::string(storageTitle(into.storage)) + ", stopped after " + std::to_string(answered) + " answers");
            const std::string tag = std::to_string(++n);
            const Place from = makeFolderIn(root(into.source), "src" + tag);
            const Place to = makeFolderIn(root(into.storage), "dst" + tag);
            TransferHandOver handOver;
            handOver.source = into.source;
            handOver.sourceFolder = from.ref;
            handOver.items.push_back(putTreeIn(from, "Shared", newNodes));
            open(handOver);
            browseTo(into.storage, {"dst" + tag});
            // Every request after the first `answered` ones is held: the run stands still there, as
            // one killed at that moment would.
            for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
            emulator->faults().delayNext("", 1, kStoppedRunHeld);
            ASSERT_TRUE(ui().tapButton("Copy Here"));
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();
            ranToTheEnd = !screen->isRunning();

            const std::vector<std::string> told = settleAtNextStart();

            const auto names = namesIn(to);
            ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the copy was left for a later start";
            if (names.empty()) {
                gone = true;
                if (!told.empty()) { EXPECT_NE(told[0].find("what had arrived has been taken away"), std::string::npos) << told[0]; }
            } else {
                whole = true;
                EXPECT_EQ(names, std::vector<std::string>{"Shared"}) << "something was left beside the folder";
                EXPECT_TRUE(holds(to, "Shared", newNodes)) << "a partial folder stands under the name";
                if (!told.empty()) { EXPECT_NE(told[0].find("it now stands under its name"), std::string::npos) << told[0]; }
            }
            if (ranToTheEnd) {
                EXPECT_EQ(names, std::vector<std::string>{"Shared"}) << "a run that ended left no folder";
                EXPECT_TRUE(told.empty()) << "a finished run left work for the start";
            }
            EXPECT_TRUE(holds(from, "Shared", newNodes)) << "a copy touched its source";
            dismissAlerts();
        }
        EXPECT_TRUE(ranToTheEnd) << "the run never ended";
        EXPECT_TRUE(gone && whole) << "the stops did not reach both sides of the arrival";
    }
    // The stopped runs are let go at last, so that nothing of them outlives the test.
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
    dismissAlerts();
}

// A folder replaced (from the device into each cloud, from Dropbox onto the device), the run stopped
// outright before each of its requests in turn, and the program started again: after each, the
// destination holds the whole old tree or the whole new one under the name and nothing beside it, no
// record is left, and the start says which. Once the record said the new tree was complete, the start
// finishes the replace, however far the setting aside of the old one had come (on SkyDrive a rename
// gives the old one a new version, read only after it).
TEST_F(ReplaceSettleTest, AFolderReplaceStoppedAtEachRequestFinishesOnceTheNewTreeWasComplete) {
    struct Into {
        Storage storage;
        Storage source;
    };
    constexpr Into kInto[] = {{Storage::Device, Storage::Dropbox},
                              {Storage::Dropbox, Storage::Device},
                              {Storage::SkyDrive, Storage::Device},
                              {Storage::GoogleDrive, Storage::Device}};
    int n = 0;
    for (const auto& into : kInto) {
        bool oldWon = false;
        bool newWon = false;
        bool ranToTheEnd = false;
        for (int answered = 0; answered < 80 && !ranToTheEnd; ++answered) {
            const TableCell cell(*this);
            SCOPED_TRACE(std::string(storageTitle(into.storage)) + ", stopped after " + std::to_string(answered) + " answers");
            const std::string tag = "r" + std::to_string(++n);
            const Place from = makeFolderIn(root(into.source), "src" + tag);
            const Place to = makeFolderIn(root(into.storage), "dst" + tag);
            putTreeIn(to, "Shared", oldNodes);
            TransferHandOver handOver;
            handOver.source = into.source;
            handOver.sourceFolder = from.ref;
            handOver.items.push_back(putTreeIn(from, "Shared", newNodes));
            open(handOver);
            browseTo(into.storage, {"dst" + tag});
            ASSERT_TRUE(ui().tapButton("Copy Here"));
            // Every request after the first `answered` ones is held: the run stands still there, as
            // one killed at that moment would.
            for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
            emulator->faults().delayNext("", 1, kStoppedRunHeld);
            ASSERT_TRUE(ui().pressAlertButton("YES"));
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();
            ranToTheEnd = !screen->isRunning();
            const auto left = ReplaceJournal::pending();
            const bool completeAtTheStop = !left.empty() && left.front().step == ReplaceRecord::Step::Complete;

            const std::vector<std::string> told = settleAtNextStart();

            ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for a later start";
            EXPECT_EQ(namesIn(to), std::vector<std::string>{"Shared"}) << "something was left beside the folder";
            const bool isNew = holds(to, "Shared", newNodes);
            EXPECT_TRUE(isNew != holds(to, "Shared", oldNodes)) << "neither tree stands whole and alone under the name";
            if (completeAtTheStop) {
                EXPECT_TRUE(isNew) << "a complete new tree was taken away";
                if (!told.empty()) { EXPECT_EQ(told[0].find("before the new one was complete"), std::string::npos) << told[0]; }
            }
            if (isNew) {
                newWon = true;
                if (!told.empty()) { EXPECT_NE(told[0].find("now stands in the old one's place"), std::string::npos) << told[0]; }
            } else {
                oldWon = true;
                if (!told.empty()) { EXPECT_NE(told[0].find("has been put back"), std::string::npos) << told[0]; }
            }
            EXPECT_TRUE(holds(from, "Shared", newNodes)) << "a copy touched its source";
            dismissAlerts();
        }
        EXPECT_TRUE(ranToTheEnd) << "the run never ended";
        EXPECT_TRUE(oldWon && newWon) << "the stops did not reach both sides of the replace";
    }
    // The stopped runs are let go at last, so that nothing of them outlives the test.
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
    dismissAlerts();
}

// A folder moved between two storages and stopped outright while it grew is told at the next start as
// the move it was, its source untouched; a record kept before moves were told apart reads as a copy.
TEST_F(ReplaceSettleTest, AStoppedMoveIsToldAsAMoveAndARecordWithoutItsKindAsACopy) {
    const Place from = makeFolderIn(root(Storage::Device), "src");
    const Place to = makeFolderIn(root(Storage::Dropbox), "dst");
    TransferHandOver handOver;
    handOver.source = Storage::Device;
    handOver.sourceFolder = from.ref;
    handOver.isForMoveOperation = true;
    handOver.items.push_back(putTreeIn(from, "Shared", newNodes));
    open(handOver);
    browseTo(Storage::Dropbox, {"dst"});
    // The folder is made and its first file sent; the run stands still at the next request.
    for (int i = 0; i < 2; ++i) emulator->faults().delayNext("", 1, 0);
    emulator->faults().delayNext("", 1, kStoppedRunHeld);
    ASSERT_TRUE(ui().tapButton("Move Here"));
    env.advanceBy(300);
    env.runUntilIdle();
    emulator->faults().clear();
    ASSERT_TRUE(screen->isRunning()) << "the move was not stopped in the middle";

    std::vector<std::string> told = settleAtNextStart();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Moving \"Shared\" to Dropbox was stopped before it was complete; what had arrived has been taken away.");
    EXPECT_TRUE(namesIn(to).empty());
    EXPECT_TRUE(holds(from, "Shared", newNodes)) << "the stopped move touched its source";
    dismissAlerts();

    const Place older = makeFolderIn(root(Storage::Device), "older");
    const std::string tag = ReplaceJournal::freshTag();
    putTreeIn(older, "Kept.arriving-" + tag, {newNodes[0]});
    ReplaceRecord made = ReplaceRecord::arrival(Storage::Device, older.ref, "Kept");
    made.tag = tag;
    knowArriving(older, made, "Kept.arriving-" + tag);
    const auto& state = *made.arrivingDevice;
    writeFile(ReplaceJournal::folder() / (tag + ".json"),
              R"({"storage":"fromLocalDevice","folder":")" + older.ref + R"(","name":"Kept","hasOld":false,"tag":")" + tag +
                  R"(","style":"scratch","move":false,"step":"building","arrivingDevice":{"kind":1,"device":)" +
                  std::to_string(state.device) + R"(,"inode":)" + std::to_string(state.inode) +
                  R"(,"born":)" + std::to_string(state.bornNanoseconds) + "}}");
    // What it wrote, recorded as it was written.
    WrittenLog::begin(tag, documents() / older.ref / ("Kept.arriving-" + tag));
    recordAsWritten(made, older.ref + "/Kept.arriving-" + tag);
    told = settleAtNextStart();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Copying \"Kept\" to the device was stopped before it was complete; what had arrived has been taken away.");
    EXPECT_TRUE(namesIn(older).empty());
    EXPECT_TRUE(ReplaceJournal::pending().empty());

    // The stopped run is let go at last, so that nothing of it outlives the test.
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
    dismissAlerts();
}

// A folder moved file by file out of each cloud, the run stopped outright before each of its
// requests in turn, and the program started again. Stopped before the folder arrived, it is taken away
// and its source is untouched, as ever; stopped while its source was being removed, the destination
// keeps the whole folder, the start says once that some of it is still in its old place, and removes
// nothing more of it there.
TEST_F(ReplaceSettleTest, AMoveStoppedWhileItsSourceWentIsExplainedOnceAndNothingMoreIsRemoved) {
    struct Trip {
        Storage source;
        Storage destination;
        const char* from;
    };
    // The device's removals answer at once, where no stop can fall: its source is told in a test below.
    constexpr Trip kTrips[] = {{Storage::Dropbox, Storage::Device, "Dropbox"},
                               {Storage::Dropbox, Storage::GoogleDrive, "Dropbox"},
                               {Storage::SkyDrive, Storage::Dropbox, "SkyDrive"},
                               {Storage::GoogleDrive, Storage::SkyDrive, "Google Drive"}};
    int n = 0;
    for (const auto& trip : kTrips) {
        bool stoppedBeforeArrival = false;
        bool stoppedWhileSourceWent = false;
        bool ranToTheEnd = false;
        for (int answered = 0; answered < 80 && !ranToTheEnd; ++answered) {
            const TableCell cell(*this);
            SCOPED_TRACE(std::string(storageTitle(trip.source)) + " to " + std::string(storageTitle(trip.destination)) +
                         ", stopped after " + std::to_string(answered) + " answers");
            const std::string tag = std::to_string(++n);
            const Place from = makeFolderIn(root(trip.source), "src" + tag);
            const Place to = makeFolderIn(root(trip.destination), "dst" + tag);
            TransferHandOver handOver = moveOutOf(from);
            handOver.items.push_back(putTreeIn(from, "Shared", newNodes));
            open(handOver);
            browseTo(trip.destination, {"dst" + tag});
            for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
            emulator->faults().delayNext("", 1, kStoppedRunHeld);
            ASSERT_TRUE(ui().tapButton("Move Here"));
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();
            ranToTheEnd = !screen->isRunning();
            const auto sourceLeft = [&] {
                std::vector<bool> left{folderAt(from, "Shared").has_value(), folderAt(from, "Shared/inner").has_value()};
                for (const auto& node : newNodes) left.push_back(fileAt(from, "Shared/" + node.path) == node.bytes);
                return left;
            };
            std::vector<bool> leftAtTheStop = sourceLeft();
            // An emptied folder of the source that the stopped removal held aside (Dropbox reads it there
            // before it goes) stands in its place again after the start, with what it holds.
            const auto pending = ReplaceJournal::pending();
            for (const auto& record : pending) {
                if (!record.deleting) continue;
                if (record.name == "Shared" && folderAt(from, record.asideName())) leftAtTheStop[0] = true;
                if (record.name == "inner" && folderAt(from, "Shared/" + record.asideName())) leftAtTheStop[1] = true;
            }
            // The folder stood whole under its name and the run stood still: only its source's removal was left.
            const bool arrivedAtTheStop =
                std::all_of(pending.begin(), pending.end(), [](const ReplaceRecord& record) { return record.deleting; });

            const std::vector<std::string> told = settleAtNextStart();

            ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the move was left for a later start";
            EXPECT_TRUE(MovedSourceJournal::pending().empty()) << "the move's source was left for a later start";
            EXPECT_EQ(sourceLeft(), leftAtTheStop) << "the start touched the moved source";
            const bool sourceWhole = holds(from, "Shared", newNodes);
            EXPECT_TRUE(sourceWhole || arrivedAtTheStop) << "the source was touched before the folder arrived";
            if (namesIn(to).empty()) {
                stoppedBeforeArrival = true;
                EXPECT_TRUE(sourceWhole) << "a move that never arrived touched its source";
                if (!told.empty()) { EXPECT_NE(told[0].find("what had arrived has been taken away"), std::string::npos) << told[0]; }
                continue;
            }
            EXPECT_EQ(namesIn(to), std::vector<std::string>{"Shared"}) << "something was left beside the folder";
            EXPECT_TRUE(holds(to, "Shared", newNodes)) << "a partial folder stands under the name";
            if (ranToTheEnd) {
                EXPECT_TRUE(told.empty()) << "a finished run left work for the start";
                EXPECT_FALSE(folderAt(from, "Shared")) << "a finished move kept its source";
            } else if (arrivedAtTheStop) {
                stoppedWhileSourceWent = true;
                ASSERT_EQ(told.size(), 1u) << "a half-emptied source went unexplained";
                // Said as the start finds the old place: a removal stopped on its last answer had taken it all,
                // one stopped once every file had gone left no copy, only emptied folders.
                const bool aFileLeft = std::any_of(newNodes.begin(), newNodes.end(),
                                                   [&](const Node& node) { return fileAt(from, "Shared/" + node.path).has_value(); });
                const std::string left = !folderAt(from, "Shared") ? std::string("nothing of it is left in its old place on ") + trip.from + "."
                                         : aFileLeft ? std::string("some of it is still in its old place on ") + trip.from + ", as a copy."
                                                     : std::string("only its emptied folder is still in its old place on ") + trip.from + ".";
                EXPECT_NE(told[0].find("Moving \"Shared\" to " + placeIn(trip.destination) + " was stopped after it had arrived whole; " + left),
                          std::string::npos)
                    << told[0];
                // Told once: the next start has nothing more to say.
                EXPECT_TRUE(settleAtNextStart().empty());
            }
            dismissAlerts();
        }
        EXPECT_TRUE(ranToTheEnd) << "the run never ended";
        EXPECT_TRUE(stoppedBeforeArrival && stoppedWhileSourceWent) << "the stops did not reach both sides of the arrival";
    }
    // The stopped runs are let go at last, so that nothing of them outlives the test.
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
    dismissAlerts();
}

// A move out of the device stopped while it removed its source, as the record it left says, alongside a
// replace stopped at the same time: the start tells both in its one message, removes nothing of the
// source, and tells the move only once.
TEST_F(ReplaceSettleTest, AMoveOutOfTheDeviceStoppedWhileItsSourceWentIsToldWithTheOthers) {
    const Place from = makeFolderIn(root(Storage::Device), "src");
    const Place drive = makeFolderIn(root(Storage::GoogleDrive), "dst");
    putTreeIn(drive, "Shared", newNodes);
    putTreeIn(from, "Shared", {newNodes[1]});
    MovedSourceRecord moved;
    moved.tag = ReplaceJournal::freshTag();
    moved.name = "Shared";
    moved.from = Storage::Device;
    moved.to = Storage::GoogleDrive;
    moved.source = FileAddress{Storage::Device, from.ref, "Shared", {}, {}};
    ASSERT_TRUE(MovedSourceJournal::record(moved).ok());
    const Place device = makeFolderIn(root(Storage::Device), "dst");
    recordStopped(device, Storage::Device, "Kept", kCases[1]);

    std::vector<std::string> told = settleAtNextStart();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Replacing \"Kept\" on the device was stopped before the new one was complete; the old \"Kept\" has been put back.\n"
                       "Moving \"Shared\" to Google Drive was stopped after it had arrived whole; some of it is still in its old "
                       "place on this device, as a copy.");
    EXPECT_EQ(fileAt(from, "Shared/" + newNodes[1].path), newNodes[1].bytes) << "the start removed what the move left";
    EXPECT_TRUE(holds(drive, "Shared", newNodes));
    EXPECT_TRUE(MovedSourceJournal::pending().empty());
    EXPECT_TRUE(settleAtNextStart().empty()) << "the move was told again";
}

// A move's item stopped on its way into place, as the record it left says: where the start puts the
// new item in place (or finds it there already), it says too that the source, removed only after
// that, is still in its old place, as it finds it there; where the new item is taken away, or came by
// a service's own move that took its source with it, it says nothing of it. A record kept before the
// source's place was kept says only that it may be there (without naming the storage when that was
// not kept either), and so does a moved source's record kept before files were told apart or the
// sending was kept.
TEST_F(ReplaceSettleTest, AMoveWhoseItemTheStartPutsInPlaceSaysItsSourceIsStillInItsOldPlace) {
    struct Move {
        const char* what;
        bool hasOld;
        Case stop;
        std::optional<Storage> movedFrom;
        const char* told;
    };
    const Move kMoves[] = {
        {"stopped once the tree was whole", false, {"", Scratch, Complete, false, Old::UnderName, New::WholeArriving, true, true},
         Storage::Dropbox,
         "Moving \"Shared\" to the device was stopped after it was complete; it now stands under its name. The moved \"Shared\" "
         "is still in its old place on Dropbox too, as a copy."},
        {"stopped once the tree took its name", false, {"", Scratch, Complete, false, Old::UnderName, New::UnderName, true, false},
         Storage::GoogleDrive,
         "Moving \"Shared\" to the device was stopped after it was complete; it now stands under its name. The moved \"Shared\" "
         "is still in its old place on Google Drive too, as a copy."},
        {"stopped while the tree grew", false, {"", Scratch, Building, false, Old::UnderName, New::PartialArriving, false, true},
         Storage::Dropbox, "Moving \"Shared\" to the device was stopped before it was complete; what had arrived has been taken away."},
        {"replacing, stopped once the new one took the name", true, kCases[4], Storage::Device,
         "Replacing \"Shared\" on the device was stopped after the new one was complete; it now stands in the old one's place. "
         "The moved \"Shared\" is still in its old place on this device too, as a copy."},
        {"replacing, a record kept before the source was named", true, kCases[3], std::nullopt,
         "Replacing \"Shared\" on the device was stopped after the new one was complete; it now stands in the old one's place. "
         "The moved \"Shared\" may still be in its old place too, as a copy."},
        {"a service's own move took its source", true, kCases[9], Storage::Device,
         "Replacing \"Shared\" on the device was stopped after the new one was complete; it now stands in the old one's place."},
    };
    int n = 0;
    for (const auto& m : kMoves) {
        SCOPED_TRACE(m.what);
        const Place to = makeFolderIn(root(Storage::Device), "moved" + std::to_string(++n));
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, to.ref, "Shared");
        record.tag = ReplaceJournal::freshTag();
        record.style = m.stop.style;
        record.step = m.stop.step;
        record.move = m.stop.move;
        record.byMove = true;
        record.movedFrom = m.movedFrom;
        if (m.movedFrom) {
            // The source, not yet removed, where the record says it is.
            const Place from = makeFolderIn(root(*m.movedFrom), "from" + std::to_string(n));
            putTreeIn(from, "Shared", {newNodes[0]});
            record.movedSource = FileAddress{*m.movedFrom, from.ref, "Shared", {}, {}};
        }
        if (m.hasOld) {
            layOut(to, record, m.stop);
        } else if (m.stop.fresh == New::UnderName) {
            putTreeIn(to, record.name, newNodes);
            knowArriving(to, record, record.name);
        } else {
            putTreeIn(to, record.arrivingName(), m.stop.fresh == New::WholeArriving ? newNodes : std::vector<Node>{newNodes[0]});
            knowArriving(to, record, record.arrivingName());
        }
        ASSERT_TRUE(ReplaceJournal::record(record).ok());
        if (m.stop.fresh != New::Nowhere && !m.stop.move)
            recordWritten(record, to, m.stop.fresh == New::UnderName ? record.name : record.arrivingName());

        const std::vector<std::string> told = settleAtNextStart();

        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], m.told);
        EXPECT_TRUE(ReplaceJournal::pending().empty());
    }

    const std::string tag = ReplaceJournal::freshTag();
    std::filesystem::create_directories(MovedSourceJournal::folder());
    writeFile(MovedSourceJournal::folder() / (tag + ".json"), R"({"tag":")" + tag + R"(","name":"Kept","from":")" +
                                                                  std::string(modeText(Storage::Dropbox)) + R"(","to":")" +
                                                                  std::string(modeText(Storage::SkyDrive)) + R"("})");
    const std::vector<std::string> told = settleAtNextStart();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Moving \"Kept\" to SkyDrive was stopped after it had arrived whole; some of it may still be in its old place on "
                       "Dropbox, as a copy.");
    EXPECT_TRUE(MovedSourceJournal::pending().empty());
}

// An old folder the next start keeps beside the name, on each storage: another item took the name
// while the old one stood aside, or the old one holds what another device saved in it after the
// listing. It leaves its scratch name for a free name of its own beside the name ("Shared (old)", or
// "Shared (old 2)" where that is held), holding what it held, and the message names that name and
// never the scratch name. Where the service refuses that rename, the message says why; the item and
// its record stay for the start after, which names it. One stopped right after that rename is found
// under its name and told.
TEST_F(ReplaceSettleTest, AnOldFolderKeptBesideTheNameTakesAFreeNameOfItsOwnThatThePersonIsTold) {
    struct Kept {
        const char* what;
        bool savedInto;
        bool oldNameHeld;
        bool renameRefused;
        bool stoppedOnceNamed = false;
    };
    constexpr Kept kKept[] = {
        {"another item took the name", false, false, false},
        {"another item took the name, and \"Shared (old)\" is held", false, true, false},
        {"the old folder holds what was saved in it after the listing", true, false, false},
        {"the old folder holds what was saved in it, and \"Shared (old)\" is held", true, true, false},
        {"the service refuses the rename, and the start after names it", false, false, true},
        {"stopped right after the old folder took its own name", false, false, false, true},
    };
    int n = 0;
    for (Storage storage : kEachStorage) {
        for (const auto& c : kKept) {
            // The device refuses no rename of a folder its own program made.
            if (c.renameRefused && storage == Storage::Device) continue;
            const TableCell cell(*this);
            SCOPED_TRACE(std::string(storageTitle(storage)) + ": " + c.what);
            const Place to = makeFolderIn(root(storage), "kept" + std::to_string(++n));
            putFileIn(to, "beside.txt", "not the replace's");
            // Finished, with the new tree under the name; or stopped with the old one aside and nothing in yet.
            ReplaceRecord record = recordStopped(to, storage, "Shared", c.savedInto ? kCases[4] : kCases[6]);
            env.advanceBy(1);
            if (c.savedInto) {
                const auto aside = folderAt(to, record.asideName());
                ASSERT_TRUE(aside);
                putFileIn(*aside, "theirs.txt", "saved meanwhile");
            } else {
                putFileIn(to, "Shared", "came in at the name");
            }
            if (c.oldNameHeld) putFileIn(to, "Shared (old)", "held already");
            const std::string keptAs = c.oldNameHeld ? "Shared (old 2)" : "Shared (old)";
            if (c.stoppedOnceNamed) {
                record.keptAs = keptAs;
                ASSERT_TRUE(ReplaceJournal::record(record).ok());
                bool renamed = false;
                StorageRequests::create()->rename(listedNow({storage, to.ref}, record.asideName()), keptAs,
                                                  [&](platform::foundation::Result<std::string> done) { renamed = done.ok(); });
                env.runUntilIdle();
                ASSERT_TRUE(renamed);
            }
            if (c.renameRefused) {
                emulator->faults().failNext(storage == Storage::Dropbox ? "files/move_v2" : record.old->id, 20, 403);
                const std::vector<std::string> told = settleAtNextStart();
                emulator->faults().clear();
                ASSERT_EQ(told.size(), 1u);
                EXPECT_NE(told[0].find("so the old one was kept beside it, but could not be given a name of its own ("),
                          std::string::npos) << told[0];
                EXPECT_EQ(told[0].find(".replacing-"), std::string::npos) << told[0];
                EXPECT_EQ(ReplaceJournal::pending().size(), 1u) << "the record of the item under its scratch name went";
                EXPECT_EQ(namesIn(to), (std::vector<std::string>{"Shared", record.asideName(), "beside.txt"}));
            }

            const std::vector<std::string> told = settleAtNextStart();

            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(" as \"" + keptAs + "\"."), std::string::npos) << told[0];
            EXPECT_EQ(told[0].find(".replacing-"), std::string::npos) << told[0];
            std::vector<std::string> names{"Shared", keptAs, "beside.txt"};
            if (c.oldNameHeld) names.push_back("Shared (old)");
            std::sort(names.begin(), names.end());
            EXPECT_EQ(namesIn(to), names);
            if (c.savedInto) {
                EXPECT_TRUE(holds(to, "Shared", newNodes));
                EXPECT_EQ(fileAt(to, keptAs + "/theirs.txt"), "saved meanwhile");
            } else {
                EXPECT_EQ(fileAt(to, "Shared"), "came in at the name");
                EXPECT_TRUE(holds(to, keptAs, oldNodes));
            }
            if (c.oldNameHeld) { EXPECT_EQ(fileAt(to, "Shared (old)"), "held already"); }
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was kept";
        }
    }
}

// Google Drive lets two items share a title: a finish stopped once the old folder had its own name
// back on its way to the trash leaves it beside the new one under the same title. The start finds it
// by its recorded identity; one holding what another device saved in it after the listing takes a
// free name of its own, which the person is told; with nothing saved (the control) it goes to the trash.
TEST_F(ReplaceSettleTest, AnOldFolderStoppedBesideTheNewOneUnderItsTitleIsFoundByItsIdentityAndNamed) {
    int n = 0;
    for (const bool savedInto : {false, true}) {
        SCOPED_TRACE(savedInto ? "a file saved into the old folder after the listing" : "nothing saved");
        const Place to = makeFolderIn(root(Storage::GoogleDrive), "beside" + std::to_string(++n));
        putFileIn(to, "beside.txt", "not the replace's");
        ReplaceRecord record = recordStopped(to, Storage::GoogleDrive, "Shared", kCases[4]);
        env.advanceBy(1);
        const auto aside = folderAt(to, record.asideName());
        ASSERT_TRUE(aside);
        if (savedInto) putFileIn(*aside, "theirs.txt", "saved meanwhile");
        bool renamed = false;
        StorageRequests::create()->rename(listedNow({Storage::GoogleDrive, to.ref}, record.asideName()), "Shared",
                                          [&](platform::foundation::Result<std::string> done) { renamed = done.ok(); });
        env.runUntilIdle();
        ASSERT_TRUE(renamed);

        const std::vector<std::string> told = settleAtNextStart();

        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was kept";
        EXPECT_TRUE(holds(to, "Shared", newNodes)) << "the new folder does not stand under the name";
        if (!savedInto) {
            EXPECT_EQ(namesIn(to), (std::vector<std::string>{"Shared", "beside.txt"}));
            continue;
        }
        EXPECT_EQ(namesIn(to), (std::vector<std::string>{"Shared", "Shared (old)", "beside.txt"}));
        EXPECT_EQ(fileAt(to, "Shared (old)/theirs.txt"), "saved meanwhile");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("so it was kept as \"Shared (old)\"."), std::string::npos) << told[0];
    }
}

// A folder that can't be reached now keeps its record, and nothing is touched.
// A file whose copy a stop cut off before the service answered is the copy's only while it holds what
// was sent, the device file's content: then it goes with the rest at the next start; another device's
// file at that place stays, with the folder under its name, and the start names it.
TEST_F(ReplaceSettleTest, AFileCutOffOnItsWayGoesOnlyWhileItHoldsWhatWasSent) {
    int n = 0;
    for (Storage storage : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        for (const bool sent : {true, false}) {
            SCOPED_TRACE(std::string(storageTitle(storage)) + (sent ? ": what was sent" : ": another device's file"));
            const Place from = makeFolderIn(root(Storage::Device), "cutFrom" + std::to_string(++n));
            putFileIn(from, "new.txt", "the new tree");
            const Place to = makeFolderIn(root(storage), "cut" + std::to_string(n));
            ReplaceRecord record = ReplaceRecord::arrival(storage, to.ref, "Shared");
            record.tag = ReplaceJournal::freshTag();
            record.step = Building;
            putTreeIn(to, record.arrivingName(), {{"new.txt", sent ? "the new tree" : "another device's"}});
            knowArriving(to, record, record.arrivingName());
            ASSERT_TRUE(ReplaceJournal::record(record).ok());
            // The folder made, and the file on its way when the program was stopped.
            const ListedItem made = listedNow({storage, to.ref}, record.arrivingName());
            ASSERT_TRUE(WrittenLog::wroteInCloud(record.tag, "", true, made.id, "").ok());
            ASSERT_TRUE(WrittenLog::willSendInCloud(record.tag, "new.txt", FileAddress{Storage::Device, from.ref, "new.txt", {}, {}}).ok());

            const std::vector<std::string> told = settleAtNextStart();

            ASSERT_EQ(told.size(), 1u);
            const std::string stopped =
                "Copying \"Shared\" to " + placeIn(storage) + " was stopped before it was complete; what had arrived has been taken away.";
            if (sent) {
                EXPECT_TRUE(namesIn(to).empty());
                EXPECT_EQ(told[0], stopped);
            } else {
                EXPECT_EQ(namesIn(to), std::vector<std::string>{"Shared"});
                EXPECT_EQ(fileAt(to, "Shared/new.txt"), "another device's");
                EXPECT_EQ(told[0], stopped + " \"Shared\" holds what could not be told apart from what was being copied when "
                                             "the copy was stopped, which stays there (\"Shared/new.txt\").");
            }
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was kept";
        }
    }
}

TEST_F(ReplaceSettleTest, AFolderOutOfReachKeepsItsRecordForTheNextStart) {
    const Place to = makeFolderIn(root(Storage::Dropbox), "dst");
    const ReplaceRecord record = recordStopped(to, Storage::Dropbox, "Shared", kCases[1]);
    emulator->faults().failNext("files/list_folder", 50, 500);
    const auto outcome = settle(record, ReplaceSettle::Way::PutBack);
    emulator->faults().clear();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->settled);
    EXPECT_FALSE(outcome->notes.empty());
    EXPECT_EQ(ReplaceJournal::pending().size(), 1u);
    EXPECT_EQ(namesIn(to), (std::vector<std::string>{"Shared", record.arrivingName()}));
}

// At a start, every replace left is settled and the person is told once, in one message, of each
// one that was put back or finished.
TEST_F(ReplaceSettleTest, TheStartTellsOnceWhatItDidToEachReplace) {
    const Place device = makeFolderIn(root(Storage::Device), "dst");
    const Place drive = makeFolderIn(root(Storage::GoogleDrive), "dst");
    recordStopped(device, Storage::Device, "Shared", kCases[1]);
    recordStopped(drive, Storage::GoogleDrive, "Photos", kCases[2]);

    std::vector<std::string> told;
    InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
    env.runUntilIdle();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"Shared\" has been put back"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Replacing \"Photos\" on Google Drive was stopped after the new one was complete"), std::string::npos) << told[0];
    EXPECT_TRUE(ReplaceJournal::pending().empty());

    // Nothing left: nothing to say at the next start.
    InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
    env.runUntilIdle();
    EXPECT_EQ(told.size(), 1u);
}

// A replace that can't be put right at this start keeps its record and is explained, with the
// others' outcomes in the same one message; it is settled at a start that reaches its folder.
TEST_F(ReplaceSettleTest, TheStartExplainsAReplaceItCannotPutRightYet) {
    const Place device = makeFolderIn(root(Storage::Device), "dst");
    const Place dropbox = makeFolderIn(root(Storage::Dropbox), "dst");
    recordStopped(device, Storage::Device, "Shared", kCases[1]);
    const ReplaceRecord outOfReach = recordStopped(dropbox, Storage::Dropbox, "Kept", kCases[1]);

    std::vector<std::string> told;
    emulator->faults().failNext("files/list_folder", 50, 500);
    InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
    // Past any retry's wait.
    env.advanceBy(300);
    env.runUntilIdle();
    emulator->faults().clear();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"Shared\" has been put back"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Replacing \"Kept\" on Dropbox was stopped and can't be put right now ("), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("). It will be tried again at the next start."), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find(".)"), std::string::npos) << told[0];
    EXPECT_EQ(ReplaceJournal::pending().size(), 1u);
    EXPECT_EQ(namesIn(dropbox), (std::vector<std::string>{"Kept", outOfReach.arrivingName()})) << "touched while out of reach";

    // The start that reaches it puts it right and says so.
    InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
    env.runUntilIdle();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1], "Replacing \"Kept\" on Dropbox was stopped before the new one was complete; the old \"Kept\" has been put back.");
    EXPECT_TRUE(ReplaceJournal::pending().empty());
}

}  // namespace
}  // namespace velt::testing
