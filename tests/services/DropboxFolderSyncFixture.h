#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "services/DropboxFolderSync.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncStatusStore.h"
#include "state/UserDefaultKeys.h"
#include "support/DropboxClientFixture.h"
#include "support/OtherProgram.h"

namespace sync_testing {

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
    // A new version over the current one, as another device editing the file would store it.
    void remoteEdit(const std::string& path, const std::string& bytes) {
        m_delegate->metadata.clear();
        m_client->loadMetadata(path);
        m_env.runUntilIdle();
        ASSERT_FALSE(m_delegate->metadata.empty()) << path;
        const fs::path staging = m_env.root() / "staging";
        writeFile(staging, bytes);
        const auto slash = path.rfind('/');
        m_client->uploadFile(path.substr(slash + 1), path.substr(0, slash), m_delegate->metadata.back().rev(),
                             staging.string());
        m_env.runUntilIdle();
    }
    WallTime localDate(const std::string& rest) {
        return FileManager::attributesOfItem(localRoot() / rest).value().modificationDate;
    }
    void remoteFolder(const std::string& path) {
        m_client->createFolder(path);
        m_env.runUntilIdle();
    }
    // Renamed or moved by another device in one request; also to another spelling of its own name.
    void remoteMove(const std::string& from, const std::string& to) {
        m_client->movePath(from, to);
        m_env.runUntilIdle();
        ASSERT_TRUE(remoteHas(to)) << from << " -> " << to;
    }
    void remoteDelete(const std::string& path) {
        m_client->deletePath(path);
        m_env.runUntilIdle();
    }
    // Both folders emptied and nothing recorded of them: the next run meets the pair for the first time.
    void startFreshPair() {
        const velt::testing::OtherProgram cleanUp;
        fs::remove_all(localRoot());
        fs::create_directories(localRoot());
        remoteDelete("/Trip");
        remoteFolder("/Trip");
        DropboxFolderSync::forgetStatus();
    }
    // "Album", synced and then deleted here; the run deleting it on Dropbox fails once it is aside.
    void leaveAlbumAsideByAStoppedDelete() {
        startFreshPair();
        fs::create_directories(localRoot() / "Album");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(remoteHas("/Trip/Album"));
        fs::remove_all(localRoot() / "Album");
        m_emulator->faults().failNext("files/delete_v2", 1000, 503);
        ASSERT_EQ(runSync(), 1);
        m_emulator->faults().clear();
        ASSERT_FALSE(m_counter->lastSucceeded);
        const auto records = SyncAsideJournal::pending();
        ASSERT_EQ(records.size(), 1u);
        m_albumAside = records.front().aside;
        ASSERT_TRUE(m_albumAside.starts_with("/Trip/.sync deleting Album ")) << m_albumAside;
        ASSERT_EQ(remoteNames("/Trip"), std::set<std::string>{m_albumAside.substr(6)}) << "stopped with the folder aside";
    }
    // Where leaveAlbumAsideByAStoppedDelete() left it: a name of its record's own.
    const std::string& albumAside() const { return m_albumAside; }
    bool remoteHas(const std::string& path) const { return fs::exists(accountFile(path)); }
    std::string remoteBytes(const std::string& path) const { return readFile(accountFile(path)); }

    // A run started and left to go on as the run loop turns.
    std::shared_ptr<DropboxFolderSync> startSync(bool downloading = false) {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString("/Trip", user_default_keys::kdropboxSyncPath);
        defaults.setString("", user_default_keys::kattachedLoaclPath);
        auto engine = DropboxFolderSync::create();
        engine->setIsComingFromRightViewController(true);
        engine->setIsDownloadingFiles(downloading);
        engine->setDelegate(m_counter);
        engine->doSync();
        return engine;
    }
    // One run, driven to its end; the number of syncComplete answers it gave.
    int runSync(bool downloading = false) {
        const int before = m_counter->completions;
        const auto engine = startSync(downloading);
        m_env.advanceBy(120);  // long enough for every retry's back-off
        return m_counter->completions - before;
    }
    // The names in a device folder of the synced folder, and in a Dropbox folder.
    std::set<std::string> localNames(const std::string& folder = {}) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(localRoot() / folder)) names.insert(entry.path().filename().string());
        return names;
    }
    std::set<std::string> remoteNames(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(accountFile(folder))) names.insert(entry.path().filename().string());
        return names;
    }
    int visibleAlertCount() const {
        auto window = platform::ui::Application::shared().keyWindow();
        return window ? static_cast<int>(window->visibleAlerts().size()) : 0;
    }
    // The recorded files of every synced folder, by their Dropbox key.
    std::map<std::string, SyncRecord> syncedFiles() const { return SyncStatusStore::load().files(); }
    // The status as an earlier version kept it, in the user defaults, with no status file yet.
    void storeStatusAsEarlierVersion(Value::Dictionary files, Value::Dictionary folders = {}) {
        fs::remove(SyncStatusStore::location());
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(std::move(files), user_default_keys::kDropboxSyncFiles);
        if (!folders.empty()) defaults.setObject(std::move(folders), user_default_keys::kDropboxSyncFolders);
    }
    std::string alertMessage() const {
        auto window = platform::ui::Application::shared().keyWindow();
        if (!window || window->visibleAlerts().empty()) return {};
        const auto alert = window->visibleAlerts().back();
        return alert->title() + ": " + alert->message();
    }

    std::shared_ptr<CompletionCounter> m_counter = std::make_shared<CompletionCounter>();
    std::string m_albumAside;
};

}  // namespace sync_testing
