#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "EmulatedCloudHome.h"
#include "PageDriver.h"
#include "ProgramProcess.h"
#include "platform/foundation/Json.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous, since a sanitizer build starts and ends several times slower.
constexpr auto kWaitingStopLimit = 60s;

using StopWhileWaitingTest = ProgramTest;

// Stopped as by Ctrl-C while the Google Drive listing waits for the new access token it needs: the
// program ends with status 0 and no sanitizer report, nothing of the waiting request left holding itself.
TEST_F(StopWhileWaitingTest, AStopWhileTheSignInIsRenewedEndsCleanly) {
    const fs::path home = root / "home";
    signInToEmulatedCloud(home, "VeltFiles: Google Drive", "ya29.stop-while-waiting",
                          emulatedCloudsIn(home) / "gdrive" / "oauth.json", AccessToken::Expired);
    ProgramProcess program(home, root, {"--clouds", "emulated"});
    const auto address = program.waitForPageAddress(kWaitingStopLimit);
    ASSERT_TRUE(address) << program.errors();
    ASSERT_TRUE(holdEmulatedRequests(home, "token"));
    PageDriver page(*address);
    ASSERT_TRUE(page.tap("TableViewCell", "GoogleDrive", kWaitingStopLimit)) << page.describe();
    // The listing has begun: its request asked for the new token on that same turn of the program.
    ASSERT_TRUE(page.waitFor([](const json& n) { return n.value("role", "") == "ActivityIndicator" && n.value("animating", false); },
                             kWaitingStopLimit))
        << page.describe();

    program.signal(SIGTERM);
    const auto status = program.waitForExit(kWaitingStopLimit);
    ASSERT_TRUE(status) << "still running after the stop";
    EXPECT_EQ(*status, 0) << program.errors();
    EXPECT_EQ(program.sanitizerReport(), "");
}

}  // namespace
}  // namespace velt::testing
