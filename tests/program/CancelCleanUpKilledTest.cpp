#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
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

// Whether a folder of the copy's own stands aside under `folder` on its way out (a scratch name of a
// folder inside the copy's scratch folder).
bool ownFolderAside(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(".replacing-") != std::string::npos) return true;
    return false;
}

class CancelCleanUpKilledTest : public ProgramTest {};

// A folder replace into Dropbox cancelled while its files wait to be sent, and killed outright while
// the Cancel takes the copy's own emptied folders away (one stands aside, its delete held). The next
// start leaves the old tree whole under its name and nothing beside it, and says what the work was: a
// replace put back, never a moved folder's removal, never what was saved "from elsewhere", never a
// scratch name.
TEST_F(CancelCleanUpKilledTest, TheNextStartEndsTheCleanUpAndTellsItAsTheReplaceItWas) {
    const Direction& direction = kDirections[0];
    KilledReplaceHome home(root / "home", direction);
    {
        ProgramProcess program(home.home(), root, {"--clouds", "emulated"});
        ASSERT_TRUE(program.waitForPageAddress(kReplaceLimit)) << program.errors();
        // The service asks every file's upload to wait: none is on its way when the Cancel comes, so the
        // Cancel takes the copy's folders away at once.
        ASSERT_TRUE(setEmulatedFault(home.home(), json{{"action", "fail"}, {"path", direction.carriesFile}, {"count", 1000},
                                                       {"status", 503}, {"retryAfter", "30"}}.dump()));
        ASSERT_NO_FATAL_FAILURE(startReplace(program, direction));
        const auto deadline = std::chrono::steady_clock::now() + kReplaceLimit;
        while (!home.newTreeGrowing()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the new tree never began\n" << home.describe();
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(holdEmulatedRequests(home.home(), "files/delete_v2"));
        PageDriver page(*program.waitForPageAddress(kReplaceLimit));
        ASSERT_TRUE(page.tap("Button", "Cancel", kReplaceLimit)) << page.describe();
        while (!ownFolderAside(home.target())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no folder of the copy's own went aside\n" << home.describe();
            std::this_thread::sleep_for(20ms);
        }
        program.signal(SIGKILL);
        ASSERT_TRUE(program.waitForExit(kReplaceLimit));
    }

    ProgramProcess again(home.home(), root, {"--clouds", "emulated"});
    const auto address = again.waitForPageAddress(kReplaceLimit);
    ASSERT_TRUE(address) << again.errors();
    PageDriver page(*address);
    ASSERT_NO_FATAL_FAILURE(waitUntilSettled(home));
    EXPECT_EQ(home.namesAtTarget(), std::vector<std::string>{"Shared"}) << home.describe();
    EXPECT_EQ(treeAt(home.target() / "Shared"), oldTree());
    EXPECT_EQ(treeAt(home.home() / "Documents" / "Shared"), newTree()) << "the source changed";
    const auto told = page.waitFor([](const json& n) { return n.value("role", "") == "AlertView"; }, kReplaceLimit);
    ASSERT_TRUE(told) << "the start said nothing";
    const std::string message = told->value("message", "");
    EXPECT_NE(message.find("Replacing \"Shared\" on Dropbox was stopped before the new one was complete; the old \"Shared\" has been put back."),
              std::string::npos) << message;
    for (const char* untrue : {".arriving-", ".replacing-", "moved folder", "from elsewhere", "Deleting"})
        EXPECT_EQ(message.find(untrue), std::string::npos) << message;
    again.signal(SIGTERM);
    EXPECT_EQ(again.waitForExit(kReplaceLimit), std::optional<int>(0));
    EXPECT_EQ(again.sanitizerReport(), "");
}

}  // namespace
}  // namespace velt::testing
