#include <vector>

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

bool isNotFound(const DBError& error) {
    const auto tag = error.userInfo.find("error");
    return tag != error.userInfo.end() && tag->second.find("not_found") != std::string::npos;
}

template <typename Map>
void eraseWithEverythingBelow(Map& entries, const std::string& key) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first == key || sync_paths::isBelow(entry.first, key); });
}

}  // namespace

void DropboxFolderSync::planTasks() {
    m_status = agreedStatus(m_localTree, m_remoteTree, m_options.fillLocalOnly ? SyncStatus{} : m_lastStatus);
    const auto tasks = planSync(m_localTree, m_remoteTree, m_lastStatus, m_options);
    m_todo.assign(tasks.begin(), tasks.end());
    m_phase = Phase::Running;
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

std::string DropboxFolderSync::describeLastTask() const {
    return dropboxPathFor(m_lastTask->remotePath.empty() ? m_lastTask->localPath : m_lastTask->remotePath);
}

void DropboxFolderSync::scheduleNextTask() {
    if (hasEnded()) return;
    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(0.001), self, [self] { self->performNextTask(); }, "next sync task");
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
    eraseWithEverythingBelow(m_status.folders, m_lastTask->key);
}

void DropboxFolderSync::performNextTask() {
    if (hasEnded()) return;
    // Gone during the run: a download would re-create it with one file, and the next run would read
    // everything else as deleted here.
    if (stopIfLocalFolderMissing()) return;
    if (m_todo.empty()) {
        finish({});
        return;
    }
    m_lastTask = m_todo.front();
    m_todo.pop_front();
    const SyncTask& task = *m_lastTask;
    const bool needsLocalPath = task.action != SyncAction::DeleteDropboxFile && task.action != SyncAction::DeleteDropboxFolder;
    const fs::path local = localPathFor(task.localPath);
    if (needsLocalPath && local.empty()) {
        finish(formatted("Cannot sync %@: the name is not allowed on this device", {describeLastTask()}));
        return;
    }

    switch (task.action) {
    case SyncAction::DownloadFile:
        if (!FileManager::directoryExists(local.parent_path())) FileManager::createDirectory(local.parent_path(), false);
        m_client->loadFile(dropboxPathFor(task.remotePath), local.string());
        return;
    case SyncAction::UploadFile: {
        const std::string remote = dropboxPathFor(task.remotePath);
        m_client->uploadFile(PathString::lastPathComponent(remote), sync_paths::parentOf(remote),
                             task.rev.empty() ? std::nullopt : std::optional<std::string>(task.rev), local.string());
        return;
    }
    case SyncAction::DeleteDropboxFile:
    case SyncAction::DeleteDropboxFolder:
        m_client->deletePath(dropboxPathFor(task.remotePath));
        return;
    case SyncAction::DeleteLocalFile:
        if (FileManager::attributesOfItem(local)) {
            if (auto removed = FileManager::removeItem(local); !removed) {
                finish(formatted("Error deleting local file %@: %@", {describeLastTask(), removed.error().message}));
                return;
            }
        }
        m_status.files.erase(task.key);
        break;
    case SyncAction::SetAsideLocalFile: {
        const fs::path aside = localPathFor(task.setAsideAs);
        if (aside.empty() || FileManager::attributesOfItem(aside)) {
            finish(formatted("Error keeping a conflicted copy of %@: %@ already exists",
                             {describeLastTask(), task.setAsideAs}));
            return;
        }
        if (auto moved = FileManager::moveItem(local, aside); !moved) {
            finish(formatted("Error keeping a conflicted copy of %@: %@", {describeLastTask(), moved.error().message}));
            return;
        }
        // The name is empty on the device now; Dropbox's copy must come down, never be taken for deleted.
        m_status.files.erase(task.key);
        break;
    }
    case SyncAction::CreateLocalFolder:
        if (!FileManager::directoryExists(local)) {
            if (auto created = FileManager::createDirectory(local, true); !created) {
                finish(formatted("Error creating local folder %@: %@", {describeLastTask(), created.error().message}));
                return;
            }
        }
        m_status.folders[task.key] = m_remoteTree.folders[task.key].modified;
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

void DropboxFolderSync::restClientLoadedFile(DBRestClient&, const std::string& destPath) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    const WallTime remoteDate = m_remoteTree.files[m_lastTask->key].modified;
    if (auto set = FileManager::setModificationDate(destPath, remoteDate); !set) {
        finish(formatted("Error setting modified date: %@", {set.error().message}));
        return;
    }
    // Also for the older Dropbox copy of a conflict, which lands beside the device's newer file: that
    // version is safe on the device, so the next run sees only the device's edit.
    m_status.files[m_lastTask->key] = remoteDate;
    scheduleNextTask();
}

void DropboxFolderSync::restClientLoadFileFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Running) return;
    log("error file download  is " + error.description());
    finish("File downloading failed.Please try again later");
}

void DropboxFolderSync::restClientUploadedFileFromMetadata(DBRestClient&, const std::string&, const std::string& srcPath,
                                                           const DBMetadata& metadata) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    if (auto set = FileManager::setModificationDate(srcPath, metadata.lastModifiedDate()); !set) {
        finish(formatted("Error setting modified date: %@", {set.error().message}));
        return;
    }
    m_status.files[m_lastTask->key] = metadata.lastModifiedDate();
    scheduleNextTask();
}

void DropboxFolderSync::restClientUploadFileFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Running) return;
    log("error file upload  is " + error.description());
    finish("Error in uploading to dropbox.Please try again later");
}

void DropboxFolderSync::restClientCreatedFolder(DBRestClient&, const DBMetadata& folder) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    m_status.folders[m_lastTask->key] = folder.lastModifiedDate();
    scheduleNextTask();
}

void DropboxFolderSync::restClientCreateFolderFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::Running) return;
    finish(formatted("Error creating dropbox folder: %@", {error.description()}));
}

void DropboxFolderSync::restClientDeletedPath(DBRestClient&, const std::string&) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    if (m_lastTask->action == SyncAction::DeleteDropboxFolder) {
        eraseWithEverythingBelow(m_status.folders, m_lastTask->key);
        eraseWithEverythingBelow(m_status.files, m_lastTask->key);
    } else {
        m_status.files.erase(m_lastTask->key);
    }
    scheduleNextTask();
}

void DropboxFolderSync::restClientDeletePathFailedWithError(DBRestClient& client, const DBError& error) {
    if (m_phase != Phase::Running || !m_lastTask) return;
    // Already gone is what the task wanted.
    if (isNotFound(error)) {
        restClientDeletedPath(client, describeLastTask());
        return;
    }
    // A delete that did not happen keeps its status entry, so the next run decides it again.
    finish(formatted("Error deleting dropbox item %@: %@", {describeLastTask(), error.description()}));
}
