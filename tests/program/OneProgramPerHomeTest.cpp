#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "ProgramProcess.h"
#include "platform/foundation/AppHomeLock.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::foundation::AppHomeLock;

constexpr auto kLimit = 60s;

class OneProgramPerHomeTest : public ProgramTest {
protected:
    OneProgramPerHomeTest() { fs::create_directories(logs); }

    // A start on the home that finds it taken: ends at once with status 0 and what it printed.
    std::string secondStart(const std::vector<std::string>& extra = {}) {
        ProgramProcess second(home, logs, extra);
        const auto status = second.waitForExit(kLimit);
        EXPECT_TRUE(status) << "the second start kept running";
        EXPECT_EQ(status.value_or(-1), 0) << second.errors();
        EXPECT_EQ(second.sanitizerReport(), "");
        return second.output();
    }
    // A start that takes the home: it prints its own page address; then it is stopped as by Ctrl-C.
    void startsNormallyAndStops() {
        ProgramProcess next(home, logs);
        const auto address = next.waitForPageAddress(kLimit);
        ASSERT_TRUE(address) << next.output() << next.errors();
        next.signal(SIGINT);
        EXPECT_EQ(next.waitForExit(kLimit).value_or(-1), 0) << next.errors();
    }

    fs::path home = root / "home";
    fs::path logs = root / "logs";
};

TEST_F(OneProgramPerHomeTest, ASecondStartShowsTheRunningProgramAndLeavesTheHomeAlone) {
    ProgramProcess first(home, logs, {"--clouds", "emulated"});
    const auto address = first.waitForPageAddress(kLimit);
    ASSERT_TRUE(address) << first.errors();
    const auto recorded = home / AppHomeLock::kPageAddressFileName;
    struct stat info {};
    ASSERT_EQ(::stat(recorded.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the address carries the page's token";
    // The first one may go on writing (its first screens, its timers): frozen, only the second start
    // could change the home while it looks. A frozen program still holds its lock.
    ASSERT_TRUE(first.freeze());
    const auto before = describeFiles(home);

    const auto printed = secondStart();
    EXPECT_NE(printed.find("Velt Files is already running for " + home.string()), std::string::npos) << printed;
    EXPECT_NE(printed.find(*address), std::string::npos) << printed;
    EXPECT_EQ(describeFiles(home), before);

    first.signal(SIGCONT);
    first.signal(SIGTERM);
    ASSERT_EQ(first.waitForExit(kLimit).value_or(-1), 0) << first.errors();
    EXPECT_FALSE(fs::exists(recorded)) << "an ended program's address is not left to be shown";
    startsNormallyAndStops();
}

TEST_F(OneProgramPerHomeTest, AKilledProgramLeavesNoLockBehind) {
    ProgramProcess first(home, logs);
    const auto address = first.waitForPageAddress(kLimit);
    ASSERT_TRUE(address) << first.errors();
    first.signal(SIGKILL);
    ASSERT_EQ(first.waitForExit(kLimit).value_or(-1), 128 + SIGKILL);
    // As a killed run leaves a picture it was being handed by the page.
    fs::create_directories(home / "tmp" / "camera");
    { std::ofstream(home / "tmp" / "camera" / "half.jpg") << "half a picture"; }

    ProgramProcess next(home, logs);
    const auto nextAddress = next.waitForPageAddress(kLimit);
    ASSERT_TRUE(nextAddress) << next.output() << next.errors();
    EXPECT_FALSE(fs::exists(home / "tmp" / "camera" / "half.jpg")) << "the killed run's scratch is swept";
    EXPECT_NE(*nextAddress, *address) << "a new page with a new token";
    // The killed program's address was replaced by the running one's.
    const auto printed = secondStart();
    EXPECT_NE(printed.find(*nextAddress), std::string::npos) << printed;
    next.signal(SIGINT);
    EXPECT_EQ(next.waitForExit(kLimit).value_or(-1), 0) << next.errors();
}

}  // namespace
}  // namespace velt::testing
