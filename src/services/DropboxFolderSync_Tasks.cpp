#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ItemRecordCall.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/RunLoop.h"
#include "services/DropboxFolderSync.h"
#include "services/DropboxRecordedRequests.h"
#include "services/KeyOrderWalk.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncDeviceRecord.h"
#include "services/SyncPaths.h"
#include "services/SyncReceivingFile.h"
#include "state/DeviceFaultText.h"
#include "state/RemovalGate.h"
#include "state/WrittenLog.h"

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

bool isNotFound(const DBError& error) { return error.hasTag("not_found"); }

// A plain device file and which device item it is.
struct DeviceFile {
    DeviceFileState state;
    DeviceIdentity identity;
};

DeviceIdentity identityFrom(const struct statx& info, const fs::path& path) {
    const std::int64_t born = (info.stx_mask & STATX_BTIME)
                                  ? static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec
                                  : 0;
    return {info.stx_ino, born, path.filename().string()};
}

// The plain file at `path` (a link is not followed), read through the one door to item records.
std::optional<DeviceFile> deviceFileWithIdAt(const fs::path& path) {
    struct statx info {};
    if (readItemRecord(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.stx_mode)) return std::nullopt;
    const auto timeOf = [](const struct statx_timestamp& time) {
        return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(time.tv_sec) +
                                                                       std::chrono::nanoseconds(time.tv_nsec)));
    };
    return DeviceFile{{info.stx_size, timeOf(info.stx_mtime), timeOf(info.stx_ctime)}, identityFrom(info, path)};
}

std::optional<DeviceFileState> deviceFileAt(const fs::path& path) {
    const auto file = deviceFileWithIdAt(path);
    return file ? std::optional(file->state) : std::nullopt;
}

// The device item at `path` as its file system knows it, under the name it has there; none when nothing is there.
std::optional<DeviceIdentity> deviceIdAt(const fs::path& path) {
    struct statx info {};
    if (path.empty() || readItemRecord(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0)
        return std::nullopt;
    return identityFrom(info, path);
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

// Enough to keep the service busy while answers travel, as the transfers do, also a far one whose every
// answer takes tens of milliseconds; few enough not to crowd it, and no more than the connections the
// transport keeps open, so that none is made anew for a task.
constexpr std::size_t kTasksUnderWay = 16;
// How far down the plan a task may be started ahead of one that must wait.
constexpr std::size_t kTasksLookedAhead = 64;
// Names a folder to delete tries to stand aside under, each of a fresh record's.
constexpr int kAsideNamesTried = 3;

// The keys of every name a task reads or writes on either side.
std::vector<std::string> namesTouchedBy(const SyncTask& task) {
    std::vector<std::string> names{task.key};
    for (const std::string* path : {&task.localPath, &task.remotePath, &task.setAsideAs}) {
        if (path->empty()) continue;
        std::string key = sync_paths::keyOf(*path);
        if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(std::move(key));
    }
    return names;
}

bool related(const std::string& a, const std::string& b) {
    return a == b || sync_paths::isBelow(a, b) || sync_paths::isBelow(b, a);
}

bool touchTogether(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const auto& one : a)
        for (const auto& other : b)
            if (related(one, other)) return true;
    return false;
}

}  // namespace

void DropboxFolderSync::planTasks() {
    if (auto settled = settleNamesHeldInSeveralSpellings(); !settled) {
        finish(settled.error().message);
        return;
    }
    forgetFilesNotTheOnesSynced();
    reportLeftAloneOnDevice();
    // Taken out of both sides, an item left alone is neither sent, fetched nor deleted; what was recorded
    // of it waits apart, or it would read as gone from both.
    const std::vector<SyncTask> puttingBack = putBackFoldersLeftAside();
    SyncStatus waiting;
    for (const auto& key : m_leftAlone) {
        sync_paths::eraseWithEverythingBelow(m_localTree.files, key);
        sync_paths::eraseWithEverythingBelow(m_localTree.folders, key);
        sync_paths::eraseWithEverythingBelow(m_remoteTree.files, key);
        sync_paths::eraseWithEverythingBelow(m_remoteTree.folders, key);
        const auto below = [&](const auto& entry) { return sync_paths::isAtOrBelow(entry.first, key); };
        for (const auto& entry : m_status.files) if (below(entry)) waiting.files.insert(entry);
        for (const auto& entry : m_status.folders) if (below(entry)) waiting.folders.insert(entry);
    }
    fillDeviceContentHashes();
    std::map<std::string, DeviceIdentity> devices = std::move(m_status.devices);
    m_status = agreedStatus(m_localTree, m_remoteTree, std::move(m_status));
    m_status.files.merge(waiting.files);
    m_status.folders.merge(waiting.folders);
    recordDevices(std::move(devices));
    m_todo.clear();
    for (const auto& task : puttingBack) m_todo.push_back({task, namesTouchedBy(task)});
    for (auto& task : planSync(m_localTree, m_remoteTree, m_status, m_options)) {
        // The folder still holds what was left alone in it.
        if (task.action == SyncAction::DeleteDropboxFolder && holdsLeftAlone(task.key)) continue;
        std::vector<std::string> names = namesTouchedBy(task);
        m_todo.push_back({std::move(task), std::move(names)});
    }
    // Kept before any task: stopped half-way, the next run must not take the old record for this pair's.
    if (m_newPair || m_identity != m_store.identity(m_rootKey)) m_store.notePair(m_rootKey, m_identity, m_newPair);
    m_newPair = false;
    m_phase = Phase::Running;
    m_tasksStarted = true;
    startTasks();
}

void DropboxFolderSync::recordDevices(std::map<std::string, DeviceIdentity> before) {
    // The recorded keys come in order, so the walked side and the items before are read with cursors, and
    // the files' items (most of them) go in at the end of the map they fill.
    const auto take = [&](const auto& recorded, const std::map<std::string, SyncItem>& walked) {
        InKeyOrder here(walked);
        InKeyOrder kept(before);
        for (const auto& entry : recorded) {
            const SyncItem* item = here.at(entry.first);
            if (item && item->deviceId != 0) {
                m_status.devices.insert_or_assign(
                    m_status.devices.end(), entry.first,
                    DeviceIdentity{item->deviceId, item->deviceBorn, PathString::lastPathComponent(item->path)});
            } else if (const DeviceIdentity* device = kept.at(entry.first)) {
                m_status.devices.insert_or_assign(m_status.devices.end(), entry.first, *device);
            }
        }
    };
    take(m_status.files, m_localTree.files);
    take(m_status.folders, m_localTree.folders);
}

fs::path DropboxFolderSync::localPathFor(const std::string& pathBelowRoot) const {
    if (pathBelowRoot.empty()) return {};
    const fs::path path = (m_localRoot / pathBelowRoot).lexically_normal();
    // Names come from the service: one that would lead out of the synced folder is never acted on.
    const bool inside = m_heldRoot ? m_heldRoot->holds(path) : isPathInside(m_localRoot, path);
    return inside ? path : fs::path{};
}

std::string DropboxFolderSync::dropboxPathFor(const std::string& pathBelowRoot) const {
    return pathBelowRoot.empty() ? m_dropBoxPath : m_dropBoxPath + "/" + pathBelowRoot;
}

std::optional<std::string> DropboxFolderSync::keyOfDropboxPath(const std::string& dropboxPath) const {
    const std::string key = sync_paths::keyOf(dropboxPath);
    if (!sync_paths::isBelow(key, m_rootKey)) return std::nullopt;
    return key.substr(m_rootKey.size() + 1);
}

std::string DropboxFolderSync::describe(const SyncTask& task) const {
    return dropboxPathFor(task.remotePath.empty() ? task.localPath : task.remotePath);
}

void DropboxFolderSync::scheduleTasks() {
    if (hasEnded() || m_startScheduled) return;
    m_startScheduled = true;
    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(0), self, [self] {
        self->m_startScheduled = false;
        self->startTasks();
    }, "start sync tasks");
}

bool DropboxFolderSync::isRefused(const SyncTask& task) const {
    for (const auto& refused : m_refusedKeys)
        if (task.key == refused || sync_paths::isBelow(task.key, refused)) return true;
    return false;
}

bool DropboxFolderSync::mustWait(std::size_t index) const {
    // The plan orders what touches one item or one branch: a folder made before what goes in, what it
    // holds deleted before it, a conflicted copy set aside before it travels. Such tasks keep that order.
    const auto& names = m_todo[index].names;
    for (const auto& underWay : m_underWay)
        if (touchTogether(names, underWay->names)) return true;
    for (std::size_t earlier = 0; earlier < index; ++earlier)
        if (touchTogether(names, m_todo[earlier].names)) return true;
    return false;
}

void DropboxFolderSync::startTasks() {
    if (hasEnded() || m_phase != Phase::Running) return;
    if (stopIfNoLongerPaired() || stopIfSignedInElsewhere()) return;
    // Gone during the run: a download would re-create it with one file, and the next run would read
    // everything else as deleted here.
    if (stopIfLocalFolderMissing()) return;
    if (m_failure) {
        if (m_underWay.empty()) finish(*m_failure);
        return;
    }
    // Every task before `index` waits for one before it or under way.
    for (std::size_t index = 0;
         index < m_todo.size() && index < kTasksLookedAhead && m_underWay.size() < kTasksUnderWay;) {
        const auto at = m_todo.begin() + static_cast<std::ptrdiff_t>(index);
        if (isRefused(at->task)) {
            m_todo.erase(at);
            continue;
        }
        if (mustWait(index)) {
            ++index;
            continue;
        }
        auto underWay = std::make_unique<TaskUnderWay>();
        underWay->task = std::move(at->task);
        underWay->names = std::move(at->names);
        m_todo.erase(at);
        if (m_idleClients.empty()) {
            underWay->client = DBRestClient::create(m_session, m_signIn);
            underWay->client->setDelegate(weak_from_this());
        } else {
            underWay->client = std::move(m_idleClients.back());
            m_idleClients.pop_back();
        }
        perform(*m_underWay.emplace_back(std::move(underWay)));
        if (hasEnded()) return;
    }
    if (m_todo.empty() && m_underWay.empty()) passDone();
}

DropboxFolderSync::TaskUnderWay* DropboxFolderSync::taskUsing(const DBRestClient& client) {
    for (const auto& underWay : m_underWay)
        if (underWay->client.get() == &client) return underWay.get();
    return nullptr;
}

void DropboxFolderSync::land(TaskUnderWay& underWay) {
    const auto found = std::find_if(m_underWay.begin(), m_underWay.end(),
                                    [&](const auto& held) { return held.get() == &underWay; });
    if (found == m_underWay.end()) return;
    sync_receiving::drop((*found)->receiving);
    m_idleClients.push_back((*found)->client);
    m_underWay.erase(found);
    scheduleTasks();
}

void DropboxFolderSync::failTask(TaskUnderWay& underWay, std::string message) {
    // The other tasks under way may have reached Dropbox already: their answers are waited for and
    // recorded, so that the next run knows what they did. Nothing new starts; the first failure is told.
    if (!m_failure) m_failure = std::move(message);
    land(underWay);
}

void DropboxFolderSync::defer(TaskUnderWay& underWay, const std::string& why) {
    log("Sync leaves " + describe(underWay.task) + " to its next pass: " + why);
    m_anotherPass = true;
    land(underWay);
}

void DropboxFolderSync::refuse(TaskUnderWay& underWay, const std::string& why) {
    const SyncTask& task = underWay.task;
    m_refused[task.localPath.empty() ? task.remotePath : task.localPath] = why;
    m_refusedKeys.push_back(task.key);
    land(underWay);
}

void DropboxFolderSync::noteRecordedAnew(const std::string& key) {
    if (m_droppedByMerge.files.empty() && m_droppedByMerge.folders.empty()) return;
    sync_paths::eraseWithEverythingBelow(m_droppedByMerge.files, key);
    sync_paths::eraseWithEverythingBelow(m_droppedByMerge.folders, key);
    sync_paths::eraseWithEverythingBelow(m_droppedByMerge.devices, key);
}

void DropboxFolderSync::recordFile(const std::string& key, const SyncRecord& record, const std::optional<DeviceIdentity>& device) {
    noteRecordedAnew(key);
    m_status.files[key] = record;
    if (device) m_status.devices[key] = *device;
    else m_status.devices.erase(key);
    m_store.noteFile(m_rootKey, key, &record, device ? &*device : nullptr);
}

void DropboxFolderSync::forgetFile(const std::string& key) {
    noteRecordedAnew(key);
    m_status.files.erase(key);
    m_status.devices.erase(key);
    m_store.noteFile(m_rootKey, key, nullptr, nullptr);
}

void DropboxFolderSync::recordFolder(const std::string& key, WallTime date, const std::optional<DeviceIdentity>& device) {
    noteRecordedAnew(key);
    m_status.folders[key] = date;
    if (device) m_status.devices[key] = *device;
    else m_status.devices.erase(key);
    m_store.noteFolder(m_rootKey, key, date, device ? &*device : nullptr);
}

void DropboxFolderSync::forgetBelow(const std::string& key, bool files, bool folders) {
    noteRecordedAnew(key);
    if (files) sync_paths::eraseWithEverythingBelow(m_status.files, key);
    if (folders) sync_paths::eraseWithEverythingBelow(m_status.folders, key);
    if (files || folders) sync_paths::eraseWithEverythingBelow(m_status.devices, key);
    m_store.noteForgotten(m_rootKey, key, files, folders);
}

void DropboxFolderSync::removeFolderIfEmptied(const SyncTask& task, const fs::path& folder) {
    const auto entries = FileManager::contentsOfDirectory(folder);
    if (!entries) return;
    for (const auto& name : entries.value()) {
        // Anything but the desktop's view settings keeps the folder: it arrived meanwhile, or it is a
        // hidden item that never went to Dropbox. The next run decides again.
        if (name != ".DS_Store") return;
    }
    if (!entries.value().empty()) {
        if (const auto settings = asItIsNow(folder / ".DS_Store")) RemovalGate::remove(*settings);
    }
    // Only the folder the walk saw, and only while empty: a file that arrived since the look keeps it,
    // with everything in it.
    const auto seen = m_localTree.folders.find(task.key);
    const auto planned = seen == m_localTree.folders.end() ? std::nullopt : seenByTheSync(folder, seen->second, true);
    const RemovalOutcome removal = planned ? RemovalGate::remove(*planned, RemovalGate::Folders::OnlyIfEmpty) : RemovalOutcome{};
    if (!planned || !removal.removedAll()) {
        log("Sync kept the folder " + folder.string() + (removal.failure ? ": " + removal.failure->message : ""));
        return;
    }
    forgetBelow(task.key, false, true);
}

void DropboxFolderSync::perform(TaskUnderWay& underWay) {
    const SyncTask& task = underWay.task;
    DBRestClient& client = *underWay.client;
    const bool needsLocalPath = task.action != SyncAction::DeleteDropboxFile &&
                                task.action != SyncAction::DeleteDropboxFolder &&
                                task.action != SyncAction::SetAsideDropboxItem;
    const fs::path local = localPathFor(task.localPath);
    if (needsLocalPath && local.empty()) {
        failTask(underWay, formatted("Cannot sync %@: the name is not allowed on this device", {describe(task)}));
        return;
    }

    switch (task.action) {
    case SyncAction::DownloadFile:
        download(underWay, local);
        return;
    case SyncAction::UploadFile:
        upload(underWay, local);
        return;
    case SyncAction::DeleteDropboxFile:
        // Only the version the plan listed: one saved since stays, and the task is decided anew.
        if (const auto listed = dropbox_recorded::RecordedFile::of(dropboxPathFor(task.remotePath), task.rev)) {
            dropbox_recorded::deleteFile(client, *listed);
            return;
        }
        failTask(underWay, formatted("Error deleting dropbox item %@", {describe(task)}) + "\nDropbox listed no version of it.");
        return;
    case SyncAction::DeleteDropboxFolder:
        moveAsideToDelete(underWay);
        return;
    case SyncAction::DeleteLocalFile:
        deleteLocalFile(underWay, local);
        return;
    case SyncAction::SetAsideLocalItem:
        setAsideLocalItem(underWay, local);
        return;
    case SyncAction::SetAsideDropboxItem:
        client.movePath(dropboxPathFor(task.remotePath), dropboxPathFor(task.setAsideAs));
        return;
    case SyncAction::CreateLocalFolder:
        if (otherSpellingOnTheWay(m_localRoot, local)) {
            defer(underWay, "the device holds its name in another spelling now");
            return;
        }
        // The folder above went meanwhile: made again here, the person's removal or rename would be undone.
        if (!FileManager::directoryExists(local.parent_path())) {
            defer(underWay, "its device folder is not where it was");
            return;
        }
        if (!FileManager::directoryExists(local)) {
            auto created = WrittenLog::willMakeFolder(local);
            if (created) created = FileManager::createDirectory(local, false);
            if (!created) {
                failTask(underWay, formatted("Error creating local folder %@: %@", {describe(task), created.error().message}));
                return;
            }
            WrittenLog::madeFolder(local);
        }
        recordFolder(task.key, m_remoteTree.folders[task.key].modified, deviceIdAt(local));
        break;
    case SyncAction::CreateDropboxFolder:
        client.createFolder(dropboxPathFor(task.remotePath));
        return;
    case SyncAction::DeleteLocalFolder:
        removeFolderIfEmptied(task, local);
        break;
    }
    land(underWay);
}

void DropboxFolderSync::moveAsideToDelete(TaskUnderWay& underWay) {
    // A folder has no revision to delete by. Moved aside in one request, it is out of everyone's way:
    // its listing there then shows all that arrived before the move, and nothing arrives after it.
    if (auto recorded = recordGoingAside(underWay); !recorded) {
        failTask(underWay, withErrorCause(formatted("Error deleting dropbox item %@", {describe(underWay.task)}), recorded.error()));
        return;
    }
    ++underWay.asideNamesTried;
    underWay.client->movePath(dropboxPathFor(underWay.task.remotePath), dropboxPathFor(underWay.asidePath));
}

void DropboxFolderSync::setAsideLocalItem(TaskUnderWay& underWay, const fs::path& local) {
    const SyncTask& task = underWay.task;
    const fs::path aside = localPathFor(task.setAsideAs);
    if (aside.empty()) {
        failTask(underWay, formatted("Error keeping a conflicted copy of %@: %@ is not allowed on this device",
                         {describe(task), task.setAsideAs}));
        return;
    }
    // Gone or renamed since the listing: the next pass finds it wherever it is now.
    if (!FileManager::attributesOfItem(local)) {
        defer(underWay, "the device item is not where it was");
        return;
    }
    // Taken since the listing, in any spelling: the next pass names the copy anew.
    if (FileManager::attributesOfItem(aside) || otherSpellingHeld(aside)) {
        defer(underWay, task.setAsideAs + " arrived meanwhile");
        return;
    }
    if (auto moved = FileManager::moveItem(local, aside); !moved) {
        failTask(underWay, formatted("Error keeping a conflicted copy of %@: %@", {describe(task), moved.error().message}));
        return;
    }
    // The name is empty on the device now; Dropbox's copy must come down, never be taken for deleted.
    forgetBelow(task.key, true, true);
    m_anotherPass = true;
    land(underWay);
}

void DropboxFolderSync::download(TaskUnderWay& underWay, const fs::path& local) {
    const SyncTask& task = underWay.task;
    if (otherSpellingOnTheWay(m_localRoot, local.parent_path())) {
        defer(underWay, "the device holds a folder on its way in another spelling now");
        return;
    }
    // Made by the plan's earlier task, or walked: gone now, the person removed or renamed it meanwhile,
    // and the next pass decides from what is there rather than make it again for one file.
    if (!FileManager::directoryExists(local.parent_path())) {
        defer(underWay, "its device folder is not where it was");
        return;
    }
    // It arrives outside the synced folder and is put in place only if the device file is still as the
    // plan saw it. It is the version listed: one stored since would be recorded as the listed one, and an
    // edit of it could never be told from the version the device holds.
    const SyncItem& listed = m_remoteTree.files[task.key];
    DBMetadata version;
    version.setPath(dropboxPathFor(task.remotePath));
    version.setRev(listed.rev);
    version.setTotalBytes(static_cast<std::int64_t>(listed.size));
    version.setContentHash(listed.contentHash);
    underWay.receiving = sync_receiving::newPath();
    underWay.client->loadFile(version.path(), underWay.receiving.string(), version);
}

void DropboxFolderSync::upload(TaskUnderWay& underWay, const fs::path& local) {
    const SyncTask& task = underWay.task;
    // The state and the item from one look, so that both describe the same file.
    const auto file = deviceFileWithIdAt(local);
    if (file) {
        underWay.sending = file->state;
        underWay.sendingAs = file->identity;
    }
    if (!underWay.sending) {
        defer(underWay, "the device file is gone");
        return;
    }
    const std::string remote = dropboxPathFor(task.remotePath);
    // Never stored under another name: a clash means Dropbox changed meanwhile, which the next pass decides.
    if (const auto listed = dropbox_recorded::RecordedFile::of(remote, task.rev))
        dropbox_recorded::uploadOver(*underWay.client, *listed, local.string());
    else
        dropbox_recorded::uploadNew(*underWay.client, remote, local.string());
}

void DropboxFolderSync::deleteLocalFile(TaskUnderWay& underWay, const fs::path& local) {
    const SyncTask& task = underWay.task;
    // Not where the plan saw it: deleted, moved out, or renamed to another spelling of its name, which
    // the next pass must still know as the file deleted on Dropbox rather than send up as a new one.
    if (!FileManager::attributesOfItem(local)) {
        defer(underWay, "the device file is not where it was");
        return;
    }
    if (deviceFileAt(local) != task.deviceBefore) {
        defer(underWay, "the device file changed");
        return;
    }
    // Removed right after that look, only while it is the file the walk saw: a folder or another file
    // put in its place meanwhile stays, with all it holds.
    const auto seen = m_localTree.files.find(task.key);
    const auto planned = seen == m_localTree.files.end() ? std::nullopt : seenByTheSync(local, seen->second, false);
    const RemovalOutcome removal = planned ? RemovalGate::remove(*planned) : RemovalOutcome{};
    if (removal.failure) {
        failTask(underWay, formatted("Error deleting local file %@: %@", {describe(task), std::strerror(removal.failure->code)}));
        return;
    }
    if (!planned || !removal.removedAll()) {
        defer(underWay, "the device file changed");
        return;
    }
    forgetFile(task.key);
    land(underWay);
}

void DropboxFolderSync::restClientLoadedFile(DBRestClient& client, const std::string& destPath) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    // Nothing is put into a folder whose sync the person turned off while the file was on its way, nor
    // a file of an account that is no longer the one linked.
    if (stopIfNoLongerPaired() || stopIfSignedInElsewhere()) return;
    placeDownload(*underWay, destPath);
}

namespace {

// A download about to take `at`: recorded first where a first sync's folder arrives under a scratch name
// (WrittenLog), by the state the rename keeps.
Status placing(const fs::path& received, const fs::path& at) {
    const auto state = DeviceItemState::of(received);
    return state ? WrittenLog::willPlace(at, *state) : Status::success();
}

}  // namespace

void DropboxFolderSync::placeDownload(TaskUnderWay& underWay, const fs::path& received) {
    const SyncTask& task = underWay.task;
    const SyncItem remote = m_remoteTree.files[task.key];
    if (auto set = FileManager::setModificationDate(received, remote.modified); !set) {
        failTask(underWay, formatted("Error setting modified date: %@", {set.error().message}));
        return;
    }
    // Its size and date as its file system keeps them, which the rename does not change.
    const std::optional<DeviceFileState> arrived = deviceFileAt(received);
    const fs::path target = localPathFor(task.localPath);
    // Neither the file nor Dropbox's version beside it goes into a folder made again for them.
    if (!FileManager::directoryExists(target.parent_path())) {
        defer(underWay, "its device folder went while the download was on its way");
        return;
    }
    // The device file changed while Dropbox's version was on its way: both are kept, the device's edit under
    // its name.
    const auto keepBoth = [&] {
        const std::string asideName =
            conflictedCopyName(PathString::lastPathComponent(task.localPath), remote.modified);
        fs::path aside = target.parent_path() / asideName;
        // Free in every spelling: a second spelling of a name the device holds would never sync.
        for (int number = 2; FileManager::attributesOfItem(aside).ok() || otherSpellingHeld(aside); ++number)
            aside = target.parent_path() / numberedName(asideName, number);
        auto moved = placing(received, aside);
        if (moved) moved = FileManager::moveItem(received, aside);
        if (!moved) {
            failTask(underWay, formatted("Error keeping a conflicted copy of %@: %@", {describe(task), moved.error().message}));
            return;
        }
        underWay.receiving.clear();
        // Dropbox's version is safe beside it, so the device file counts as an edit of that version: also
        // one only renamed to another spelling meanwhile, still of the size and date the plan saw.
        recordFile(task.key, SyncRecord{remote.modified, true, DeviceFileState{}, remote.rev, remote.contentHash},
                   deviceIdAt(target));
        defer(underWay, "the device file changed while the download was on its way");
    };
    // A name that was free must still be free.
    if (!task.deviceBefore && (FileManager::attributesOfItem(target).ok() || otherSpellingHeld(target))) return keepBoth();
    if (auto recorded = placing(received, target); !recorded) {
        failTask(underWay, formatted("Error saving %@: %@", {describe(task), recorded.error().message}));
        return;
    }
    std::error_code error;
    if (task.deviceBefore) {
        // Over the device file only while it is the one the walk saw, by a single look right at the rename:
        // anything else there now, or that file written since, is the device's edit and stays.
        const auto seen = m_localTree.files.find(task.key);
        const auto walked = seen == m_localTree.files.end() ? std::nullopt : seenByTheSync(target, seen->second, false);
        if (!walked) return keepBoth();
        const RemovalOutcome replaced = RemovalGate::replace(received, *walked);
        if (replaced.failure) error = std::error_code(replaced.failure->code, std::generic_category());
        else if (!replaced.removedAll()) return keepBoth();
    } else if (auto moved = FileManager::moveItem(received, target); !moved) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        failTask(underWay, formatted("Error saving %@: %@", {describe(task), error.message()}));
        return;
    }
    underWay.receiving.clear();
    if (const auto placed = deviceFileAt(target)) {
        // Also for the older Dropbox copy of a conflict, which lands beside the device's newer file: that
        // version is safe on the device, so the next run sees only the device's edit. A write that came
        // between the rename and this look would be recorded as the version synced and never go up: a file
        // not of the size and date placed is recorded as unknown, and the next pass compares it anew.
        const bool asPlaced = arrived && placed->size == arrived->size && placed->modified == arrived->modified;
        const DeviceFileState recorded = asPlaced ? *placed : DeviceFileState{};
        // Landed beside the device's own file (the older copy of a conflict), it is not the item at the name.
        const bool atItsName = sync_paths::keyOf(task.localPath) == task.key;
        recordFile(task.key, SyncRecord{remote.modified, true, recorded, remote.rev, remote.contentHash},
                   atItsName ? deviceIdAt(target) : std::nullopt);
        if (!asPlaced) m_anotherPass = true;
    }
    land(underWay);
}

void DropboxFolderSync::restClientLoadFileFailedWithError(DBRestClient& client, const DBError& error) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    sync_receiving::drop(underWay->receiving);
    underWay->receiving.clear();
    if (isNotFound(error)) {
        defer(*underWay, "the file is no longer on Dropbox");
        return;
    }
    log("error file download  is " + error.description());
    failTask(*underWay, withErrorCause("File downloading failed.Please try again later", error));
}

void DropboxFolderSync::restClientUploadedFileFromMetadata(DBRestClient& client, const std::string&,
                                                           const std::string& srcPath, const DBMetadata& metadata) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay || !underWay->sending) return;
    const SyncTask& task = underWay->task;
    const DeviceFileState sent = *underWay->sending;
    const std::string key = keyOfDropboxPath(metadata.path()).value_or(task.key);
    if (key != task.key) log("Dropbox stored " + describe(task) + " as " + metadata.path());
    // Recorded is the device file as its bytes began to go. An edit saved while they went stays an edit.
    recordFile(key, SyncRecord{metadata.lastModifiedDate(), true, sent, metadata.rev(), metadata.contentHash()},
               underWay->sendingAs);
    if (deviceFileAt(srcPath) != sent || static_cast<std::uint64_t>(metadata.totalBytes()) != sent.size)
        m_anotherPass = true;
    land(*underWay);
}

void DropboxFolderSync::restClientUploadFileFailedWithError(DBRestClient& client, const DBError& error) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    underWay->sending.reset();
    if (!deviceFileAt(localPathFor(underWay->task.localPath))) {
        // Deleted or renamed as its bytes were to be read: the next pass finds it wherever it is now.
        defer(*underWay, "the device file is not where it was");
    } else if (error.hasTag("disallowed_name")) {
        refuse(*underWay, "Dropbox does not accept this name");
    } else if (error.hasTag("conflict")) {
        defer(*underWay, "Dropbox holds another version there");
    } else {
        log("error file upload  is " + error.description());
        failTask(*underWay, withErrorCause("Error in uploading to dropbox.Please try again later", error));
    }
}

void DropboxFolderSync::restClientCreatedFolder(DBRestClient& client, const DBMetadata& folder) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    recordFolder(underWay->task.key, folder.lastModifiedDate(), deviceIdAt(localPathFor(underWay->task.localPath)));
    land(*underWay);
}

void DropboxFolderSync::restClientCreateFolderFailedWithError(DBRestClient& client, const DBError& error) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    if (error.hasTag("disallowed_name")) {
        refuse(*underWay, "Dropbox does not accept this name");
    } else if (error.hasTag("conflict") && error.hasTag("folder")) {
        // Made meanwhile by someone else: what the task wanted.
        recordFolder(underWay->task.key, {}, deviceIdAt(localPathFor(underWay->task.localPath)));
        land(*underWay);
    } else if (error.hasTag("conflict")) {
        defer(*underWay, "a file is in the way on Dropbox");
    } else {
        failTask(*underWay, formatted("Error creating dropbox folder: %@", {error.description()}));
    }
}

void DropboxFolderSync::deleteDropboxFolderIfAsPlanned(TaskUnderWay& underWay, const DBMetadata& folder) {
    const SyncTask& task = underWay.task;
    if (task.action != SyncAction::DeleteDropboxFolder) return;
    // A file that took the folder's place before the move went aside in its stead: it goes back too. An entry
    // the listing left out is there all the same, and would go with the folder.
    const bool aFile = !folder.isDirectory();
    bool holdsOthers = aFile || !folder.leftOut().empty();
    for (const auto& child : folder.contents()) {
        const std::string key = PathString::appendingPathComponent(task.key, sync_paths::keyOf(child.filename()));
        const SyncItem* known = nullptr;
        auto& items = child.isDirectory() ? m_remoteTree.folders : m_remoteTree.files;
        if (const auto found = items.find(key); found != items.end()) known = &found->second;
        if (!known || !known->hidden || known->rev != child.rev()) holdsOthers = true;
    }
    if (holdsOthers) {
        // Back to its name, where the next pass brings what is new in it to the device.
        log("Sync puts " + describe(task) + " back: " +
            (aFile ? "a file took the folder's place" : "the folder holds items that arrived or stayed meanwhile"));
        underWay.puttingBack = true;
        underWay.client->movePath(dropboxPathFor(underWay.asidePath), dropboxPathFor(task.remotePath));
        return;
    }
    dropbox_recorded::deleteFolder(*underWay.client, dropbox_recorded::ReadFolder(underWay.asideId));
}

std::string DropboxFolderSync::deletingAsidePath(const SyncTask& task, const std::string& tag) const {
    const std::string parent = PathString::deletingLastPathComponent(task.remotePath);
    return PathString::appendingPathComponent(parent, sync_paths::deletingAsideName(PathString::lastPathComponent(task.remotePath), tag));
}

std::vector<SyncTask> DropboxFolderSync::putBackFoldersLeftAside() {
    std::vector<SyncTask> tasks;
    std::vector<std::string> asides;
    m_puttingBackElsewhere.clear();
    // Only a folder a run recorded as moved aside is one, known by its id wherever it is now (another
    // device may have moved a folder holding it): another of such a name is someone's, and hidden. A
    // record without an id (of an earlier version, stopped before its move's answer) names no folder
    // the run can tell: it is left to the start's settle.
    std::map<std::string, SyncAsideRecord> recorded;  // by id
    for (auto& record : SyncAsideJournal::pendingBelow(m_dropBoxPath))
        if (!record.id.empty()) recorded.emplace(record.id, std::move(record));
    for (const auto& entry : m_remoteTree.folders) {
        const std::string& key = entry.first;
        const SyncItem& folder = entry.second;
        const auto found = folder.id.empty() ? recorded.end() : recorded.find(folder.id);
        const auto inAnother = [&key](const std::string& aside) { return sync_paths::isBelow(key, aside); };
        if (found == recorded.end() || std::any_of(asides.begin(), asides.end(), inAnother)) continue;
        const SyncAsideRecord& record = found->second;
        // Under another name than the one it was given aside: it never went (a stop before the move) or
        // someone renamed it; either way it is no longer the sync's.
        if (PathString::lastPathComponent(folder.path) != PathString::lastPathComponent(record.aside)) {
            log("Sync leaves " + dropboxPathFor(folder.path) + " as it is: it is no longer aside");
            SyncAsideJournal::forget(record.tag);
            continue;
        }
        const std::string name = PathString::lastPathComponent(record.original);
        const bool carried = sync_paths::keyOf(dropboxPathFor(folder.path)) != sync_paths::keyOf(record.aside);
        asides.push_back(key);
        const std::string parentPath = PathString::deletingLastPathComponent(folder.path);
        const std::string parentKey = PathString::deletingLastPathComponent(key);
        const std::string original = PathString::appendingPathComponent(parentKey, sync_paths::keyOf(name));
        const auto held = [&](const std::string& at) {
            return m_remoteTree.folders.contains(at) || m_remoteTree.files.contains(at) || m_localTree.folders.contains(at) ||
                   m_localTree.files.contains(at);
        };
        // Neither it nor the name it goes back to is decided on before the next pass lists it there.
        m_leftAlone.push_back(key);
        m_leftAlone.push_back(original);
        if (!m_remoteTree.folders.contains(original) && !m_remoteTree.files.contains(original)) {
            const std::string path = PathString::appendingPathComponent(parentPath, name);
            log("Sync puts " + dropboxPathFor(path) + " back: a run stopped while deleting it");
            if (carried) recordAsSyncedAt(record, original);
            tasks.push_back({SyncAction::SetAsideDropboxItem, key, {}, folder.path, {}, path});
            continue;
        }
        // Its name was taken on Dropbox while it was aside: it goes back beside that item, under a name free
        // on both sides, and takes what was recorded of its name along, so that the next pass deletes
        // there what the person deleted and brings down only what is new in it.
        // Dated by its newest file; an empty one by what took its name.
        WallTime date = newestBelow(key, folder.modified);
        if (date == WallTime{}) {
            const auto taker = m_remoteTree.files.find(original);
            date = taker != m_remoteTree.files.end() ? taker->second.modified : newestBelow(original, WallTime{});
        }
        const std::string copyName = conflictedCopyName(name, date);
        std::string free = copyName;
        for (int number = 2; held(PathString::appendingPathComponent(parentKey, sync_paths::keyOf(free))); ++number)
            free = numberedName(copyName, number);
        const std::string path = PathString::appendingPathComponent(parentPath, free);
        const std::string copyKey = PathString::appendingPathComponent(parentKey, sync_paths::keyOf(free));
        log("Sync puts " + dropboxPathFor(PathString::appendingPathComponent(parentPath, name)) + " back as " +
            dropboxPathFor(path) + ": a run stopped while deleting it, and its name was taken meanwhile");
        m_leftAlone.push_back(copyKey);
        m_puttingBackElsewhere[key] = {original, copyKey, PathString::appendingPathComponent(parentPath, name), path,
                                       holdsSomethingNew(key, original)};
        tasks.push_back({SyncAction::SetAsideDropboxItem, key, {}, folder.path, {}, path});
    }
    return tasks;
}

void DropboxFolderSync::recordAsSyncedAt(const SyncAsideRecord& record, const std::string& key) {
    // Another device moved a folder holding it: what was synced in it is recorded at the name it goes back
    // to there, so that the next pass carries the person's delete out on what it still holds of that, and
    // brings down only what is new in it.
    recordFolder(key, {}, std::nullopt);
    for (const auto& below : record.folders) recordFolder(PathString::appendingPathComponent(key, below), {}, std::nullopt);
    for (const auto& [below, rev] : record.files) {
        SyncRecord synced;
        synced.exact = true;
        synced.rev = rev;
        recordFile(PathString::appendingPathComponent(key, below), synced, std::nullopt);
    }
}

WallTime DropboxFolderSync::newestBelow(const std::string& key, WallTime folderDate) const {
    WallTime newest = folderDate;
    for (const auto& [below, file] : m_remoteTree.files)
        if (sync_paths::isBelow(below, key)) newest = std::max(newest, file.modified);
    return newest;
}

bool DropboxFolderSync::holdsSomethingNew(const std::string& asideKey, const std::string& original) const {
    // Everything aside counts as hidden; what would be hidden at its own name never syncs, and counts for nothing.
    const auto recordedAs = [&](const std::string& below) { return original + below.substr(asideKey.size()); };
    const auto counts = [&](const std::string& below, const SyncItem& item) {
        return sync_paths::isBelow(below, asideKey) && !sync_paths::isHiddenName(PathString::lastPathComponent(item.path));
    };
    for (const auto& [below, file] : m_remoteTree.files) {
        if (!counts(below, file)) continue;
        const auto record = m_status.files.find(recordedAs(below));
        if (record == m_status.files.end() || record->second.rev != file.rev) return true;
    }
    for (const auto& [below, folder] : m_remoteTree.folders)
        if (counts(below, folder) && !m_status.folders.contains(recordedAs(below))) return true;
    return false;
}

void DropboxFolderSync::takeRecordsAlong(const PutBackElsewhere& putBack) {
    const auto movedKey = [&](const std::string& key) { return putBack.copyKey + key.substr(putBack.originalKey.size()); };
    std::vector<std::pair<std::string, SyncRecord>> files;
    std::vector<std::pair<std::string, WallTime>> folders;
    for (const auto& [key, record] : m_status.files)
        if (sync_paths::isAtOrBelow(key, putBack.originalKey)) files.emplace_back(movedKey(key), record);
    for (const auto& [key, date] : m_status.folders)
        if (sync_paths::isAtOrBelow(key, putBack.originalKey)) folders.emplace_back(movedKey(key), date);
    forgetBelow(putBack.originalKey, true, true);
    // The device holds nothing under the free name: no device item is known for these records.
    for (const auto& [key, record] : files) recordFile(key, record, std::nullopt);
    for (const auto& [key, date] : folders) recordFolder(key, date, std::nullopt);
    if (putBack.holdsSomethingNew) m_putBackElsewhere[putBack.originalPath] = putBack.copyPath;
}

void DropboxFolderSync::restClientLoadMetadataFailedWithError(DBRestClient& client, const DBError& error) {
    if (TaskUnderWay* underWay = taskUsing(client)) {
        if (m_phase != Phase::Running) return;
        // The folder to delete is gone already: what the task wanted.
        if (isNotFound(error)) {
            restClientDeletedPath(client, describe(underWay->task));
            return;
        }
    } else {
        if (m_phase != Phase::Listing) return;
        // The folder's own listing, or its record: nothing else is asked for while the run lists.
        if (isNotFound(error)) {
            afterDeviceSide([self = shared_from_this()] { self->stopForDropboxFolder("is not there"); });
            return;
        }
        // A listing cut off half-way, or whose cursor the service no longer knows ("reset"), says nothing of
        // what it did not reach: the folder is listed once more from the start, and only a whole listing is
        // compared with the status.
        if (!m_checkingDropboxFolder && !m_listedAgain) {
            log("Sync lists " + m_dropBoxPath + " again from the start: " + error.description());
            m_listedAgain = true;
            listRemoteTree();
            return;
        }
    }
    log("error is sync is " + error.description());
    std::string userInfo;
    for (const auto& [name, value] : error.userInfo) userInfo += name + " = " + value + "; ";
    log("error for sync user info is " + userInfo);
    if (TaskUnderWay* underWay = taskUsing(client)) failTask(*underWay, "Couldn't get file list from Dropbox");
    else afterDeviceSide([self = shared_from_this()] { self->finish("Couldn't get file list from Dropbox"); });
}

void DropboxFolderSync::restClientDeletedPath(DBRestClient& client, const std::string&) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    if (underWay->task.action == SyncAction::DeleteDropboxFolder) {
        SyncAsideJournal::forget(underWay->asideTag);
        forgetBelow(underWay->task.key, true, true);
    } else {
        forgetFile(underWay->task.key);
    }
    land(*underWay);
}

void DropboxFolderSync::restClientDeletePathFailedWithError(DBRestClient& client, const DBError& error) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    if (isNotFound(error)) {
        // Already gone is what the task wanted; a pass more shows whether a newer version took its place.
        m_anotherPass = true;
        restClientDeletedPath(client, describe(underWay->task));
        return;
    }
    // The revision decided on is no longer current: someone edited the file, and the edit wins.
    if (error.hasTag("conflict") || error.hasTag("not_file")) {
        defer(*underWay, "Dropbox holds a newer version");
        return;
    }
    // A delete that did not happen keeps its status entry, so the next run decides it again.
    // The cause alone: the service's record of the request names the folder by the name it has aside.
    failTask(*underWay, withErrorCause(formatted("Error deleting dropbox item %@", {describe(underWay->task)}), error));
}

void DropboxFolderSync::restClientMovedPathTo(DBRestClient& client, const std::string&, const DBMetadata& moved) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    if (underWay->task.action == SyncAction::DeleteDropboxFolder) {
        if (underWay->puttingBack) {
            SyncAsideJournal::forget(underWay->asideTag);
            m_anotherPass = true;
            land(*underWay);
        } else {
            underWay->asideId = moved.id();
            recordAside(*underWay, moved);
            underWay->client->loadMetadata(dropboxPathFor(underWay->asidePath));
        }
        return;
    }
    // A folder a stopped run left aside is back under a name of the person's.
    if (underWay->task.action == SyncAction::SetAsideDropboxItem) SyncAsideJournal::forgetId(moved.id());
    forgetBelow(underWay->task.key, true, true);
    if (const auto putBack = m_puttingBackElsewhere.find(underWay->task.key); putBack != m_puttingBackElsewhere.end())
        takeRecordsAlong(putBack->second);
    m_anotherPass = true;
    land(*underWay);
}

void DropboxFolderSync::restClientMovePathFailedWithError(DBRestClient& client, const DBError& error) {
    TaskUnderWay* underWay = taskUsing(client);
    if (m_phase != Phase::Running || !underWay) return;
    if (underWay->puttingBack && error.hasTag("conflict")) {
        // Its name was taken meanwhile: it waits aside, nothing in it lost, for a later pass to put it back.
        defer(*underWay, "its name was taken on Dropbox while it was aside");
        return;
    }
    const bool movingAside = underWay->task.action == SyncAction::DeleteDropboxFolder && !underWay->puttingBack;
    // The name aside is the record's own, and taken only by chance or on purpose: another is tried. A
    // delete that cannot be carried out is told.
    if (movingAside && error.hasTag("conflict")) {
        if (underWay->asideNamesTried < kAsideNamesTried) {
            moveAsideToDelete(*underWay);
            return;
        }
        SyncAsideJournal::forget(underWay->asideTag);
        failTask(*underWay, formatted("Error deleting dropbox item %@", {describe(underWay->task)}) +
                                "\nThe names it could be set aside under to be deleted were taken on Dropbox.");
        return;
    }
    if (movingAside && isNotFound(error)) SyncAsideJournal::forget(underWay->asideTag);
    if (isNotFound(error)) {
        defer(*underWay, "the item is no longer on Dropbox");
        return;
    }
    // The copy's name was taken on Dropbox meanwhile: the next pass names it anew.
    if (error.hasTag("conflict")) {
        const SyncTask& task = underWay->task;
        defer(*underWay, task.setAsideAs + " arrived meanwhile on Dropbox");
        return;
    }
    const bool deleting = underWay->task.action == SyncAction::DeleteDropboxFolder;
    failTask(*underWay, withErrorCause(formatted(deleting ? "Error deleting dropbox item %@" : "Error keeping a conflicted copy of %@",
                                                 {describe(underWay->task)}),
                                       error));
}
