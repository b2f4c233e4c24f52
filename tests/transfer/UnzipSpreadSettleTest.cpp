#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "FolderCopyScreenFixture.h"
#include "platform/foundation/DeviceItemState.h"
#include "state/ReplaceJournal.h"
#include "support/BirthTimes.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;

// How far an unzip into the folder "Mid" had come when it was stopped outright.
enum class StoppedAt {
    Growing,              // its tree half written in the scratch folder
    WholeNoneMoved,       // whole, recorded so, no item yet under its name
    WholeOneMoved,        // "a.txt" under its name, the rest still in the scratch folder
    WholeAllMoved,        // every item under its name, the scratch folder still there
    WholeNameTakenMeanwhile,  // "a.txt" under its name, and someone else's "c.txt" came in
    TakingBack,           // a name found taken in the run: "a.txt" and "sub" under their names again
};

struct StopCase {
    StoppedAt at;
    const char* name;
    bool whole;  // the tree stands whole after the start; else none of it
    const char* told;
};

const StopCase kStops[] = {
    {StoppedAt::Growing, "growing", false,
     "Unzipping \"Arc.zip\" was stopped before it was complete; what had arrived has been taken away."},
    {StoppedAt::WholeNoneMoved, "whole, none moved", true,
     "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \"Mid\"."},
    {StoppedAt::WholeOneMoved, "whole, one moved", true,
     "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \"Mid\"."},
    {StoppedAt::WholeAllMoved, "whole, all moved", true,
     "Unzipping \"Arc.zip\" was stopped after it was complete; what it holds now stands in \"Mid\"."},
    {StoppedAt::WholeNameTakenMeanwhile, "whole, a name taken meanwhile", false,
     "Unzipping \"Arc.zip\" was stopped after it was complete, but an item named \"c.txt\" came in meanwhile; that item "
     "was left as it is and what was unzipped taken away."},
    {StoppedAt::TakingBack, "taking back", false,
     "Unzipping \"Arc.zip\" was stopped before it was complete; what had arrived has been taken away."},
};

class UnzipSpreadSettleTest : public FolderCopyScreenFixture, public ::testing::WithParamInterface<BirthTimes> {
protected:
    BirthTimesAs birthTimes{GetParam()};
};

// An unzip into a folder that stands, stopped at each of its steps: the next start leaves every item
// of the archive's top under its name, or none of them and the other's item that came in meanwhile as
// it is, nothing of the unzip beside them and no record, and says which, on a file system with and
// without birth times.
TEST_P(UnzipSpreadSettleTest, TheNextStartLeavesTheWholeTreeOrNoneAndSaysWhich) {
    const std::vector<std::pair<std::string, std::string>> tree{{"a.txt", "a"}, {"sub/b.txt", "b"}, {"c.txt", "c"}};
    for (const StopCase& stop : kStops) {
        SCOPED_TRACE(stop.name);
        const fs::path mid = documents() / "Mid";
        fs::remove_all(mid);
        fs::create_directories(mid);
        writeFile(mid / "Arc.zip", "the archive");
        ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, "Mid", "Arc.zip");
        record.tag = ReplaceJournal::freshTag();
        record.unzippedFrom = "Arc.zip";
        record.spreads = true;
        const fs::path scratch = mid / record.arrivingName();
        fs::create_directory(scratch);
        // Known while still empty, as the unzip knows it.
        record.arrivingDevice = DeviceItemState::of(scratch);
        const auto written = stop.at == StoppedAt::Growing ? 2u : tree.size();
        for (std::size_t i = 0; i < written; ++i) {
            fs::create_directories((scratch / tree[i].first).parent_path());
            writeFile(scratch / tree[i].first, tree[i].second);
        }
        if (stop.at != StoppedAt::Growing) {
            for (const char* top : {"a.txt", "sub", "c.txt"}) record.unzipWritten.push_back({top, *DeviceItemState::of(scratch / top)});
            record.step = stop.at == StoppedAt::TakingBack ? ReplaceRecord::Step::Undoing : ReplaceRecord::Step::Complete;
        }
        const auto moveToItsName = [&](const char* top) { fs::rename(scratch / top, mid / top); };
        switch (stop.at) {
            case StoppedAt::Growing:
            case StoppedAt::WholeNoneMoved: break;
            case StoppedAt::WholeOneMoved: moveToItsName("a.txt"); break;
            case StoppedAt::WholeAllMoved:
                for (const char* top : {"a.txt", "sub", "c.txt"}) moveToItsName(top);
                break;
            case StoppedAt::WholeNameTakenMeanwhile:
                moveToItsName("a.txt");
                writeFile(mid / "c.txt", "someone else's");
                break;
            case StoppedAt::TakingBack:
                moveToItsName("a.txt");
                moveToItsName("sub");
                break;
        }
        ASSERT_TRUE(ReplaceJournal::record(record).ok());

        const auto told = settleAtNextStart();

        EXPECT_EQ(told, std::vector<std::string>{stop.told});
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was left";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(mid)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (stop.whole) {
            EXPECT_EQ(names, (std::vector<std::string>{"Arc.zip", "a.txt", "c.txt", "sub"}));
            for (const auto& [path, bytes] : tree) EXPECT_EQ(readFile(mid / path), bytes) << path;
        } else if (stop.at == StoppedAt::WholeNameTakenMeanwhile) {
            EXPECT_EQ(names, (std::vector<std::string>{"Arc.zip", "c.txt"}));
            EXPECT_EQ(readFile(mid / "c.txt"), "someone else's");
        } else {
            EXPECT_EQ(names, std::vector<std::string>{"Arc.zip"});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachFileSystem, UnzipSpreadSettleTest, ::testing::Values(BirthTimes::Shown, BirthTimes::Hidden),
                         [](const ::testing::TestParamInfo<BirthTimes>& info) { return birthTimesName(info.param); });

}  // namespace
}  // namespace velt::testing
