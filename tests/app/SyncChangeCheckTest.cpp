/*
 * Runs SyncChangeCheck against real folders under documents() and an emulated Dropbox, then reads
 * back what a pass leaves behind. Each test stores its folder pairs in the user defaults first,
 * calls start() with a delay in seconds, and moves the test clock on until the pass has had time
 * to run. The outcome is read from the stored badge, the dictionary of marked folders, the reload
 * notifications and the alerts. Faults set on the emulator before start() stand for lost
 * connections and refused requests.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/SyncChangeCheck.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "services/SyncStatusStore.h"
#include "support/AppTestFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Value;

class SyncChangeCheckTest : public velt::testing::AppTestFixture {
protected:
    SyncChangeCheckTest() {
        linkDropbox();
        // The observer is in place before the check exists, so reloadCount covers every reload
        // posted from the check's construction on.
        reloads = env.center().observe(notification_names::kreloadTableForSubFolders, [this](const auto&) { ++reloadCount; });
        check = std::make_shared<SyncChangeCheck>([this](int count) { shownCounts.push_back(count); });
    }

    // A synced pair whose local folder holds `localFiles` files and `localFolders` folders and whose
    // Dropbox folder holds `remoteFiles` and `remoteFolders`.
    std::string pair(const std::string& name, int localFiles, int localFolders, int remoteFiles, int remoteFolders) {
        const fs::path local = documents() / name;
        fs::create_directories(local);
        // Local entries are named f0, d0 and remote ones r0, rd0, so no name ever matches across
        // the two sides. A pair with equal counts is therefore in step by number alone.
        for (int i = 0; i < localFiles; ++i) writeFile(local / ("f" + std::to_string(i)), "x");
        for (int i = 0; i < localFolders; ++i) fs::create_directories(local / ("d" + std::to_string(i)));
        makeDropboxFolder("/" + name);
        for (int i = 0; i < remoteFiles; ++i) putDropboxFile("/" + name + "/r" + std::to_string(i), "y");
        for (int i = 0; i < remoteFolders; ++i) makeDropboxFolder("/" + name + "/rd" + std::to_string(i));
        registerPair(local.string(), "/" + name);
        // The local path is the key under which the pair is registered and later marked, so tests
        // keep it for isMarked().
        return local.string();
    }
    void registerPair(const std::string& local, const std::string& remote) {
        // The whole dictionary is read, extended and stored again, so pairs registered earlier
        // stay. Registering the same local path twice replaces its remote folder.
        auto pairs = env.defaults().dictionaryForKey(user_default_keys::kDropBoxPath);
        pairs[local] = Value(remote);
        ASSERT_TRUE(env.defaults().setObject(Value(pairs), user_default_keys::kDropBoxPath).ok());
    }
    bool isMarked(const std::string& local) {
        // A mark is the mere presence of the key; the value stored under it is not looked at.
        return env.defaults().dictionaryForKey(user_default_keys::kModifiedDictionary).count(local) != 0;
    }
    std::int64_t badge() { return env.defaults().integerForKey(user_default_keys::kbaddgeCount); }
    std::size_t alertsShown() {
        return platform::ui::Application::shared().presentationWindow()->visibleAlerts().size();
    }

    platform::foundation::ObserverToken reloads;
    int reloadCount = 0;
    std::vector<int> shownCounts;
    std::shared_ptr<SyncChangeCheck> check;
};

TEST_F(SyncChangeCheckTest, BadgeIsTheSumOverAllPairsAndEveryDriftedPairIsMarked) {
    const std::string a = pair("A", 3, 1, 1, 2);
    const std::string b = pair("B", 2, 0, 2, 0);
    const std::string c = pair("C", 0, 0, 1, 1);

    check->start(0);
    env.runUntilIdle();

    EXPECT_TRUE(check->isPassComplete());
    // Files and folders are compared separately and their differences added. A gives |3-1| + |1-2|
    // = 3, B gives 0 and C gives |0-1| + |0-1| = 2, so the badge is 5. Comparing only totals would
    // give 1 + 0 + 2 = 3.
    EXPECT_EQ(badge(), 5);
    EXPECT_EQ(shownCounts.back(), 5);
    EXPECT_TRUE(isMarked(a));
    EXPECT_FALSE(isMarked(b));
    EXPECT_TRUE(isMarked(c));
    // Three pairs were checked, yet the reload is posted once for the pass.
    EXPECT_EQ(reloadCount, 1);
}

// An entry this device cannot read is on Dropbox all the same: no sync would ever settle it as a change.
TEST_F(SyncChangeCheckTest, EntriesTheListingLeavesOutStillCountAsOnDropbox) {
    // One file and one folder on each side balance only if both spoiled entries are counted. Were
    // they dropped, the badge would be 2 and the pair marked.
    const std::string a = pair("A", 1, 1, 1, 1);
    dropbox->listWithFields("/A/r0", R"({"size": -1})");
    dropbox->listWithFields("/A/rd0", R"({"name": "rd0\u0000"})");

    check->start(0);
    env.runUntilIdle();

    EXPECT_TRUE(check->isPassComplete());
    EXPECT_EQ(badge(), 0);
    EXPECT_FALSE(isMarked(a));
}

// Made again empty, the folder would have the next push sync empty its Dropbox folder.
TEST_F(SyncChangeCheckTest, AMissingLocalFolderIsReportedNeverMadeAgainAndCountsNothing) {
    // pair() would create the local folder, so this pair is built by hand with its Dropbox side
    // only.
    makeDropboxFolder("/Gone");
    putDropboxFile("/Gone/one", "1");
    makeDropboxFolder("/Gone/sub");
    registerPair((documents() / "Gone").string(), "/Gone");
    const std::string other = pair("Here", 1, 0, 0, 0);
    // One record is seeded for each pair, so the end of the test can tell forgetting the missing
    // folder's records from clearing them all.
    ASSERT_TRUE(env.defaults().setObject(Value(Value::Dictionary{{"/Gone/one", Value(env.clock().now())},
                                                                 {"/Here/f0", Value(env.clock().now())}}),
                                         user_default_keys::kDropboxSyncFiles).ok());

    check->start(0);
    env.runUntilIdle();

    EXPECT_FALSE(fs::exists(documents() / "Gone"));
    EXPECT_TRUE(check->isPassComplete()) << "the other pair is still checked";
    // The 1 is the single local file of "Here". The file and subfolder under /Gone would have
    // raised it to 3.
    EXPECT_EQ(badge(), 1);
    EXPECT_FALSE(isMarked((documents() / "Gone").string()));
    EXPECT_TRUE(isMarked(other));
    const auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, "The synced folder \"Gone\" is not on this device. Nothing is sent to Dropbox for it "
                              "until it is back or its sync is turned off.");
    const auto recorded = SyncStatusStore::load().files();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.begin()->first, "/here/f0")
        << "what was recorded of the missing folder is forgotten, so a folder that comes back is merged";
}

TEST_F(SyncChangeCheckTest, NoPairsMeansNoRequestNoReloadAndAnUnchangedBadge) {
    // Starting from 7 rather than 0 shows that the badge is left alone, not recomputed as an empty
    // sum.
    ASSERT_TRUE(env.defaults().setInteger(7, user_default_keys::kbaddgeCount).ok());
    check->start(0);
    env.runUntilIdle();
    EXPECT_EQ(badge(), 7);
    EXPECT_EQ(reloadCount, 0);
    EXPECT_FALSE(check->restClient()->requestCount());
}

TEST_F(SyncChangeCheckTest, AVanishedDropboxFolderIsLoggedAndSkipped) {
    const std::string a = pair("A", 2, 0, 0, 0);
    // Neither side of this pair exists, and the test expects a log line only, without the alert
    // given for a folder missing just on the device.
    registerPair((documents() / "Z").string(), "/NoLongerThere");
    platform::foundation::LogCapture log;

    check->start(0);
    env.runUntilIdle();

    EXPECT_TRUE(check->isPassComplete());
    EXPECT_EQ(badge(), 2);
    EXPECT_EQ(alertsShown(), 0u);
    EXPECT_TRUE(log.contains("Sync check failed"));
    EXPECT_EQ(reloadCount, 1);
}

TEST_F(SyncChangeCheckTest, OfflineShowsOneAlertPerPassAndTheTickResumesWithTheSamePair) {
    pair("A", 1, 0, 0, 0);
    // A thousand dropped requests outlast every attempt made here, so the connection stays down
    // until clear().
    emulator->faults().dropNext("/files/list_folder", 1000);

    check->start(0);
    env.advanceBy(60);
    EXPECT_EQ(alertsShown(), 1u);
    EXPECT_FALSE(check->isPassComplete());

    env.advanceBy(SyncChangeCheck::kTickSeconds);
    EXPECT_EQ(alertsShown(), 1u);

    emulator->faults().clear();
    // start() is not called again: the next tick alone finishes the pass, and the badge of 1 is
    // A's single file.
    env.advanceBy(SyncChangeCheck::kTickSeconds);
    EXPECT_TRUE(check->isPassComplete());
    EXPECT_EQ(badge(), 1);
}

TEST_F(SyncChangeCheckTest, APairDropboxRefusesIsReportedOnceAndTheOthersAreStillChecked) {
    pair("A", 2, 0, 0, 0);
    pair("B", 0, 0, 0, 0);
    pair("C", 0, 0, 0, 0);
    // The two failures are spent on C and B, both empty on each side, so the badge of 2 can come
    // only from A, which gets a real answer.
    emulator->faults().failNext("/files/list_folder", 2, 403);  // C and B, checked first

    check->start(0);
    env.advanceBy(60);

    EXPECT_TRUE(check->isPassComplete());
    EXPECT_EQ(badge(), 2);
    ASSERT_EQ(alertsShown(), 1u);
    auto alert = platform::ui::Application::shared().presentationWindow()->visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Message");
    // rfind with position 0 tests for a prefix. The alert names /C, the first pair refused, and
    // the reason after the colon is left open.
    EXPECT_EQ(alert->message().rfind("Dropbox did not answer the check of the synced folder /C: ", 0), 0u) << alert->message();
}

TEST_F(SyncChangeCheckTest, FirstCheckWaitsForItsDelay) {
    pair("A", 1, 0, 0, 0);
    check->start(3);
    // Running until idle does not bring the delayed check forward; only moving the clock by the
    // full 3 seconds does.
    env.runUntilIdle();
    EXPECT_FALSE(check->isPassComplete());
    env.advanceBy(3);
    EXPECT_TRUE(check->isPassComplete());
}

}  // namespace
