#include "services/DropboxFolderSync.h"

#include "app/state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "services/SyncPaths.h"

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::clouds::dropbox::DBSession;

void DropboxFolderSync::doSync() {
    auto session = DBSession::sharedSession();
    if (!session || !session->isLinked()) {
        finish("Cannot sync, dropbox isn't linked");
        return;
    }
    auto& defaults = UserDefaults::standardUserDefaults();
    m_dropBoxPath = sync_paths::withoutTrailingSlash(defaults.stringForKey(user_default_keys::kdropboxSyncPath));
    const fs::path documents = AppHome::current().documents();
    m_localRoot = sync_paths::localRoot(documents, defaults.stringForKey(user_default_keys::kattachedLoaclPath),
                                        m_dropBoxPath, m_isComingFromRightViewController);
    // The two folders come from stored settings; a run must never reach outside the local storage.
    if (m_dropBoxPath.empty() || !isPathInside(documents, m_localRoot)) {
        finish("Cannot sync, the folder does not lie inside Documents");
        return;
    }

    m_client = DBRestClient::create(session);
    m_client->setDelegate(weak_from_this());
    if (!m_isDownloadingFiles) walkLocal(m_localFiles, m_localFolders);
    m_lastSyncFiles = defaults.dictionaryForKey(user_default_keys::kDropboxSyncFiles);
    m_lastSyncFolders = defaults.dictionaryForKey(user_default_keys::kDropboxSyncFolders);
    startRemoteListing();
}

void DropboxFolderSync::forgetStatus() {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(user_default_keys::kDropboxSyncFiles);
    defaults.removeObjectForKey(user_default_keys::kDropboxSyncFolders);
}

void DropboxFolderSync::walkLocal(Dates& files, Dates& folders) const {
    std::vector<std::pair<fs::path, std::string>> toVisit{{m_localRoot, m_dropBoxPath}};
    while (!toVisit.empty()) {
        auto [folder, folderKey] = toVisit.back();
        toVisit.pop_back();
        auto entries = FileManager::contentsOfDirectory(folder);
        if (!entries) continue;
        for (const auto& name : entries.value()) {
            if (name.starts_with(".")) continue;
            auto attributes = FileManager::attributesOfItem(folder / name);
            if (!attributes) continue;
            const std::string key = folderKey + "/" + name;
            if (attributes.value().type == FileType::Folder) {
                folders[key] = attributes.value().modificationDate;
                toVisit.emplace_back(folder / name, key);
            } else if (attributes.value().type == FileType::Regular) {
                files[key] = attributes.value().modificationDate;
            }
        }
    }
}

void DropboxFolderSync::startRemoteListing() {
    m_remoteFiles.clear();
    m_remoteFolders.clear();
    m_remoteFileRevs.clear();
    m_remoteFoldersPendingMetadata = {sync_paths::lowercased(m_dropBoxPath)};
    m_client->loadMetadata(m_dropBoxPath);
}

std::string DropboxFolderSync::keyFor(const std::string& reportedPath) const {
    // Dropbox ignores letter case; its answer may spell the synced folder differently from the setting.
    if (!sync_paths::isBelowIgnoringCase(reportedPath, m_dropBoxPath)) return {};
    return m_dropBoxPath + reportedPath.substr(m_dropBoxPath.size());
}

void DropboxFolderSync::restClientLoadedMetadata(DBRestClient& client, const DBMetadata& metadata) {
    if (m_ended || m_tasksStarted) return;
    for (const auto& child : metadata.contents()) {
        const std::string key = keyFor(child.path());
        if (key.empty()) continue;
        if (child.isDirectory()) {
            m_remoteFolders[key] = child.lastModifiedDate();
            m_remoteFoldersPendingMetadata.insert(sync_paths::lowercased(key));
            client.loadMetadata(key);
        } else {
            m_remoteFiles[key] = child.lastModifiedDate();
            m_remoteFileRevs[key] = child.rev();
        }
    }
    m_remoteFoldersPendingMetadata.erase(sync_paths::lowercased(metadata.path()));
    if (m_remoteFoldersPendingMetadata.empty()) planTasks();
}

void DropboxFolderSync::restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& error) {
    if (m_ended) return;
    log("error is sync is " + error.description());
    std::string userInfo;
    for (const auto& [name, value] : error.userInfo) userInfo += name + " = " + value + "; ";
    log("error for sync user info is " + userInfo);
    finish("Couldn't get file list from Dropbox");
}

void DropboxFolderSync::finish(std::string failureMessage) {
    if (m_ended) return;
    m_ended = true;
    m_failureMessage = std::move(failureMessage);
    // Late answers of listings still running would otherwise reach an ended run.
    if (m_client) m_client->cancelAllRequests();
    // A run that failed before touching either side leaves the status exactly as it found it.
    if (m_failureMessage.empty() || m_tasksStarted) saveStatus();
    if (!m_failureMessage.empty()) {
        log("Sync Error: " + m_failureMessage);
        auto alert = std::make_shared<platform::ui::AlertView>("Sync Error", m_failureMessage,
                                                               std::weak_ptr<platform::ui::AlertViewDelegate>{}, "Ok");
        alert->show();
    }
    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(0.001), self, [self] {
        if (auto delegate = self->m_delegate.lock()) delegate->syncComplete(*self);
    }, "syncComplete");
}

void DropboxFolderSync::saveStatus() {
    Dates freshFiles, freshFolders;
    if (!m_localRoot.empty()) walkLocal(freshFiles, freshFolders);
    auto& defaults = UserDefaults::standardUserDefaults();
    auto rewrite = [&](const char* defaultsKey, const Dates& fresh) {
        Value::Dictionary status;
        for (const auto& [key, date] : defaults.dictionaryForKey(defaultsKey)) {
            if (!sync_paths::isBelow(key, m_dropBoxPath)) status[key] = date;
        }
        // Only what both sides hold now counts as in sync; an item that never made it across is not
        // recorded, so no later run can mistake it for a deletion.
        for (const auto& [key, date] : fresh) {
            if (m_remoteAfterRun.contains(key)) status[key] = Value(date);
        }
        if (auto saved = defaults.setObject(std::move(status), defaultsKey); !saved) {
            log("Sync status not saved: " + saved.error().message);
        }
    };
    rewrite(user_default_keys::kDropboxSyncFiles, freshFiles);
    rewrite(user_default_keys::kDropboxSyncFolders, freshFolders);
    defaults.synchronize();
}
