#include "services/DropboxFolderSync.h"

#include <gtest/gtest.h>

#include "app/state/UserDefaultKeys.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/DropboxClientFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::clouds::dropbox::DBSession;

struct CompletionCounter : DropboxFolderSyncDelegate {
    int completions = 0;
    bool lastSucceeded = false;
    void syncComplete(DropboxFolderSync& engine) override {
        ++completions;
        lastSucceeded = engine.succeeded();
    }
};

// A linked emulated Dropbox holding the folder "/Trip", attached to the local folder Documents/Trip.
class DropboxFolderSyncTest : public dropbox_testing::DropboxClientTest {
protected:
    DropboxFolderSyncTest() {
        platform::ui::Application::reset();
        link();
        DBSession::setSharedSession(m_session);
        fs::create_directories(localRoot());
        remoteFolder("/Trip");
    }
    ~DropboxFolderSyncTest() override {
        DBSession::setSharedSession(nullptr);
        platform::ui::Application::reset();
    }

    fs::path localRoot() { return m_env.home().documents() / "Trip"; }

    void local(const std::string& rest, const std::string& bytes) {
        fs::create_directories((localRoot() / rest).parent_path());
        writeFile(localRoot() / rest, bytes);
        // Device files carry the same clock as the emulated service, so only real changes differ.
        ASSERT_TRUE(FileManager::setModificationDate(localRoot() / rest, m_env.clock().now()).ok());
    }
    bool localHas(const std::string& rest) { return fs::exists(localRoot() / rest); }
    std::string localBytes(const std::string& rest) { return readFile(localRoot() / rest); }

    void remote(const std::string& path, const std::string& bytes) {
        const fs::path staging = m_env.root() / "staging";
        writeFile(staging, bytes);
        const auto slash = path.rfind('/');
        m_client->uploadFile(path.substr(slash + 1), path.substr(0, slash), std::nullopt, staging.string());
        m_env.runUntilIdle();
    }
    void remoteFolder(const std::string& path) {
        m_client->createFolder(path);
        m_env.runUntilIdle();
    }
    void remoteDelete(const std::string& path) {
        m_client->deletePath(path);
        m_env.runUntilIdle();
    }
    bool remoteHas(const std::string& path) const { return fs::exists(accountFile(path)); }
    std::string remoteBytes(const std::string& path) const { return readFile(accountFile(path)); }

    // One run, driven to its end; the number of syncComplete answers it gave.
    int runSync(bool downloading = false) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString("/Trip", user_default_keys::kdropboxSyncPath);
        defaults.setString("", user_default_keys::kattachedLoaclPath);
        auto engine = DropboxFolderSync::create();
        engine->setIsComingFromRightViewController(true);
        engine->setIsDownloadingFiles(downloading);
        engine->setDelegate(m_counter);
        const int before = m_counter->completions;
        engine->doSync();
        m_env.advanceBy(120);  // long enough for every retry's back-off
        return m_counter->completions - before;
    }
    Value::Dictionary syncedFiles() const {
        return UserDefaults::standardUserDefaults().dictionaryForKey(user_default_keys::kDropboxSyncFiles);
    }
    std::string alertMessage() const {
        auto window = platform::ui::Application::shared().keyWindow();
        if (!window || window->visibleAlerts().empty()) return {};
        const auto alert = window->visibleAlerts().back();
        return alert->title() + ": " + alert->message();
    }

    std::shared_ptr<CompletionCounter> m_counter = std::make_shared<CompletionCounter>();
};

TEST_F(DropboxFolderSyncTest, FirstRunBringsBothSidesTogetherAndASecondRunChangesNothing) {
    local("a.txt", "local a");
    local("Notes/n.txt", "local note");
    remote("/Trip/b.txt", "remote b");
    remote("/Trip/Photos/p.jpg", "remote photo");

    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/a.txt"), "local a");
    EXPECT_EQ(remoteBytes("/Trip/Notes/n.txt"), "local note");
    EXPECT_EQ(localBytes("b.txt"), "remote b");
    EXPECT_EQ(localBytes("Photos/p.jpg"), "remote photo");
    EXPECT_EQ(syncedFiles().size(), 4u);

    const auto dateBefore = FileManager::attributesOfItem(localRoot() / "b.txt").value().modificationDate;
    m_env.advanceBy(60);
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(FileManager::attributesOfItem(localRoot() / "b.txt").value().modificationDate, dateBefore)
        << "an unchanged file is not transferred again";
}

TEST_F(DropboxFolderSyncTest, DeletionsAndChangesTravelToTheOtherSide) {
    local("gone-here.txt", "x");
    local("edited-here.txt", "old");
    remote("/Trip/gone-there.txt", "y");
    remote("/Trip/edited-there.txt", "old");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

    m_env.advanceBy(30);
    fs::remove(localRoot() / "gone-here.txt");
    local("edited-here.txt", "new here");
    remoteDelete("/Trip/gone-there.txt");
    remote("/Trip/edited-there.txt", "new there");  // a clash keeps both; the engine sees a new file

    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_FALSE(remoteHas("/Trip/gone-here.txt"));
    EXPECT_FALSE(localHas("gone-there.txt"));
    EXPECT_EQ(remoteBytes("/Trip/edited-here.txt"), "new here");
}

TEST_F(DropboxFolderSyncTest, FolderDeletedHereKeepsWhatWasAddedOnDropboxMeanwhile) {
    local("Album/old.jpg", "old");
    ASSERT_EQ(runSync(), 1);
    ASSERT_TRUE(remoteHas("/Trip/Album/old.jpg"));

    fs::remove_all(localRoot() / "Album");
    remote("/Trip/Album/new.jpg", "new on dropbox");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("Album/new.jpg"), "new on dropbox");
    EXPECT_EQ(remoteBytes("/Trip/Album/new.jpg"), "new on dropbox");
    EXPECT_FALSE(remoteHas("/Trip/Album/old.jpg")) << "the deletion of the synced file still travels";

    fs::remove_all(localRoot() / "Album");
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(remoteHas("/Trip/Album")) << "a folder whose whole content was synced is deleted";
}

TEST_F(DropboxFolderSyncTest, ReattachingInDownloadModeNeverDeletesOnDropbox) {
    remote("/Trip/keep.txt", "keep");
    remote("/Trip/Sub/deep.txt", "deep");
    ASSERT_EQ(runSync(), 1);
    ASSERT_FALSE(syncedFiles().empty()) << alertMessage();

    fs::remove_all(localRoot());
    ASSERT_EQ(runSync(true), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteBytes("/Trip/keep.txt"), "keep");
    EXPECT_EQ(localBytes("keep.txt"), "keep");
    EXPECT_EQ(localBytes("Sub/deep.txt"), "deep");
}

TEST_F(DropboxFolderSyncTest, AFailedUploadEndsOnceAndIsNotRecordedAsSynced) {
    remote("/Trip/there.txt", "there");
    local("here.txt", "here");
    m_emulator->faults().failNext("/2/files/upload", 20, 500);

    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: Error in uploading to dropbox.Please try again later");
    EXPECT_FALSE(syncedFiles().contains("/Trip/here.txt"));

    m_emulator->faults().clear();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_TRUE(localHas("here.txt")) << "a file that never reached Dropbox is not deleted here";
    EXPECT_EQ(remoteBytes("/Trip/here.txt"), "here");
}

TEST_F(DropboxFolderSyncTest, AListingFailureEndsOnceAndLeavesTheStatusAlone) {
    local("a.txt", "a");
    ASSERT_EQ(runSync(), 1);
    const auto status = syncedFiles();
    m_emulator->faults().failNext("/2/files/list_folder", 50, 500);

    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: Couldn't get file list from Dropbox");
    EXPECT_EQ(syncedFiles(), status);
}

TEST_F(DropboxFolderSyncTest, UnlinkedSessionFailsWithItsAlert) {
    m_session->unlinkAll();
    ASSERT_EQ(runSync(), 1);
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage(), "Sync Error: Cannot sync, dropbox isn't linked");
}

// Velt Files stopped (as by Ctrl-C) while a run waits on a download and started again on the same
// home: the status is the last finished run's, no half-downloaded file lies under its name, and the
// next run brings both sides together without deleting anything.
TEST_F(DropboxFolderSyncTest, AStopInTheMiddleOfARunKeepsTheLastStatusAndTheNextRunFinishesIt) {
    local("a.txt", "a");
    ASSERT_EQ(runSync(), 1);
    const auto status = syncedFiles();
    local("new here.txt", "new on the device");
    remote("/Trip/new there.txt", "new on dropbox");
    m_emulator->faults().delayNext("/2/files/download", 1, 60);

    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString("/Trip", user_default_keys::kdropboxSyncPath);
    defaults.setString("", user_default_keys::kattachedLoaclPath);
    auto engine = DropboxFolderSync::create();
    engine->setDelegate(m_counter);
    engine->doSync();
    engine.reset();
    m_env.advanceBy(5);
    ASSERT_EQ(m_counter->completions, 1) << "the run ended before the stop";
    m_env.restart();

    EXPECT_EQ(syncedFiles(), status);
    EXPECT_FALSE(localHas("new there.txt"));
    for (const auto& entry : fs::directory_iterator(localRoot())) {
        EXPECT_TRUE(entry.path().filename() == "a.txt" || entry.path().filename() == "new here.txt") << entry.path();
    }
    m_emulator->faults().clear();
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("new there.txt"), "new on dropbox");
    EXPECT_EQ(remoteBytes("/Trip/new here.txt"), "new on the device");
    EXPECT_EQ(localBytes("a.txt"), "a");
    EXPECT_EQ(syncedFiles().size(), 3u);
}

}  // namespace
