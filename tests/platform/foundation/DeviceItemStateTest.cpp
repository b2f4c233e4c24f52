#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/DeviceItemState.h"
#include "support/BirthTimes.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using velt::testing::BirthTimes;

class DeviceItemStateTest : public ::testing::TestWithParam<BirthTimes> {
protected:
    velt::testing::TestEnvironment env;
    velt::testing::BirthTimesAs birthTimes{GetParam()};
    fs::path place = env.home().documents();
};

// A folder stays itself while the program fills it, and a file while it is moved into place, on a file
// system with birth times and on one without; anything the person changes in a file, or another item
// under the name, is another.
TEST_P(DeviceItemStateTest, AnItemStaysItselfWhileTheProgramFillsItAndMovesIt) {
    fs::create_directories(place / "made");
    const auto empty = DeviceItemState::of(place / "made");
    ASSERT_TRUE(empty);
    if (GetParam() == BirthTimes::Hidden) EXPECT_EQ(empty->bornNanoseconds, 0);
    std::ofstream(place / "made" / "a.txt") << "a";
    fs::create_directory(place / "made" / "sub");
    fs::rename(place / "made" / "a.txt", place / "made" / "sub" / "a.txt");
    fs::rename(place / "made", place / "Trip");
    const auto filled = DeviceItemState::of(place / "Trip");
    ASSERT_TRUE(filled);
    EXPECT_TRUE(empty->isSameItem(*filled)) << "the folder the program filled and named counts as another";

    const auto file = DeviceItemState::of(place / "Trip" / "sub" / "a.txt");
    fs::rename(place / "Trip" / "sub" / "a.txt", place / "Trip" / "a.txt");
    EXPECT_TRUE(file->isSameItem(*DeviceItemState::of(place / "Trip" / "a.txt"))) << "a file moved into place counts as another";
    std::ofstream(place / "Trip" / "a.txt", std::ios::app) << "edited";
    EXPECT_FALSE(file->isSameItem(*DeviceItemState::of(place / "Trip" / "a.txt"))) << "an edited file counts as the one seen";

    fs::create_directory(place / "Other");
    EXPECT_FALSE(filled->isSameItem(*DeviceItemState::of(place / "Other")));
    std::ofstream(place / "b.txt") << "a";
    EXPECT_FALSE(file->isSameItem(*DeviceItemState::of(place / "b.txt"))) << "another file of the same bytes";
}

INSTANTIATE_TEST_SUITE_P(EachFileSystem, DeviceItemStateTest,
                         ::testing::Values(BirthTimes::Shown, BirthTimes::Hidden),
                         [](const ::testing::TestParamInfo<BirthTimes>& info) { return velt::testing::birthTimesName(info.param); });

}  // namespace
