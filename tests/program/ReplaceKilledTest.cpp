#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include "EmulatedCloudHome.h"
#include "KilledReplaceHome.h"
#include "PageDriver.h"
#include "ProgramProcess.h"
#include "platform/foundation/Json.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class ReplaceKilledTest : public ProgramTest, public ::testing::WithParamInterface<Direction> {};

// The whole of one replace, then replaces killed outright at seeded moments spread over that
// length. After each kill the program starts again on the same home: the destination then holds
// exactly the whole old tree or the whole new one under "Shared" and nothing beside it, and the person
// is told when the old one was put back.
TEST_P(ReplaceKilledTest, AKilledFolderReplaceLeavesTheWholeOldOrTheWholeNewTree) {
    const unsigned seed = std::random_device{}();
    std::printf("ReplaceKilledTest seed %u\n", seed);
    std::mt19937 random(seed);
    int run = 0;
    const Direction& direction = GetParam();
    SCOPED_TRACE(std::string(direction.name) + ", seed " + std::to_string(seed));
    // Unstopped: how long a whole replace takes here, and that it ends with the new tree alone.
    std::chrono::milliseconds whole{};
    {
        KilledReplaceHome home(root / ("home-" + std::to_string(++run)), direction);
        ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
        ASSERT_NO_FATAL_FAILURE(startReplace(program, direction));
        const auto pressed = std::chrono::steady_clock::now();
        const auto deadline = pressed + kReplaceLimit;
        while (!(treeAt(home.target() / "Shared") == newTree() && home.journalEmpty() && treeAt(home.target()).size() == newTree().size())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the replace did not end\n" << home.describe();
            std::this_thread::sleep_for(20ms);
        }
        whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
        program.signal(SIGKILL);
        program.waitForExit(kReplaceLimit);
    }
    std::printf("%s: a whole replace took %lld ms\n", direction.name, static_cast<long long>(whole.count()));
    // A kill in each third of the replace's length, each at a seeded moment within it.
    for (int third = 0; third < 3; ++third) {
        std::uniform_int_distribution<long long> within(whole.count() * third / 3, whole.count() * (third + 1) / 3);
        const std::chrono::milliseconds after{within(random)};
        SCOPED_TRACE("killed " + std::to_string(after.count()) + " ms after YES");
        KilledReplaceHome home(root / ("home-" + std::to_string(++run)), direction);
        {
            ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
            ASSERT_NO_FATAL_FAILURE(startReplace(program, direction));
            std::this_thread::sleep_for(after);
            program.signal(SIGKILL);
            ASSERT_TRUE(program.waitForExit(kReplaceLimit));
        }
        const Tree leftByKill = treeAt(home.target());
        Tree oldUnderName;
        for (const auto& [path, bytes] : oldTree()) oldUnderName["Shared/" + path] = bytes;
        const bool touched = leftByKill != oldUnderName;

        ProgramProcess again(home.home(), root, {"--clouds", "emulated"});
        const auto address = again.waitForPageAddress(kReplaceLimit);
        ASSERT_TRUE(address) << again.errors();
        PageDriver page(*address);
        ASSERT_NO_FATAL_FAILURE(waitUntilSettled(home));
        EXPECT_EQ(home.namesAtTarget(), std::vector<std::string>{"Shared"}) << "something was left beside it";
        const Tree settled = treeAt(home.target() / "Shared");
        const bool isOld = settled == oldTree();
        EXPECT_TRUE(isOld || settled == newTree()) << "neither the whole old tree nor the whole new one: " << settled.size() << " files";
        std::printf("%s, killed %lld ms after YES: %s, settled to the %s tree\n", direction.name,
                    static_cast<long long>(after.count()), touched ? "the folder was changed" : "the folder was untouched",
                    isOld ? "old" : "new");
        if (isOld && touched) {
            EXPECT_TRUE(page.waitFor([](const json& n) {
                return n.value("role", "") == "AlertView" && n.value("message", "").find("has been put back") != std::string::npos;
            }, kReplaceLimit)) << "the person was not told the old tree was put back";
        }
        again.signal(SIGTERM);
        EXPECT_TRUE(again.waitForExit(kReplaceLimit));
        EXPECT_EQ(again.sanitizerReport(), "");
    }
}

// Stopped as by Ctrl-C while the replace's files are held on their way: the program ends with status 0
// and no sanitizer report (nothing of the run is left holding itself), and the stop takes no step of
// the replace: the old tree stays whole under its name and the record stays for the next start, which
// puts the old tree back.
TEST_P(ReplaceKilledTest, AStopWhileFilesAreOnTheirWayEndsCleanlyAndLeavesTheReplaceToTheNextStart) {
    const Direction& direction = GetParam();
    KilledReplaceHome home(root / "home", direction);
    {
        ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
        ASSERT_TRUE(program.waitForPageAddress(kReplaceLimit)) << program.errors();
        ASSERT_TRUE(holdEmulatedRequests(home.home(), direction.carriesFile));
        ASSERT_NO_FATAL_FAILURE(startReplace(program, direction));
        const auto deadline = std::chrono::steady_clock::now() + kReplaceLimit;
        while (!home.newTreeGrowing()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the new tree never began";
            std::this_thread::sleep_for(20ms);
        }
        program.signal(SIGTERM);
        const auto status = program.waitForExit(kReplaceLimit);
        ASSERT_TRUE(status) << "still running after the stop";
        EXPECT_EQ(*status, 0) << program.errors();
        EXPECT_EQ(program.sanitizerReport(), "");
    }
    EXPECT_EQ(treeAt(home.target() / "Shared"), oldTree());
    EXPECT_FALSE(home.journalEmpty()) << "the stop settled the replace";

    ProgramProcess again(home.home(), root, {"--clouds", "emulated"});
    ASSERT_TRUE(again.waitForPageAddress(kReplaceLimit)) << again.errors();
    ASSERT_NO_FATAL_FAILURE(waitUntilSettled(home));
    EXPECT_EQ(home.namesAtTarget(), std::vector<std::string>{"Shared"}) << "something was left beside it";
    EXPECT_EQ(treeAt(home.target() / "Shared"), oldTree());
    again.signal(SIGTERM);
    EXPECT_EQ(again.waitForExit(kReplaceLimit), std::optional<int>(0));
    EXPECT_EQ(again.sanitizerReport(), "");
}

// A suite for each direction, so that each is a test entry of its own and two cores share them.
INSTANTIATE_TEST_SUITE_P(DeviceToDropbox, ReplaceKilledTest, ::testing::Values(kDirections[0]));
INSTANTIATE_TEST_SUITE_P(DropboxToDevice, ReplaceKilledTest, ::testing::Values(kDirections[1]));
INSTANTIATE_TEST_SUITE_P(GoogleDriveToDropbox, ReplaceKilledTest, ::testing::Values(kDirections[2]));

}  // namespace
}  // namespace velt::testing
