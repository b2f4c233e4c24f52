#include "services/DropboxFolderSync.h"

#include <fstream>

#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ContentDigest.h"
#include "platform/ui/AlertView.h"
#include "services/CountFolderToSync.h"
#include "services/SyncPaths.h"
#include "services/SyncStatusStore.h"

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::clouds::dropbox::DBSession;

namespace {

// Passes of one run: the first, and up to two more for what changed under it while it went on.
constexpr int kMaxPasses = 3;

bool isHiddenName(const std::string& name) { return name.starts_with("."); }

std::string dropboxContentHashOf(const fs::path& file) {
    platform::net::ContentDigest digest(platform::net::ContentDigest::Kind::DropboxContentHash);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint64_t position = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        digest.update(position, buffer.data(), got);
        position += got;
    }
    return in.bad() ? std::string() : digest.value();
}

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
    m_rootKey = sync_paths::keyOf(m_dropBoxPath);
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
    m_status = m_options.fillLocalOnly ? SyncStatus{} : sync_status_store::read(m_rootKey);
    m_client = DBRestClient::create(session);
    m_client->setDelegate(weak_from_this());
    startPass();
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
        // Dropbox matches names by their folded form, and so do the keys the sync run records.
        const std::string folderKey = sync_paths::keyOf(sync_paths::withoutTrailingSlash(dropBoxPath));
        std::erase_if(status, [&](const auto& entry) {
            const std::string key = sync_paths::keyOf(entry.first);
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

void DropboxFolderSync::startPass() {
    ++m_pass;
    m_anotherPass = false;
    m_localTree = {};
    m_remoteTree = {};
    if (auto walked = walkLocal(); !walked) {
        finish(walked.error().message);
        return;
    }
    m_phase = Phase::Listing;
    listRemoteFolder({}, {});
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
            const SyncItem item{PathString::appendingPathComponent(visit.path, name), attributes.value().modificationDate,
                                type == FileType::Regular ? attributes.value().size : 0, {}, {},
                                visit.hidden || isHiddenName(name)};
            if (const std::string why = sync_paths::whyDropboxRefuses(name); !why.empty() && !item.hidden) {
                // Attaching sends nothing up, so it has nothing to report.
                if (!m_options.fillLocalOnly) m_refused[item.path] = why;
                continue;
            }
            const std::string key = PathString::appendingPathComponent(visit.key, sync_paths::keyOf(name));
            auto& items = type == FileType::Folder ? m_localTree.folders : m_localTree.files;
            // Dropbox holds one item per name whatever its case; a second spelling here waits its turn.
            if (!items.emplace(key, item).second) {
                log("Sync skips " + item.path + ": another item differs from it only by letter case or accents");
                continue;
            }
            if (type == FileType::Folder) toVisit.push_back({visit.folder / name, item.path, key, item.hidden});
        }
    }
    return {};
}

void DropboxFolderSync::listRemoteFolder(const std::string& path, const std::string& key) {
    const std::string folder = dropboxPathFor(path);
    m_pendingListings[sync_paths::keyOf(folder)] = {path, key};
    m_client->loadMetadata(folder);
}

void DropboxFolderSync::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) {
    if (m_phase == Phase::Running) {
        deleteDropboxFolderIfAsPlanned(metadata);
        return;
    }
    if (m_phase != Phase::Listing) return;
    const auto pending = m_pendingListings.find(sync_paths::keyOf(metadata.path()));
    if (pending == m_pendingListings.end()) return;
    const PendingListing folder = pending->second;
    m_pendingListings.erase(pending);
    const bool folderHidden = folder.path.find("/.") != std::string::npos || folder.path.starts_with(".");
    for (const auto& child : metadata.contents()) {
        const std::string name = child.filename();
        if (name.empty() || name == "." || name == "..") continue;
        const std::string key = PathString::appendingPathComponent(folder.key, sync_paths::keyOf(name));
        const SyncItem item{PathString::appendingPathComponent(folder.path, name), child.lastModifiedDate(),
                            static_cast<std::uint64_t>(child.totalBytes()), child.rev(), child.contentHash(),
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

void DropboxFolderSync::fillDeviceContentHashes() {
    for (const auto& key : keysToCompareByContent(m_localTree, m_remoteTree, m_status, m_options)) {
        auto& item = m_localTree.files[key];
        const fs::path local = localPathFor(item.path);
        if (!local.empty()) item.contentHash = dropboxContentHashOf(local);
    }
}

void DropboxFolderSync::passDone() {
    if (m_anotherPass && m_pass < kMaxPasses) {
        startPass();
        return;
    }
    if (m_anotherPass) log("Sync leaves changes made during the run to the next run");
    finish({});
}

void DropboxFolderSync::finish(std::string failureMessage) {
    if (hasEnded()) return;
    m_phase = failureMessage.empty() ? Phase::Succeeded : Phase::Failed;
    m_failureMessage = std::move(failureMessage);
    // Late answers of requests still running would otherwise reach an ended run.
    if (m_client) m_client->cancelAllRequests();
    std::error_code ignored;
    if (!m_receiving.empty()) fs::remove(m_receiving, ignored);
    // A run that failed before touching either side leaves the status exactly as it found it.
    if (m_tasksStarted) sync_status_store::save(m_rootKey, m_status);
    std::string message = m_failureMessage;
    if (!m_refused.empty()) message += (message.empty() ? "" : "\n\n") + refusedNamesText();
    if (!message.empty()) {
        log("Sync Error: " + message);
        auto alert = std::make_shared<platform::ui::AlertView>("Sync Error", message,
                                                               std::weak_ptr<platform::ui::AlertViewDelegate>{}, "Ok");
        alert->show();
    }
    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(0.001), self, [self] {
        if (auto delegate = self->m_delegate.lock()) delegate->syncComplete(*self);
    }, "syncComplete");
}

std::string DropboxFolderSync::refusedNamesText() const {
    std::string text = "These items were not synced because Dropbox cannot store their names:";
    for (const auto& [path, why] : m_refused) text += "\n\"" + path + "\": " + why;
    return text;
}
