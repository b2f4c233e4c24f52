#include <chrono>
#include <cmath>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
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

}  // namespace

bool DropboxFolderSync::everythingBelowIsRecorded(const std::string& folderKey) const {
    for (const auto& [key, date] : m_remoteFiles) {
        if (sync_paths::isBelow(key, folderKey) && !m_lastSyncFiles.contains(key)) return false;
    }
    for (const auto& [key, date] : m_remoteFolders) {
        if (sync_paths::isBelow(key, folderKey) && !m_lastSyncFolders.contains(key)) return false;
    }
    return true;
}

void DropboxFolderSync::planTasks() {
    // A download-mode run only fills the new local folder: nothing it finds recorded may turn into a
    // deletion on Dropbox.
    const bool useStatus = !m_isDownloadingFiles;
    std::vector<std::shared_ptr<SyncTask>> folderAdditions, fileTasks, folderDeletions;

    std::set<std::string> folderKeys;
    for (const auto& [key, date] : m_localFolders) folderKeys.insert(key);
    for (const auto& [key, date] : m_remoteFolders) folderKeys.insert(key);
    // Sorted keys put an enclosing folder before what it holds: created first, deleted last.
    for (const auto& key : folderKeys) {
        const bool local = m_localFolders.contains(key), remote = m_remoteFolders.contains(key);
        const bool synced = useStatus && m_lastSyncFolders.contains(key);
        if (local && !remote) {
            if (synced) folderDeletions.push_back(SyncTask::syncTaskWithTypeAndPath(SyncTask::kKeepLocalFolder, key));
            else folderAdditions.push_back(SyncTask::syncTaskWithTypeAndPath(SyncTask::kCreateDropboxFolder, key));
        } else if (!local && remote) {
            // A folder deleted here while something new arrived in it on Dropbox is kept and recreated,
            // so the new items are not deleted with it.
            if (synced && everythingBelowIsRecorded(key)) {
                folderDeletions.push_back(SyncTask::syncTaskWithTypeAndPath(SyncTask::kDeleteDropboxFolder, key));
            } else {
                folderAdditions.push_back(SyncTask::syncTaskWithTypeAndPath(SyncTask::kCreateLocalFolder, key));
            }
        }
    }
    std::reverse(folderDeletions.begin(), folderDeletions.end());

    std::set<std::string> fileKeys;
    for (const auto& [key, date] : m_localFiles) fileKeys.insert(key);
    for (const auto& [key, date] : m_remoteFiles) fileKeys.insert(key);
    for (const auto& key : fileKeys) {
        const bool local = m_localFiles.contains(key), remote = m_remoteFiles.contains(key);
        const bool synced = useStatus && m_lastSyncFiles.contains(key);
        int type = 0;
        if (local && remote) {
            const double localTime = std::chrono::duration<double>(m_localFiles[key].time_since_epoch()).count();
            const double remoteTime = std::chrono::duration<double>(m_remoteFiles[key].time_since_epoch()).count();
            if (std::fabs(localTime - remoteTime) >= 2.0) {
                log("file is " + key);
                type = localTime <= remoteTime ? SyncTask::kDownloadFile : SyncTask::kUploadFile;
            }
        } else if (remote) {
            type = synced ? SyncTask::kDeleteDropboxFile : SyncTask::kDownloadFile;
        } else {
            type = synced ? SyncTask::kDeleteLocalFile : SyncTask::kUploadFile;
        }
        if (type != 0) fileTasks.push_back(SyncTask::syncTaskWithTypeAndPath(type, key));
    }

    m_remoteAfterRun.clear();
    for (const auto& [key, date] : m_remoteFiles) m_remoteAfterRun.insert(key);
    for (const auto& [key, date] : m_remoteFolders) m_remoteAfterRun.insert(key);

    m_todo.clear();
    for (auto* group : {&folderAdditions, &fileTasks, &folderDeletions}) m_todo.insert(m_todo.end(), group->begin(), group->end());
    m_tasksStarted = true;
    performNextTask();
}

fs::path DropboxFolderSync::localPathFor(const std::string& key) const {
    if (!sync_paths::isBelow(key, m_dropBoxPath)) return {};
    const fs::path path = (m_localRoot / key.substr(m_dropBoxPath.size() + 1)).lexically_normal();
    // Keys come from the service: one that would lead out of the synced folder is never acted on.
    return isPathInside(m_localRoot, path) ? path : fs::path{};
}

void DropboxFolderSync::scheduleNextTask() {
    if (m_ended) return;
    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(0.001), self, [self] { self->performNextTask(); }, "next sync task");
}

void DropboxFolderSync::failTask(const std::string& message) { finish(message); }

void DropboxFolderSync::performNextTask() {
    if (m_ended) return;
    if (m_todo.empty()) {
        finish({});
        return;
    }
    m_lastTask = m_todo.front();
    m_todo.pop_front();
    const std::string& key = m_lastTask->path();
    const fs::path local = localPathFor(key);
    if (local.empty()) {
        failTask(formatted("Cannot sync %@: the name is not allowed on this device", {key}));
        return;
    }

    switch (m_lastTask->taskType()) {
    case SyncTask::kDownloadFile:
        if (!FileManager::directoryExists(local.parent_path())) {
            FileManager::createDirectory(local.parent_path(), false);
        }
        m_client->loadFile(key, local.string());
        return;
    case SyncTask::kUploadFile: {
        const auto rev = m_remoteFileRevs.find(key);
        m_client->uploadFile(local.filename().string(), sync_paths::parentOf(key),
                             rev == m_remoteFileRevs.end() ? std::nullopt : std::optional<std::string>(rev->second),
                             local.string());
        return;
    }
    case SyncTask::kDeleteDropboxFile:
    case SyncTask::kDeleteDropboxFolder:
        m_client->deletePath(key);
        return;
    case SyncTask::kDeleteLocalFile:
        if (FileManager::attributesOfItem(local)) {
            if (auto removed = FileManager::removeItem(local); !removed) {
                failTask(formatted("Error deleting local file %@: %@", {key, removed.error().message}));
                return;
            }
        }
        break;
    case SyncTask::kCreateLocalFolder:
        if (!FileManager::directoryExists(local)) {
            if (auto created = FileManager::createDirectory(local, true); !created) {
                failTask(formatted("Error creating local folder %@: %@", {key, created.error().message}));
                return;
            }
        }
        break;
    case SyncTask::kCreateDropboxFolder:
        m_client->createFolder(key);
        return;
    case SyncTask::kKeepLocalFolder:
        break;
    }
    scheduleNextTask();
}

void DropboxFolderSync::restClientLoadedFile(DBRestClient&, const std::string& destPath) {
    if (m_ended || !m_lastTask) return;
    if (auto set = FileManager::setModificationDate(destPath, m_remoteFiles[m_lastTask->path()]); !set) {
        failTask(formatted("Error setting modified date: %@", {set.error().message}));
        return;
    }
    scheduleNextTask();
}

void DropboxFolderSync::restClientLoadFileFailedWithError(DBRestClient&, const DBError& error) {
    if (m_ended) return;
    log("error file download  is " + error.description());
    failTask("File downloading failed.Please try again later");
}

void DropboxFolderSync::restClientUploadedFileFromMetadata(DBRestClient&, const std::string&, const std::string& srcPath,
                                                           const DBMetadata& metadata) {
    if (m_ended || !m_lastTask) return;
    const std::string stored = keyFor(metadata.path());
    m_remoteAfterRun.insert(stored.empty() ? m_lastTask->path() : stored);
    if (auto set = FileManager::setModificationDate(srcPath, metadata.lastModifiedDate()); !set) {
        failTask(formatted("Error setting modified date: %@", {set.error().message}));
        return;
    }
    scheduleNextTask();
}

void DropboxFolderSync::restClientUploadFileFailedWithError(DBRestClient&, const DBError& error) {
    if (m_ended) return;
    log("error file upload  is " + error.description());
    failTask("Error in uploading to dropbox.Please try again later");
}

void DropboxFolderSync::restClientCreatedFolder(DBRestClient&, const DBMetadata&) {
    if (m_ended || !m_lastTask) return;
    m_remoteAfterRun.insert(m_lastTask->path());
    scheduleNextTask();
}

void DropboxFolderSync::restClientCreateFolderFailedWithError(DBRestClient&, const DBError& error) {
    if (m_ended) return;
    failTask(formatted("Error creating dropbox folder: %@", {error.description()}));
}

void DropboxFolderSync::restClientDeletedPath(DBRestClient&, const std::string&) {
    if (m_ended || !m_lastTask) return;
    const std::string& key = m_lastTask->path();
    std::erase_if(m_remoteAfterRun, [&](const std::string& item) { return item == key || sync_paths::isBelow(item, key); });
    scheduleNextTask();
}

void DropboxFolderSync::restClientDeletePathFailedWithError(DBRestClient& client, const DBError& error) {
    if (m_ended || !m_lastTask) return;
    // Already gone is what the task wanted.
    if (isNotFound(error)) {
        restClientDeletedPath(client, m_lastTask->path());
        return;
    }
    // A delete that did not happen must not be saved as done; the run stops here.
    failTask(formatted("Error deleting dropbox item %@: %@", {m_lastTask->path(), error.description()}));
}
