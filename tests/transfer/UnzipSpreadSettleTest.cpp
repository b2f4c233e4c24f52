#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "FolderCopyScreenFixture.h"
#include "platform/foundation/DeviceItemState.h"
#include "state/ReplaceJournal.h"
#include "support/BirthTimes.h"
#include "support/FilesBelow.h"
#include "transfer/UnzipPlacement.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using Tree = std::map<std::string, std::string>;

// How far an unzip of "Arc.zip" (a.txt, sub/b.txt, c.txt) into the folder "Mid", which held the
// person's "a.txt" as listed when the archive was tapped, had come when it was stopped outright.
enum class StoppedAt {
    Growing,                  // its tree half written in the scratch folder
    GrowingTheirsInside,      // the same, and another device saved "late.txt" into the scratch folder
    GrowingOneSavedOver,      // the same, and another device saved over the unzip's "a.txt" there
    WholeNoneMoved,           // whole, recorded so, nothing moved yet
    WholeOldSetAside,         // the person's "a.txt" stepped aside, the new one not yet in its place
    WholeOneMoved,            // the new "a.txt" in its place
    WholeAllMoved,            // every item in place, the old "a.txt" and the scratch folder still there
    WholeAsideChanged,        // the same, and the person's "a.txt" was saved over under its scratch name
    WholeNameTakenMeanwhile,  // "a.txt" in place, and someone else's "c.txt" came in
    WholeFolderInTheWay,      // "a.txt" in place, and someone made a folder "c.txt"
    TakingBack,               // a finish turned back: "a.txt" and "sub" in place, the old "a.txt" aside
    TakingBackTheirsInside,   // the same, and the person saved "mine.txt" into the unzip's "sub"
    TakingBackAsideChanged,   // the same, and the person's "a.txt" was saved over under its scratch name
};

struct StopCase {
    StoppedAt at;
    const char* name;
    Tree after;  // what "Mid" holds once the next start settled it
    std::string told;
};

const char* const kFinished = "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \"Mid\".";
const char* const kTakenBack = "Unzipping \"Arc.zip\" was stopped before it was complete; what had arrived has been taken away.";
const char* const kTakingBack =
    "Unzipping \"Arc.zip\" was stopped after it was complete, while it was being taken back; nothing of it stands in \"Mid\" now.";
// The time the archive gives its entries, which the extraction stamps each file with.
constexpr std::int64_t kEntryTime = 1'600'000'000;
const Tree kWhole{{"Arc.zip", "the archive"}, {"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}};
const Tree kNone{{"Arc.zip", "the archive"}, {"a.txt", "the person's a"}};

Tree with(Tree tree, const Tree& more) {
    for (const auto& [path, bytes] : more) tree[path] = bytes;
    return tree;
}

const StopCase kStops[] = {
    {StoppedAt::Growing, "growing", kNone, kTakenBack},
    {StoppedAt::GrowingTheirsInside, "growing, theirs inside", with(kNone, {{"late.txt", "theirs"}}),
     "Unzipping \"Arc.zip\" was stopped before it was complete; what had arrived has been taken away. What was saved or "
     "changed there since was left as it is: \"late.txt\"."},
    {StoppedAt::GrowingOneSavedOver, "growing, one saved over", with(kNone, {{"a (old).txt", "theirs"}}),
     "Unzipping \"Arc.zip\" was stopped before it was complete; what had arrived has been taken away. What was saved or "
     "changed there since was left as it is: \"a (old).txt\"."},
    {StoppedAt::WholeNoneMoved, "whole, none moved", kWhole, kFinished},
    {StoppedAt::WholeOldSetAside, "whole, the old a.txt aside", kWhole, kFinished},
    {StoppedAt::WholeOneMoved, "whole, one moved", kWhole, kFinished},
    {StoppedAt::WholeAllMoved, "whole, all moved", kWhole, kFinished},
    {StoppedAt::WholeAsideChanged, "whole, the old a.txt changed aside", with(kWhole, {{"a (old).txt", "the person's a, changed"}}),
     "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \"Mid\". \"a.txt\" was saved or "
     "changed since the folder was listed, so it was kept beside the new one as \"a (old).txt\"."},
    {StoppedAt::WholeNameTakenMeanwhile, "whole, a name taken meanwhile", with(kWhole, {{"c (old).txt", "someone else's"}}),
     "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \"Mid\". \"c.txt\" was saved or "
     "changed since the folder was listed, so it was kept beside the new one as \"c (old).txt\"."},
    {StoppedAt::WholeFolderInTheWay, "whole, a folder in the way", with(kNone, {{"c.txt/x.txt", "someone else's"}}),
     "Unzipping \"Arc.zip\" was stopped after it was complete, but a folder \"c.txt\" stands where the archive has a file; "
     "what had arrived has been taken away."},
    {StoppedAt::TakingBack, "taking back", kNone, kTakingBack},
    {StoppedAt::TakingBackTheirsInside, "taking back, theirs inside", with(kNone, {{"sub/mine.txt", "mine"}}),
     std::string(kTakingBack) + " What was saved or changed there since was left as it is: \"sub/mine.txt\"."},
    {StoppedAt::TakingBackAsideChanged, "taking back, the old a.txt changed aside", with(kNone, {{"a.txt", "the person's a, changed"}}),
     kTakingBack},
};

class UnzipSpreadSettleTest : public FolderCopyScreenFixture, public ::testing::WithParamInterface<BirthTimes> {
protected:
    BirthTimesAs birthTimes{GetParam()};
};

// An unzip into a folder that stands, stopped at each of its steps: the next start leaves the whole
// tree in place, the person's old "a.txt" replaced, or none of it with the old "a.txt" back, and never
// removes what someone else saved there meanwhile (into the unzip's folders, its scratch folder, or
// over the person's file set aside), which is named where it stands; nothing of the unzip is left
// beside it, no record, and the start says which, on a file system with and without birth times.
TEST_P(UnzipSpreadSettleTest, TheNextStartLeavesTheWholeTreeOrNoneAndSaysWhich) {
    const std::vector<std::pair<std::string, std::string>> tree{{"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}};
    for (const StopCase& stop : kStops) {
        SCOPED_TRACE(stop.name);
        const fs::path mid = documents() / "Mid";
        fs::remove_all(mid);
        fs::create_directories(mid);
        writeFile(mid / "Arc.zip", "the archive");
        writeFile(mid / "a.txt", "the person's a");
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, "Mid", "Arc.zip");
        record.tag = ReplaceJournal::freshTag();
        record.unzippedFrom = "Arc.zip";
        record.spreads = true;
        record.unzipSeen.push_back({"a.txt", *DeviceItemState::of(mid / "a.txt")});
        const fs::path scratch = mid / record.arrivingName();
        fs::create_directory(scratch);
        // Known while still empty, as the unzip knows it.
        record.arrivingDevice = DeviceItemState::of(scratch);
        // Planned before the extraction, which writes each file whole and stamps it with its entry's time.
        for (const auto& [path, bytes] : tree) record.unzipPlannedFiles.push_back({path, bytes.size(), kEntryTime});
        record.unzipPlannedFolders.push_back("sub");
        const bool growing = stop.at == StoppedAt::Growing || stop.at == StoppedAt::GrowingTheirsInside ||
                             stop.at == StoppedAt::GrowingOneSavedOver;
        const auto written = growing ? 2u : tree.size();
        for (std::size_t i = 0; i < written; ++i) {
            fs::create_directories((scratch / tree[i].first).parent_path());
            writeFile(scratch / tree[i].first, tree[i].second);
            fs::last_write_time(scratch / tree[i].first, fs::file_time_type::clock::from_sys(
                                                                std::chrono::system_clock::from_time_t(kEntryTime)));
        }
        if (!growing) {
            for (const char* item : {"a.txt", "sub", "sub/b.txt", "c.txt"})
                record.unzipWritten.push_back({item, *DeviceItemState::of(scratch / item)});
            const bool undoing = stop.at == StoppedAt::TakingBack || stop.at == StoppedAt::TakingBackTheirsInside ||
                                 stop.at == StoppedAt::TakingBackAsideChanged;
            record.step = undoing ? ReplaceRecord::Step::Undoing : ReplaceRecord::Step::Complete;
        }
        const auto setAside = [&] { fs::rename(mid / "a.txt", mid / record.asideNameOf(0)); };
        const auto moveToItsName = [&](const char* top) { fs::rename(scratch / top, mid / top); };
        switch (stop.at) {
            case StoppedAt::Growing:
            case StoppedAt::WholeNoneMoved: break;
            case StoppedAt::GrowingTheirsInside: writeFile(scratch / "late.txt", "theirs"); break;
            case StoppedAt::GrowingOneSavedOver: writeFile(scratch / "a.txt", "theirs"); break;
            case StoppedAt::WholeOldSetAside: setAside(); break;
            case StoppedAt::WholeOneMoved:
                setAside();
                moveToItsName("a.txt");
                break;
            case StoppedAt::WholeAllMoved:
            case StoppedAt::WholeAsideChanged:
                setAside();
                for (const char* top : {"a.txt", "sub", "c.txt"}) moveToItsName(top);
                if (stop.at == StoppedAt::WholeAsideChanged) writeFile(mid / record.asideNameOf(0), "the person's a, changed");
                break;
            case StoppedAt::WholeNameTakenMeanwhile:
                setAside();
                moveToItsName("a.txt");
                writeFile(mid / "c.txt", "someone else's");
                break;
            case StoppedAt::WholeFolderInTheWay:
                setAside();
                moveToItsName("a.txt");
                fs::create_directory(mid / "c.txt");
                writeFile(mid / "c.txt" / "x.txt", "someone else's");
                break;
            case StoppedAt::TakingBack:
            case StoppedAt::TakingBackTheirsInside:
            case StoppedAt::TakingBackAsideChanged:
                setAside();
                moveToItsName("a.txt");
                moveToItsName("sub");
                if (stop.at == StoppedAt::TakingBackTheirsInside) writeFile(mid / "sub" / "mine.txt", "mine");
                if (stop.at == StoppedAt::TakingBackAsideChanged) writeFile(mid / record.asideNameOf(0), "the person's a, changed");
                break;
        }
        ASSERT_TRUE(ReplaceJournal::record(record).ok());

        const auto told = settleAtNextStart();

        EXPECT_EQ(told, std::vector<std::string>{stop.told});
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was left";
        EXPECT_EQ(filesBelow(mid), stop.after);
        for (const auto& entry : fs::recursive_directory_iterator(mid)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".arriving-") == std::string::npos && name.find(".replacing-") == std::string::npos) << name;
        }
        if (stop.at == StoppedAt::TakingBack || growing) {
            EXPECT_FALSE(fs::exists(mid / "sub")) << "an empty folder of the unzip's was left";
        }
    }
}

// A Cancel reaches the placement of a whole tree before each item it places: with none, one or every
// item in place, the folder is left as it was, the person's "a.txt" back under its name, and nothing of
// the unzip beside it, no record.
TEST_P(UnzipSpreadSettleTest, ACancelWhileTheTreeIsPlacedTakesItBackWhole) {
    const std::vector<std::pair<std::string, std::string>> tree{{"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}};
    for (const std::size_t placed : {0u, 1u, 3u}) {
        SCOPED_TRACE(std::to_string(placed) + " of 3 in place");
        const fs::path mid = documents() / "Mid";
        fs::remove_all(mid);
        fs::create_directories(mid);
        writeFile(mid / "Arc.zip", "the archive");
        writeFile(mid / "a.txt", "the person's a");
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, "Mid", "Arc.zip");
        record.tag = ReplaceJournal::freshTag();
        record.unzippedFrom = "Arc.zip";
        record.spreads = true;
        record.unzipSeen.push_back({"a.txt", *DeviceItemState::of(mid / "a.txt")});
        const fs::path scratch = mid / record.arrivingName();
        fs::create_directory(scratch);
        record.arrivingDevice = DeviceItemState::of(scratch);
        for (const auto& [path, bytes] : tree) {
            fs::create_directories((scratch / path).parent_path());
            writeFile(scratch / path, bytes);
        }
        for (const char* item : {"a.txt", "sub", "sub/b.txt", "c.txt"}) record.unzipWritten.push_back({item, *DeviceItemState::of(scratch / item)});
        record.step = ReplaceRecord::Step::Complete;
        ASSERT_TRUE(ReplaceJournal::record(record).ok());
        if (placed > 0) fs::rename(mid / "a.txt", mid / record.asideNameOf(0));
        const std::vector<std::string> tops{"a.txt", "sub", "c.txt"};
        for (std::size_t top = 0; top < placed; ++top) fs::rename(scratch / tops[top], mid / tops[top]);
        const std::atomic<bool> cancel{true};

        const auto outcome = unzip_placement::settle(record, unzip_placement::Way::Finish, &cancel);

        EXPECT_TRUE(outcome.settled);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_EQ(filesBelow(mid), kNone);
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was left";
    }
}

INSTANTIATE_TEST_SUITE_P(EachFileSystem, UnzipSpreadSettleTest, ::testing::Values(BirthTimes::Shown, BirthTimes::Hidden),
                         [](const ::testing::TestParamInfo<BirthTimes>& info) { return birthTimesName(info.param); });

}  // namespace
}  // namespace velt::testing
