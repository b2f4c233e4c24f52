#include <gtest/gtest.h>

#include <optional>

#include "FolderCopyScreenFixture.h"
#include "state/ReplaceJournal.h"
#include "transfer/InterruptedReplaces.h"
#include "transfer/ReplaceSettle.h"

namespace velt::testing {
namespace {

constexpr Storage kEachStorage[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive};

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
    // Lays out what the stop left; the record gives the names.
    void layOut(const Place& to, ReplaceRecord& record, const Case& c) {
        const auto old = putTreeIn(to, c.old == Old::Aside ? record.asideName() : record.name, oldNodes);
        if (record.storage == Storage::SkyDrive || record.storage == Storage::GoogleDrive) record.oldId = old.identifier;
        switch (c.fresh) {
            case New::Nowhere: break;
            case New::PartialArriving: putTreeIn(to, record.arrivingName(), {newNodes[0]}); break;
            case New::WholeArriving: putTreeIn(to, record.arrivingName(), newNodes); break;
            case New::UnderName: putTreeIn(to, record.name, newNodes); break;
        }
    }
    // A replace of `name` in `to` stopped as `c` says, laid out and recorded as the stop left it.
    ReplaceRecord recordStopped(const Place& to, Storage storage, const std::string& name, const Case& c) {
        ReplaceRecord record;
        record.storage = storage;
        record.folder = to.ref;
        record.name = name;
        record.tag = ReplaceJournal::freshTag();
        record.style = c.style;
        record.step = c.step;
        record.move = c.move;
        layOut(to, record, c);
        EXPECT_TRUE(ReplaceJournal::record(record).ok());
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

// A folder that can't be reached now keeps its record, and nothing is touched.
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
