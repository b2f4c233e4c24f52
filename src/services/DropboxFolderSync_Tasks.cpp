#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/RunLoop.h"
#include "services/DropboxFolderSync.h"
#include "services/SyncPaths.h"

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;

namespace {

std::string formatted(std::string pattern, const std::vector<std::string>& values) {
    for (const auto& value : values) {
        const auto at = pattern.find("%@");
        if (at == std::string::npos) break;
        pattern.replace(at, 2, value);
    }
    return pattern;
}

// The service's tag chain of a failed request contains `tag`: "path/conflict/file" has "conflict".
bool hasTag(const DBError& error, const std::string& tag) {
    const auto tags = error.userInfo.find("error");
    if (tags == error.userInfo.end()) return false;
    const std::string chain = "/" + tags->second + "/";
    return chain.find("/" + tag + "/") != std::string::npos;
}

bool isNotFound(const DBError& error) { return hasTag(error, "not_found"); }

template <typename Map>
void eraseWithEverythingBelow(Map& entries, const std::string& key) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == key || sync_paths::isBelow(entry.first, key); });
}

std::optional<DeviceFileState> deviceFileAt(const fs::path& path) {
    const auto attributes = FileManager::attributesOfItem(path);
    if (!attributes || attributes.value().type != FileType::Regular) return std::nullopt;
    return DeviceFileState{attributes.value().size, attributes.value().modificationDate};
}

fs::path newReceivingPath() {
    static std::atomic<std::uint64_t> counter{0};
    const fs::path folder = AppHome::current().tmp();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder / ("sync download " + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// The folder holds the path's name in another spelling (letter case, accents' form): made by the person
// meanwhile. Writing this spelling beside it would leave two names that Dropbox takes for one, and the
// one walked second would never sync again.
bool otherSpellingHeld(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::string key = sync_paths::keyOf(name);
    const auto entries = FileManager::contentsOfDirectory(path.parent_path());
    if (!entries) return false;
    for (const auto& held : entries.value())
        if (held != name && sync_paths::keyOf(held) == key) return true;
    return false;
}

// The same for every folder from `root` down to `path` that is not there yet.
bool otherSpellingOnTheWay(const fs::path& root, const fs::path& path) {
    fs::path at = root;
    for (const auto& part : path.lexically_relative(root)) {
        at /= part;
        if (FileManager::attributesOfItem(at)) continue;
        return otherSpellingHeld(at);
    }
    return false;
}

}  // namespace

void DropboxFolderSync::planTasks() {
    fillDeviceContentHashes();
    m_status = agreedStatus(m_localTree, m_remoteTree, std::move(m_status));
    const auto tasks = planSync(m_localTree, m_remoteTree, m_status, m_options);
    m_todo.assign(tasks.begin(), tasks.end());
    // Kept before any task: stopped half-way, the next run must not take the old record for this pair's.
    if (m_newPair || m_identity != m_store.identity(m_rootKey)) m_store.notePair(m_rootKey, m_identity, m_newPair);
    m_newPair = false;
    m_phase = Phase::Running;
    m_tasksStarted = true;
    performNextTask();
}

fs::path DropboxFolderSync::localPathFor(const std::string& pathBelowRoot) const {
    if (pathBelowRoot.empty()) return {};
    const fs::path path = (m_localRoot / pathBelowRoot).lexically_normal();
    // Names come from the service: one that would lead out of the synced folder is never acted on.
    return isPathInside(m_localRoot, path) ? path : fs::path{};
}

std::string DropboxFolderSync::dropboxPathFor(const std::string& pathBelowRoot) const {
    return pathBelowRoot.empty() ? m_dropBoxPath : m_dropBoxPath + "/" + pathBelowRoot;
}

std::optional<std::string> DropboxFolderSync::keyOfDropboxPath(const std::string& dropboxPath) const {
    const std::string key = sync_paths::keyOf(dropboxPath);
    if (!sync_paths::isBelow(key, m_rootKey)) return std::nullopt;
    return key.substr(m_rootKey.size() + 1);
}

std::string DropboxFolderSync::describeLastTask() const {
    return dropboxPathFor(m_lastTask->remotePath.empty() ? m_lastTask->localPath : m_lastTask->remotePath);
}

void DropboxFolderSync::scheduleNextTask() {
    if (hasEnded()) return;
    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(0.001), self, [self] { self->performNextTask(); }, "next sync task");
}

void DropboxFolderSync::deferLastTask(const std::string& why) {
    log("Sync leaves " + describeLastTask() + " to its next pass: " + why);
    m_anotherPass = true;
    scheduleNextTask();
}

void DropboxFolderSync::refuseLastTask(const std::string& why) {
    m_refused[m_lastTask->localPath.empty() ? m_lastTask->remotePath : m_lastTask->localPath] = why;
    m_refusedKeys.push_back(m_lastTask->key);
    scheduleNextTask();
}

void DropboxFolderSync::recordFile(const std::string& key, const SyncRecord& record) {
    m_status.files[key] = record;
    m_store.noteFile(m_rootKey, key, &record);
}

void DropboxFolderSync::forgetFile(const std::string& key) {
    m_status.files.erase(key);
    m_store.noteFile(m_rootKey, key, nullptr);
}

void DropboxFolderSync::recordFolder(const std::string& key, WallTime date) {
    m_status.folders[key] = date;
    m_store.noteFolder(m_rootKey, key, date);
}

void DropboxFolderSync::forgetBelow(const std::string& key, bool files, bool folders) {
    if (files) eraseWithEverythingBelow(m_status.files, key);
    if (folders) eraseWithEverythingBelow(m_status.folders, key);
    m_store.noteForgotten(m_rootKey, key, files, folders);
}

void DropboxFolderSync::removeFolderIfEmptied(const fs::path& folder) {
    const auto entries = FileManager::contentsOfDirectory(folder);
    if (!entries) return;
    for (const auto& name : entries.value()) {
        // Anything but the desktop's view settings keeps the folder: it arrived meanwhile, or it is a
        // hidden item that never went to Dropbox. The next run decides again.
        if (name != ".DS_Store") return;
    }
    if (auto removed = FileManager::removeItem(folder); !removed) {
        log("Sync kept the folder " + folder.string() + ": " + removed.error().message);
        return;
    }
    forgetBelow(m_lastTask->key, false, true);
}

void DropboxFolderSync::performNextTask() {
    if (hasEnded()) return;
    // Gone during the run: a download would re-create it with one file, and the next run would read
    // everything else as deleted here.
    if (stopIfLocalFolderMissing()) return;
    if (m_todo.empty()) {
        passDone();
        return;
    }
    m_lastTask = m_todo.front();
    m_todo.pop_front();
    const SyncTask& task = *m_lastTask;
    for (const auto& refused : m_refusedKeys) {
        if (task.key == refused || sync_paths::isBelow(task.key, refused)) {
            scheduleNextTask();
            return;
        }
    }
    const bool needsLocalPath = task.action != SyncAction::DeleteDropboxFile &&
                                task.action != SyncAction::DeleteDropboxFolder &&
                                task.action != SyncAction::SetAsideDropboxItem;
    const fs::path local = localPathFor(task.localPath);
    if (needsLocalPath && local.empty()) {
        finish(formatted("Cannot sync %@: the name is not allowed on this device", {describeLastTask()}));
        return;
    }

    switch (task.action) {
    case SyncAction::DownloadFile:
        downloadLastTask(local);
        return;
    case SyncAction::UploadFile:
        uploadLastTask(local);
        return;
    case SyncAction::DeleteDropboxFile:
        m_client->deletePath(dropboxPathFor(task.remotePath), task.rev);
        return;
    case SyncAction::DeleteDropboxFolder:
        // A folder has no revision to delete by: its listing shows first whether anything arrived.
        m_client->loadMetadata(dropboxPathFor(task.remotePath));
        return;
    case SyncAction::DeleteLocalFile:
        deleteLocalFileOfLastTask(local);
        return;
    case SyncAction::SetAsideLocalItem:
        setAsideLocalItemOfLastTask(local);
        return;
    case SyncAction::SetAsideDropboxItem:
        m_client->movePath(dropboxPathFor(task.remotePath), dropboxPathFor(task.setAsideAs));
        return;
    case SyncAction::CreateLocalFolder:
        if (otherSpellingOnTheWay(m_localRoot, local)) {
            deferLastTask("the device holds its name in another spelling now");
            return;
        }
        if (!FileManager::directoryExists(local)) {
            if (auto created = FileManager::createDirectory(local, true); !created) {
                finish(formatted("Error creating local folder %@: %@", {describeLastTask(), created.error().message}));
                return;
            }
        }
        recordFolder(task.key, m_remoteTree.folders[task.key].modified);
        break;
    case SyncAction::CreateDropboxFolder:
        m_client->createFolder(dropboxPathFor(task.remotePath));
        return;
    case SyncAction::DeleteLocalFolder:
        removeFolderIfEmptied(local);
        break;
    }
    scheduleNextTask();
}

void DropboxFolderSync::setAsideLocalItemOfLastTask(const fs::path& local) {
    const SyncTask& task = *m_lastTask;
    const fs::path aside = localPathFor(task.setAsideAs);
    if (aside.empty()) {
        finish(formatted("Error keeping a conflicted copy of %@: %@ is not allowed on this device",
                         {describeLastTask(), task.setAsideAs}));
        return;
    }
    // Taken since the listing: the next pass names the copy anew.
    if (FileManager::attributesOfItem(aside)) {
        deferLastTask(task.setAsideAs + " arrived meanwhile");
        return;
    }
    if (auto moved = FileManager::moveItem(local, aside); !moved) {
        finish(formatted("Error keeping a conflicted copy of %@: %@", {describeLastTask(), moved.error().message}));
        return;
    }
    // The name is empty on the device now; Dropbox's copy must come down, never be taken for deleted.
    forgetBelow(task.key, true, true);
    m_anotherPass = true;
    scheduleNextTask();
}

void DropboxFolderSync::downloadLastTask(const fs::path& local) {
    if (otherSpellingOnTheWay(m_localRoot, local.parent_path())) {
        deferLastTask("the device holds a folder on its way in another spelling now");
        return;
    }
    if (!FileManager::directoryExists(local.parent_path())) FileManager::createDirectory(local.parent_path(), false);
    // It arrives outside the synced folder and is put in place only if the device file is still as the
    // plan saw it. It is the version listed: one stored since would be recorded as the listed one, and an
    // edit of it could never be told from the version the device holds.
    const SyncItem& listed = m_remoteTree.files[m_lastTask->key];
    DBMetadata version;
    version.setPath(dropboxPathFor(m_lastTask->remotePath));
    version.setRev(listed.rev);
    version.setTotalBytes(static_cast<std::int64_t>(listed.size));
    version.setContentHash(listed.contentHash);
    m_receiving = newReceivingPath();
    m_client->loadFile(version.path(), m_receiving.string(), version);
}

void DropboxFolderSync::uploadLastTask(const fs::path& local) {
    m_sending = deviceFileAt(local);
    if (!m_sending) {
        deferLastTask("the device file is gone");
        return;
    }
    const std::string remote = dropboxPathFor(m_lastTask->remotePath);
    // Never stored under another name: a clash means Dropbox changed meanwhile, which the next pass decides.
    m_client->uploadFile(PathString::lastPathComponent(remote), sync_paths::parentOf(remote),
                         m_lastTask->rev.empty() ? std::nullopt : std::optional<std::string>(m_lastTask->rev),
                         local.string(), DBRestClient::OnClash::Refuse);
}

void DropboxFolderSync::deleteLocalFileOfLastTask(const fs::path& local) {
    if (FileManager::attributesOfItem(local)) {
        if (deviceFileAt(local) != m_lastTask->deviceBefore) {
            deferLastTask("the device file changed");
            return;
        }
        if (auto removed = FileManager::removeItem(local); !removed) {
            finish(formatted("Error deleting local file %@: %@", {describeLastTask(), removed.error().message}));
            return;
        }
    }
    forgetFile(m_lastTask->key);
    scheduleNextTask();
}

void DropboxFolderSync::restClientLoadedFile(DBRestClient&, const std::string& destPath) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    placeDownload(destPath);
}

void DropboxFolderSync::placeDownload(const fs::path& received) {
    const SyncTask& task = *m_lastTask;
    const SyncItem remote = m_remoteTree.files[task.key];
    if (auto set = FileManager::setModificationDate(received, remote.modified); !set) {
        finish(formatted("Error setting modified date: %@", {set.error().message}));
        return;
    }
    const fs::path target = localPathFor(task.localPath);
    const bool somethingThere = FileManager::attributesOfItem(target).ok() || otherSpellingHeld(target);
    const bool asPlanned = task.deviceBefore ? deviceFileAt(target) == task.deviceBefore : !somethingThere;
    if (!asPlanned) {
        // The device file changed while Dropbox's version was on its way: both are kept, the device's
        // edit under its name.
        const std::string asideName =
            conflictedCopyName(PathString::lastPathComponent(task.localPath), remote.modified);
        fs::path aside = target.parent_path() / asideName;
        for (int number = 2; FileManager::attributesOfItem(aside).ok(); ++number)
            aside = target.parent_path() / numberedName(asideName, number);
        if (auto moved = FileManager::moveItem(received, aside); !moved) {
            finish(formatted("Error keeping a conflicted copy of %@: %@", {describeLastTask(), moved.error().message}));
            return;
        }
        m_receiving.clear();
        // Dropbox's version is safe beside it, so the device file counts as an edit of that version.
        recordFile(task.key, SyncRecord{remote.modified, true, task.deviceBefore.value_or(DeviceFileState{}),
                                        remote.rev, remote.contentHash});
        deferLastTask("the device file changed while the download was on its way");
        return;
    }
    std::error_code error;
    // Replacing is a rename over the old file; a name that was free must still be free.
    if (task.deviceBefore) fs::rename(received, target, error);
    else if (auto moved = FileManager::moveItem(received, target); !moved) error = std::make_error_code(std::errc::file_exists);
    if (error) {
        finish(formatted("Error saving %@: %@", {describeLastTask(), error.message()}));
        return;
    }
    m_receiving.clear();
    if (const auto placed = deviceFileAt(target)) {
        // Also for the older Dropbox copy of a conflict, which lands beside the device's newer file: that
        // version is safe on the device, so the next run sees only the device's edit.
        recordFile(task.key, SyncRecord{remote.modified, true, *placed, remote.rev, remote.contentHash});
    }
    scheduleNextTask();
}

void DropboxFolderSync::restClientLoadFileFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    std::error_code ignored;
    fs::remove(m_receiving, ignored);
    m_receiving.clear();
    if (isNotFound(error)) {
        deferLastTask("the file is no longer on Dropbox");
        return;
    }
    log("error file download  is " + error.description());
    finish("File downloading failed.Please try again later");
}

void DropboxFolderSync::restClientUploadedFileFromMetadata(DBRestClient&, const std::string&, const std::string& srcPath,
                                                           const DBMetadata& metadata) {
    if (m_phase != Phase::Running || !m_lastTask || !m_sending) return;
    const std::string key = keyOfDropboxPath(metadata.path()).value_or(m_lastTask->key);
    if (key != m_lastTask->key) log("Dropbox stored " + describeLastTask() + " as " + metadata.path());
    // Recorded is the device file as its bytes began to go. An edit saved while they went stays an edit.
    recordFile(key, SyncRecord{metadata.lastModifiedDate(), true, *m_sending, metadata.rev(), metadata.contentHash()});
    if (deviceFileAt(srcPath) != m_sending || static_cast<std::uint64_t>(metadata.totalBytes()) != m_sending->size)
        m_anotherPass = true;
    m_sending.reset();
    scheduleNextTask();
}

void DropboxFolderSync::restClientUploadFileFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    m_sending.reset();
    if (hasTag(error, "disallowed_name")) {
        refuseLastTask("Dropbox does not accept this name");
    } else if (hasTag(error, "conflict")) {
        deferLastTask("Dropbox holds another version there");
    } else {
        log("error file upload  is " + error.description());
        finish("Error in uploading to dropbox.Please try again later");
    }
}

void DropboxFolderSync::restClientCreatedFolder(DBRestClient&, const DBMetadata& folder) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    recordFolder(m_lastTask->key, folder.lastModifiedDate());
    scheduleNextTask();
}

void DropboxFolderSync::restClientCreateFolderFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    if (hasTag(error, "disallowed_name")) {
        refuseLastTask("Dropbox does not accept this name");
    } else if (hasTag(error, "conflict") && hasTag(error, "folder")) {
        // Made meanwhile by someone else: what the task wanted.
        recordFolder(m_lastTask->key, {});
        scheduleNextTask();
    } else if (hasTag(error, "conflict")) {
        deferLastTask("a file is in the way on Dropbox");
    } else {
        finish(formatted("Error creating dropbox folder: %@", {error.description()}));
    }
}

void DropboxFolderSync::deleteDropboxFolderIfAsPlanned(const DBMetadata& folder) {
    if (!m_lastTask || m_lastTask->action != SyncAction::DeleteDropboxFolder) return;
    if (!folder.isDirectory()) {
        deferLastTask("a file took the folder's place");
        return;
    }
    for (const auto& child : folder.contents()) {
        const std::string key = PathString::appendingPathComponent(m_lastTask->key, sync_paths::keyOf(child.filename()));
        const SyncItem* known = nullptr;
        auto& items = child.isDirectory() ? m_remoteTree.folders : m_remoteTree.files;
        if (const auto found = items.find(key); found != items.end()) known = &found->second;
        if (!known || !known->hidden || known->rev != child.rev()) {
            deferLastTask("the folder holds items that arrived or stayed meanwhile");
            return;
        }
    }
    m_client->deletePath(dropboxPathFor(m_lastTask->remotePath));
}

void DropboxFolderSync::restClientLoadMetadataFailedWithError(DBRestClient& client, const DBError& error) {
    const bool checkingFolder = m_phase == Phase::Running && m_lastTask && m_lastTask->action == SyncAction::DeleteDropboxFolder;
    if (m_phase != Phase::Listing && !checkingFolder) return;
    if (checkingFolder && isNotFound(error)) {
        restClientDeletedPath(client, describeLastTask());
        return;
    }
    // The folder's own listing, or its record, is asked for alone: nothing else is pending then.
    const bool askingForRoot = m_checkingDropboxFolder || m_pendingListings.contains(m_rootKey);
    if (!checkingFolder && askingForRoot && isNotFound(error)) {
        stopForDropboxFolder("is not there");
        return;
    }
    log("error is sync is " + error.description());
    std::string userInfo;
    for (const auto& [name, value] : error.userInfo) userInfo += name + " = " + value + "; ";
    log("error for sync user info is " + userInfo);
    finish("Couldn't get file list from Dropbox");
}

void DropboxFolderSync::restClientDeletedPath(DBRestClient&, const std::string&) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    if (m_lastTask->action == SyncAction::DeleteDropboxFolder) {
        forgetBelow(m_lastTask->key, true, true);
    } else {
        forgetFile(m_lastTask->key);
    }
    scheduleNextTask();
}

void DropboxFolderSync::restClientDeletePathFailedWithError(DBRestClient& client, const DBError& error) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    if (isNotFound(error)) {
        // Already gone is what the task wanted; a pass more shows whether a newer version took its place.
        m_anotherPass = true;
        restClientDeletedPath(client, describeLastTask());
        return;
    }
    // The revision decided on is no longer current: someone edited the file, and the edit wins.
    if (hasTag(error, "conflict") || hasTag(error, "not_file")) {
        deferLastTask("Dropbox holds a newer version");
        return;
    }
    // A delete that did not happen keeps its status entry, so the next run decides it again.
    finish(formatted("Error deleting dropbox item %@: %@", {describeLastTask(), error.description()}));
}

void DropboxFolderSync::restClientMovedPathTo(DBRestClient&, const std::string&, const DBMetadata&) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    forgetBelow(m_lastTask->key, true, true);
    m_anotherPass = true;
    scheduleNextTask();
}

void DropboxFolderSync::restClientMovePathFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    if (isNotFound(error)) {
        deferLastTask("the item is no longer on Dropbox");
        return;
    }
    // The copy's name was taken on Dropbox meanwhile: the next pass names it anew.
    if (hasTag(error, "conflict")) {
        deferLastTask(m_lastTask->setAsideAs + " arrived meanwhile on Dropbox");
        return;
    }
    finish(formatted("Error keeping a conflicted copy of %@: %@", {describeLastTask(), error.description()}));
}
