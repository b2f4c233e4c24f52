/*
 * Opens folder A in a cloud storage, starts work there whose answer is held back, pops the level,
 * and checks that its screen is freed and the list beneath is intact. The case's mode picks the
 * seeding and the request prefix to delay; its work picks what is started. Order matters: the
 * delay is armed just before the work under test, and the clock is moved on only after the pop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "RootBrowserFixture.h"

namespace velt::testing {
namespace {

// A first level of one cloud storage, left (popped) while its listing, a preview download or a
// swipe delete is still on its way; the storage answers only later.
struct BusyCase {
    std::string mode;
    std::string work;  // "listing", "preview" or "delete"
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints as "fromDropBox
// preview", not as raw bytes.
void PrintTo(const BusyCase& c, std::ostream* out) { *out << c.mode << " " << c.work; }

class LeaveWhileBusyTest : public RootBrowserFixture, public ::testing::WithParamInterface<BusyCase> {
protected:
    void seed(const std::string& mode) {
        if (mode == "fromDropBox") {
            linkDropbox();
            putDropboxFile("/A/a.txt", "a");
        } else if (mode == "fromSkyDrive") {
            signInToSkyDrive();
            const auto a = graph->addFolder(graph->rootId(), "A");
            ASSERT_TRUE(a.ok());
            ASSERT_TRUE(graph->addFile(a.value(), "a.txt", "a").ok());
        } else {
            linkGoogleDrive();
            // The inner call runs first, since its result is the parent a.txt goes into.
            insertDriveItem("a.txt", false, "a", insertDriveItem("A", true));
        }
    }
    static std::string servicePrefix(const std::string& mode) {
        return mode == "fromDropBox" ? "/dropbox" : mode == "fromSkyDrive" ? "/graph" : "/gdrive";
    }
};

TEST_P(LeaveWhileBusyTest, ALevelLeftWithWorkUnderWayGoesAndNothingAnswersIntoIt) {
    const BusyCase& c = GetParam();
    seed(c.mode);
    show(c.mode);
    // Every answer of the service comes two seconds late from here on.
    const auto slowDown = [&] { emulator->faults().delayNext(servicePrefix(c.mode), 50, 2.0); };
    // The tap itself starts the listing, so this case needs the delay beforehand; the others need
    // a.txt listed promptly first.
    if (c.work == "listing") slowDown();
    ASSERT_TRUE(ui().tapRow("A"));
    // Weak, because a shared pointer held here would keep the screen alive and expired() could not
    // become true.
    std::weak_ptr<FolderListScreen> level = shown();
    ASSERT_EQ(level.lock()->className(), "FolderItemList");
    if (c.work != "listing") {
        env.advanceBy(1.0);
        env.runUntilIdle();
        ASSERT_EQ(rowNames(), std::vector<std::string>{"a.txt"});
        slowDown();
        if (c.work == "preview") {
            ASSERT_TRUE(ui().tapRow(rowTitle("a.txt")));
        } else {
            ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("a.txt")));
        }
    }
    nav->popViewController(false);
    env.runUntilIdle();
    // Longer than all 50 delayed answers one after another: 50 × 2 s = 100 s.
    env.advanceBy(120.0);
    env.runUntilIdle();
    EXPECT_TRUE(level.expired()) << "nothing but the stack and its requests hold a level screen";
    EXPECT_EQ(shown(), screen);
    EXPECT_TRUE(previews->shown.empty()) << "no preview opens for a screen the person left";
    EXPECT_FALSE(ui().visibleAlert()) << "no box or message of the level is left behind";
    EXPECT_EQ(rowNames(), std::vector<std::string>{"A"});
}

INSTANTIATE_TEST_SUITE_P(EveryCloud, LeaveWhileBusyTest,
                         ::testing::Values(BusyCase{"fromDropBox", "listing"}, BusyCase{"fromDropBox", "preview"},
                                           BusyCase{"fromDropBox", "delete"}, BusyCase{"fromSkyDrive", "listing"},
                                           BusyCase{"fromSkyDrive", "preview"}, BusyCase{"fromSkyDrive", "delete"},
                                           BusyCase{"fromGoogleDrive", "listing"}, BusyCase{"fromGoogleDrive", "preview"},
                                           BusyCase{"fromGoogleDrive", "delete"}));

}  // namespace
}  // namespace velt::testing
