#include "services/DropboxFolderSync.h"

#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "services/CountFolderToSync.h"
#include "services/SyncPaths.h"

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::clouds::dropbox::DBSession;

namespace {

bool isHiddenName(const std::string& name) { return name.starts_with("."); }

}  // namespace

void DropboxFolderSync::doSync() {
    if (m_phase != Phase::Created) return;
    auto session = DBSession::sharedSession();
    if (!session || !session->isLinked()) {
        finish("Cannot sync, dropbox isn't linked");
        return;
    }
    auto& defaults = UserDefaults::standardUserDefaults();
    m_dropBoxPath = sync_paths::withoutTrailingSlash(defaults.stringForKey(user_default_keys::kdropboxSyncPath));
    m_rootKey = sync_paths::lowercased(m_dropBoxPath);
    const fs::path documents = AppHome::current().documents();
    m_localRoot = !m_localFolder.empty()
                      ? m_localFolder.lexically_normal()
                      : sync_paths::localRoot(documents, defaults.stringForKey(user_default_keys::kattachedLoaclPath),
                                              m_dropBoxPath, m_options.localRootNamedAfterLastComponent);
    // The two folders come from stored settings; a run must never reach outside the local storage.
    if (m_dropBoxPath.empty() || !isPathInside(documents, m_localRoot)) {
        finish("Cannot sync, the folder does not lie inside Documents");
        return;
    }
    // A local folder that is not there (deleted, or its disk gone) would look like everything was
    // deleted here, and the run would empty the Dropbox folder. Only an attach may create it.
    if (CountFolderToSync::isSyncedFolderMissing(m_localRoot.string())) {
        if (!m_options.fillLocalOnly) {
            stopIfLocalFolderMissing();
            return;
        }
        if (auto created = FileManager::createDirectory(m_localRoot, true); !created) {
            finish("Error creating local folder " + m_dropBoxPath + ": " + created.error().message);
            return;
        }
    }
    if (auto walked = walkLocal(); !walked) {
        finish(walked.error().message);
        return;
    }
    readStatus();

    m_client = DBRestClient::create(session);
    m_client->setDelegate(weak_from_this());
    m_phase = Phase::Listing;
    listRemoteFolder({}, {});
}

void DropboxFolderSync::forgetStatus() {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(user_default_keys::kDropboxSyncFiles);
    defaults.removeObjectForKey(user_default_keys::kDropboxSyncFolders);
}

void DropboxFolderSync::forgetStatusBelow(const std::string& dropBoxPath) {
    // Every entry at or below the Dropbox folder goes, also those of items no longer on the device:
    // a stale entry would later turn a new item at that path into a deletion.
    auto& defaults = UserDefaults::standardUserDefaults();
    bool anyLeft = false;
    for (const char* key : {user_default_keys::kDropboxSyncFiles, user_default_keys::kDropboxSyncFolders}) {
        auto status = defaults.dictionaryForKey(key);
        // Dropbox names ignore case, and so do the keys the sync run records.
        const std::string folderKey = sync_paths::lowercased(sync_paths::withoutTrailingSlash(dropBoxPath));
        std::erase_if(status, [&](const auto& entry) {
            const std::string key = sync_paths::lowercased(entry.first);
            return key == folderKey || sync_paths::isBelow(key, folderKey);
        });
        if (status.empty()) {
            defaults.removeObjectForKey(key);
        } else {
            anyLeft = true;
            defaults.setObject(std::move(status), key);
        }
    }
    if (!anyLeft) forgetStatus();
}

bool DropboxFolderSync::stopIfLocalFolderMissing() {
    if (!CountFolderToSync::isSyncedFolderMissing(m_localRoot.string())) return false;
    finish(CountFolderToSync::missingFolderMessage(m_localRoot.string()));
    // After the save of the failed run: whatever comes back at this path is merged, never trusted.
    forgetStatusBelow(m_dropBoxPath);
    return true;
}

Status DropboxFolderSync::walkLocal() {
    struct Visit {
        fs::path folder;
        std::string path, key;
        bool hidden;
    };
    std::vector<Visit> toVisit{{m_localRoot, {}, {}, false}};
    while (!toVisit.empty()) {
        const Visit visit = toVisit.back();
        toVisit.pop_back();
        auto entries = FileManager::contentsOfDirectory(visit.folder);
        // A folder that cannot be read would look emptied and its items would be deleted on Dropbox.
        if (!entries) return Error{"Sync", 1, "Cannot sync, the folder \"" + visit.path + "\" cannot be read"};
        for (const auto& name : entries.value()) {
            auto attributes = FileManager::attributesOfItem(visit.folder / name);
            if (!attributes) continue;
            const FileType type = attributes.value().type;
            if (type != FileType::Folder && type != FileType::Regular) continue;
            const SyncItem item{PathString::appendingPathComponent(visit.path, name),
                                attributes.value().modificationDate, {}, visit.hidden || isHiddenName(name)};
            const std::string key = PathString::appendingPathComponent(visit.key, sync_paths::lowercased(name));
            auto& items = type == FileType::Folder ? m_localTree.folders : m_localTree.files;
            // Dropbox holds one item per name whatever its case; a second spelling here waits its turn.
            if (!items.emplace(key, item).second) {
                log("Sync skips " + item.path + ": another item differs from it only by letter case");
                continue;
            }
            if (type == FileType::Folder) toVisit.push_back({visit.folder / name, item.path, key, item.hidden});
        }
    }
    return {};
}

void DropboxFolderSync::readStatus() {
    auto& defaults = UserDefaults::standardUserDefaults();
    auto read = [&](const char* defaultsKey, std::map<std::string, WallTime>& into) {
        for (const auto& [stored, date] : defaults.dictionaryForKey(defaultsKey)) {
            // Entries saved before keys were lower-cased are matched the same way.
            const std::string key = sync_paths::lowercased(stored);
            if (!sync_paths::isBelow(key, m_rootKey)) continue;
            into[key.substr(m_rootKey.size() + 1)] = date.asDate() ? *date.asDate() : WallTime{};
        }
    };
    read(user_default_keys::kDropboxSyncFiles, m_lastStatus.files);
    read(user_default_keys::kDropboxSyncFolders, m_lastStatus.folders);
}

void DropboxFolderSync::listRemoteFolder(const std::string& path, const std::string& key) {
    const std::string folder = dropboxPathFor(path);
    m_pendingListings[sync_paths::lowercased(folder)] = {path, key};
    m_client->loadMetadata(folder);
}

void DropboxFolderSync::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) {
    if (m_phase != Phase::Listing) return;
    const auto pending = m_pendingListings.find(sync_paths::lowercased(metadata.path()));
    if (pending == m_pendingListings.end()) return;
    const PendingListing folder = pending->second;
    m_pendingListings.erase(pending);
    const bool folderHidden = folder.path.find("/.") != std::string::npos || folder.path.starts_with(".");
    for (const auto& child : metadata.contents()) {
        const std::string name = child.filename();
        if (name.empty() || name == "." || name == "..") continue;
        const std::string lowerName =
            child.pathLower().empty() ? sync_paths::lowercased(name) : PathString::lastPathComponent(child.pathLower());
        const std::string key = PathString::appendingPathComponent(folder.key, lowerName);
        const SyncItem item{PathString::appendingPathComponent(folder.path, name), child.lastModifiedDate(), child.rev(),
                            folderHidden || isHiddenName(name)};
        if (child.isDirectory()) {
            m_remoteTree.folders[key] = item;
            listRemoteFolder(item.path, key);
        } else {
            m_remoteTree.files[key] = item;
        }
    }
    if (m_pendingListings.empty()) planTasks();
}

void DropboxFolderSync::restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Listing) return;
    log("error is sync is " + error.description());
    std::string userInfo;
    for (const auto& [name, value] : error.userInfo) userInfo += name + " = " + value + "; ";
    log("error for sync user info is " + userInfo);
    finish("Couldn't get file list from Dropbox");
}

void DropboxFolderSync::finish(std::string failureMessage) {
    if (hasEnded()) return;
    const bool tasksStarted = m_phase == Phase::Running;
    m_phase = failureMessage.empty() ? Phase::Succeeded : Phase::Failed;
    m_failureMessage = std::move(failureMessage);
    // Late answers of requests still running would otherwise reach an ended run.
    if (m_client) m_client->cancelAllRequests();
    // A run that failed before touching either side leaves the status exactly as it found it.
    if (tasksStarted) saveStatus();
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
    auto& defaults = UserDefaults::standardUserDefaults();
    auto rewrite = [&](const char* defaultsKey, const std::map<std::string, WallTime>& entries) {
        Value::Dictionary status;
        // The entries of the other synced folders are kept as they are.
        for (const auto& [key, date] : defaults.dictionaryForKey(defaultsKey)) {
            if (!sync_paths::isBelow(sync_paths::lowercased(key), m_rootKey)) status[key] = date;
        }
        for (const auto& [key, date] : entries) status[m_rootKey + "/" + key] = Value(date);
        if (auto saved = defaults.setObject(std::move(status), defaultsKey); !saved) {
            log("Sync status not saved: " + saved.error().message);
        }
    };
    rewrite(user_default_keys::kDropboxSyncFiles, m_status.files);
    rewrite(user_default_keys::kDropboxSyncFolders, m_status.folders);
    defaults.synchronize();
}
