#include <gtest/gtest.h>

#include "services/DropboxFolderSyncFixture.h"

#include "platform/foundation/Json.h"

namespace {

using namespace sync_testing;

// Several tasks of a run under way at once: what must still happen in order, what a stop keeps, and
// what one task's trouble leaves of the others.
class DropboxFolderSyncConcurrencyTest : public DropboxFolderSyncTest {
protected:
    // The Dropbox paths of the requests sent so far on `route` ("files/upload"), in the order sent.
    std::vector<std::string> sentPaths(const std::string& route) const {
        std::vector<std::string> paths;
        for (const auto& request : m_sent->requests) {
            if (!request.url.ends_with("/2/" + route)) continue;
            const auto arg = request.headers.find("Dropbox-API-Arg");
            const auto args = platform::foundation::parseJson(arg != request.headers.end() ? arg->second : request.body);
            if (args.is_object() && args.contains("path")) paths.push_back(args["path"].get<std::string>());
        }
        return paths;
    }
    static std::size_t countBelow(const std::vector<std::string>& paths, const std::string& folder) {
        return static_cast<std::size_t>(
            std::count_if(paths.begin(), paths.end(), [&](const auto& path) { return path.starts_with(folder + "/"); }));
    }
    std::shared_ptr<DropboxFolderSync> startPlainSync() {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString("/Trip", user_default_keys::kdropboxSyncPath);
        defaults.setString("", user_default_keys::kattachedLoaclPath);
        auto engine = DropboxFolderSync::create();
        engine->setDelegate(m_counter);
        engine->doSync();
        return engine;
    }
    static std::string numbered(const std::string& stem, int index) { return stem + std::to_string(index) + ".txt"; }
};

TEST_F(DropboxFolderSyncConcurrencyTest, TasksOnOneBranchKeepThePlansOrderWhileTheOthersGoOn) {
    local("Gone/one.txt", "one");
    local("Gone/two.txt", "two");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

    fs::remove_all(localRoot() / "Gone");  // its files, then the folder, go on Dropbox
    local("New/inside.txt", "inside");     // the folder is made before its file goes up
    for (int i = 0; i < 4; ++i) local(numbered("top", i), "top");
    m_emulator->faults().delayNext("files/create_folder_v2", 1, 5);
    m_emulator->faults().delayNext("files/delete_v2", 2, 5);
    m_sent->requests.clear();
    const auto engine = startSync();
    m_env.runUntilIdle();

    // Both held answers are out; everything on other branches went meanwhile.
    EXPECT_EQ(sentPaths("files/create_folder_v2"), std::vector<std::string>{"/Trip/New"});
    EXPECT_EQ(countBelow(sentPaths("files/upload"), "/Trip/New"), 0u) << "sent into a folder not made yet";
    EXPECT_EQ(sentPaths("files/delete_v2").size(), 2u) << "the two files of Gone, side by side";
    EXPECT_EQ(sentPaths("files/list_folder"), std::vector<std::string>{"/Trip"}) << "Gone looked at before its files went";
    EXPECT_EQ(countBelow(sentPaths("files/upload"), "/Trip"), 4u) << "the top files wait for nothing";

    m_env.advanceBy(120);
    ASSERT_TRUE(engine->hasEnded());
    EXPECT_TRUE(engine->succeeded()) << alertMessage();
    EXPECT_FALSE(remoteHas("/Trip/Gone"));
    EXPECT_EQ(remoteBytes("/Trip/New/inside.txt"), "inside");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(remoteBytes("/Trip/" + numbered("top", i)), "top");
}

// Velt Files stopped while some uploads and a download are still waiting for their answers, and others
// have finished: every finished step is known at the next start, and nothing half-done lies under a name.
TEST_F(DropboxFolderSyncConcurrencyTest, AStopWithSeveralTasksUnderWayKeepsEveryFinishedStep) {
    local("before.txt", "before");
    ASSERT_EQ(runSync(), 1);
    constexpr int kNewHere = 12;
    for (int i = 0; i < kNewHere; ++i) local(numbered("here", i), "here " + std::to_string(i));
    remote("/Trip/there0.txt", "there 0");
    remote("/Trip/there1.txt", "there 1");
    // The first three uploads and the first download are stored or read, but their answers never come.
    m_emulator->faults().delayNext("files/upload", 3, 600);
    m_emulator->faults().delayNext("files/download", 1, 600);
    m_sent->requests.clear();

    auto engine = startPlainSync();
    m_env.runUntilIdle();
    EXPECT_GE(sentPaths("files/upload").size(), 4u) << "more than the held uploads went out at once";
    m_env.advanceBy(5);
    ASSERT_FALSE(engine->hasEnded()) << "the held answers keep the run going";
    engine.reset();
    m_env.restart();

    const auto kept = syncedFiles();
    int keptHere = 0;
    for (int i = 0; i < kNewHere; ++i) {
        const std::string name = numbered("here", i);
        if (!kept.contains("/trip/" + name)) continue;
        ++keptHere;
        EXPECT_EQ(remoteBytes("/Trip/" + name), "here " + std::to_string(i)) << "recorded as sent: " << name;
    }
    EXPECT_EQ(keptHere, kNewHere - 3) << "each finished upload is known, each held one is not";
    int downloaded = 0;
    for (const auto& name : localNames()) {
        if (!name.starts_with("there")) continue;
        ++downloaded;
        EXPECT_EQ(localBytes(name), remoteBytes("/Trip/" + name)) << "a whole file or none under its name";
        EXPECT_TRUE(kept.contains("/trip/" + name)) << name;
    }
    EXPECT_EQ(downloaded, 1) << "the held download lies nowhere under its name";

    m_emulator->faults().clear();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    for (int i = 0; i < kNewHere; ++i)
        EXPECT_EQ(remoteBytes("/Trip/" + numbered("here", i)), "here " + std::to_string(i));
    EXPECT_EQ(localBytes("there0.txt"), "there 0");
    EXPECT_EQ(localBytes("there1.txt"), "there 1");
    EXPECT_EQ(syncedFiles().size(), static_cast<std::size_t>(kNewHere + 3));
    EXPECT_EQ(localNames().size(), static_cast<std::size_t>(kNewHere + 3)) << "no conflicted copy of anything";
}

TEST_F(DropboxFolderSyncConcurrencyTest, OneTaskDeferredAmongManyLeavesTheOthersDoneAndIsDoneOnTheNextPass) {
    for (int i = 0; i < 10; ++i) local(numbered("file", i), "file " + std::to_string(i));
    // The first upload meets another version on Dropbox, as when someone stored one there meanwhile.
    m_emulator->faults().failNext("files/upload", 1, 409, {},
                                  R"({"error_summary":"path/conflict/file/","error":{".tag":"path",)"
                                  R"("reason":{".tag":"conflict","conflict":{".tag":"file"}}}})");
    m_sent->requests.clear();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    const auto uploads = sentPaths("files/upload");
    ASSERT_EQ(uploads.size(), 11u) << "ten, and the deferred one again on the next pass";
    EXPECT_EQ(uploads.back(), uploads.front()) << "only the deferred one goes again";
    EXPECT_EQ(sentPaths("files/list_folder").size(), 2u) << "one listing per pass";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(remoteBytes("/Trip/" + numbered("file", i)), "file " + std::to_string(i));
    EXPECT_EQ(syncedFiles().size(), 10u);
}

}  // namespace
