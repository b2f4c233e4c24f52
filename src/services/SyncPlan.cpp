#include "services/SyncPlan.h"

#include <cmath>
#include <set>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/PathString.h"
#include "services/SyncPaths.h"

using platform::foundation::DateFormatter;
using platform::foundation::PathString;
using platform::foundation::WallTime;

namespace {

bool differ(WallTime a, WallTime b) {
    return std::fabs(platform::foundation::timeIntervalBetween(a, b)) >= kSyncDateTolerance;
}

std::string parentOf(const std::string& path) { return PathString::deletingLastPathComponent(path); }

std::string joined(const std::string& folder, const std::string& name) {
    return PathString::appendingPathComponent(folder, name);
}

template <typename Map>
const typename Map::mapped_type* find(const Map& items, const std::string& key) {
    const auto found = items.find(key);
    return found == items.end() ? nullptr : &found->second;
}

template <typename... Maps>
std::set<std::string> keysOf(const Maps&... maps) {
    std::set<std::string> keys;
    (..., [&] { for (const auto& entry : maps) keys.insert(entry.first); }());
    return keys;
}

class Planner {
public:
    Planner(const SyncTree& local, const SyncTree& remote, const SyncStatus& last, const SyncOptions& options)
        : m_local(local), m_remote(remote), m_last(options.fillLocalOnly ? SyncStatus{} : last), m_options(options) {}

    std::vector<SyncTask> plan() {
        planFolders();
        planFiles();
        std::vector<SyncTask> all = std::move(m_folderAdditions);
        all.insert(all.end(), m_fileTasks.begin(), m_fileTasks.end());
        all.insert(all.end(), m_folderDeletions.rbegin(), m_folderDeletions.rend());
        return all;
    }

private:
    // Where `key` lives on `side`: its own spelling when the side holds it, else the other side's name
    // inside the side's own spelling of the enclosing folders, so that "Notes/b.txt" from Dropbox lands
    // in the device's existing "notes".
    static std::string pathOn(const SyncTree& side, const SyncTree& other, const std::string& key) {
        if (const auto* item = find(side.files, key)) return item->path;
        if (const auto* item = find(side.folders, key)) return item->path;
        std::string name = PathString::lastPathComponent(key);
        if (const auto* item = find(other.files, key)) name = PathString::lastPathComponent(item->path);
        if (const auto* item = find(other.folders, key)) name = PathString::lastPathComponent(item->path);
        const std::string parent = parentOf(key);
        return parent.empty() ? name : pathOn(side, other, parent) + "/" + name;
    }

    // True when every item below the folder on `side` was in sync last time and has not changed since, so
    // removing the folder there loses nothing that the other side does not already lack on purpose.
    bool nothingNewBelow(const SyncTree& side, const std::string& folderKey) const {
        for (const auto& [key, item] : side.files) {
            if (!sync_paths::isBelow(key, folderKey) || item.hidden) continue;
            const auto* synced = find(m_last.files, key);
            if (!synced || differ(item.modified, *synced)) return false;
        }
        for (const auto& [key, item] : side.folders) {
            if (sync_paths::isBelow(key, folderKey) && !item.hidden && !m_last.folders.contains(key)) return false;
        }
        return true;
    }

    void planFolders() {
        // Sorted keys put an enclosing folder before what it holds.
        for (const auto& key : keysOf(m_local.folders, m_remote.folders)) {
            const SyncItem* local = find(m_local.folders, key);
            const SyncItem* remote = find(m_remote.folders, key);
            if (local && remote) continue;
            if (remote) {
                const bool deletedHere = !remote->hidden && !m_options.fillLocalOnly && m_last.folders.contains(key);
                if (deletedHere && nothingNewBelow(m_remote, key)) {
                    m_folderDeletions.push_back({SyncAction::DeleteDropboxFolder, key, {}, remote->path});
                } else {
                    m_folderAdditions.push_back(
                        {SyncAction::CreateLocalFolder, key, pathOn(m_local, m_remote, key), remote->path});
                }
            } else if (!local->hidden && !m_options.fillLocalOnly) {
                if (m_last.folders.contains(key) && nothingNewBelow(m_local, key)) {
                    m_folderDeletions.push_back({SyncAction::DeleteLocalFolder, key, local->path, {}});
                } else {
                    m_folderAdditions.push_back(
                        {SyncAction::CreateDropboxFolder, key, local->path, pathOn(m_remote, m_local, key)});
                }
            }
        }
    }

    void planFiles() {
        for (const auto& key : keysOf(m_local.files, m_remote.files)) {
            const SyncItem* local = find(m_local.files, key);
            const SyncItem* remote = find(m_remote.files, key);
            if ((local && local->hidden) || (remote && remote->hidden)) {
                if (!local) download(key, pathOn(m_local, m_remote, key), *remote);
                continue;
            }
            const WallTime* synced = find(m_last.files, key);
            auto changed = [&](const SyncItem& item) { return !synced || differ(item.modified, *synced); };
            if (local && remote) {
                if (!differ(local->modified, remote->modified)) continue;
                const bool localChanged = changed(*local), remoteChanged = changed(*remote);
                if (localChanged && !remoteChanged) upload(key, local->path, remote->path, remote->rev);
                else if (remoteChanged && !localChanged) download(key, local->path, *remote);
                else keepBoth(key, *local, *remote);
            } else if (remote) {
                // An edit made on Dropbox outweighs a deletion here: the file comes back.
                if (synced && !changed(*remote)) m_fileTasks.push_back({SyncAction::DeleteDropboxFile, key, {}, remote->path});
                else download(key, pathOn(m_local, m_remote, key), *remote);
            } else if (!m_options.fillLocalOnly) {
                if (synced && !changed(*local)) m_fileTasks.push_back({SyncAction::DeleteLocalFile, key, local->path, {}});
                else upload(key, local->path, pathOn(m_remote, m_local, key), {});
            }
        }
    }

    // Both sides changed the file: the newer copy keeps the name and the older one is kept beside it under
    // its conflicted-copy name, which then travels like any new file.
    void keepBoth(const std::string& key, const SyncItem& local, const SyncItem& remote) {
        const bool localIsNewer = local.modified > remote.modified;
        const std::string copyName = conflictedCopyName(PathString::lastPathComponent(local.path),
                                                        localIsNewer ? remote.modified : local.modified);
        const std::string localCopy = joined(parentOf(local.path), copyName);
        const std::string copyKey = joined(parentOf(key), sync_paths::lowercased(copyName));
        if (localIsNewer) download(key, localCopy, remote);
        else m_fileTasks.push_back({SyncAction::SetAsideLocalFile, key, local.path, {}, {}, localCopy});
        if (!m_options.fillLocalOnly) upload(copyKey, localCopy, joined(parentOf(remote.path), copyName), {});
        if (!localIsNewer) download(key, local.path, remote);
        else if (!m_options.fillLocalOnly) upload(key, local.path, remote.path, remote.rev);
    }

    void download(const std::string& key, const std::string& localPath, const SyncItem& remote) {
        m_fileTasks.push_back({SyncAction::DownloadFile, key, localPath, remote.path});
    }
    void upload(const std::string& key, const std::string& localPath, const std::string& remotePath,
                const std::string& rev) {
        m_fileTasks.push_back({SyncAction::UploadFile, key, localPath, remotePath, rev});
    }

    const SyncTree& m_local;
    const SyncTree& m_remote;
    const SyncStatus m_last;
    const SyncOptions& m_options;
    std::vector<SyncTask> m_folderAdditions, m_fileTasks, m_folderDeletions;
};

}  // namespace

std::string conflictedCopyName(const std::string& name, WallTime olderCopyDate) {
    const DateFormatter formatter("yyyy-MM-dd HHmmss", DateFormatter::deviceTimeZone());
    const std::string stamp = " (conflicted copy " + formatter.stringFromDate(olderCopyDate) + ")";
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0) return name + stamp;
    return name.substr(0, dot) + stamp + name.substr(dot);
}

std::vector<SyncTask> planSync(const SyncTree& localTree, const SyncTree& remoteTree, const SyncStatus& lastStatus,
                               const SyncOptions& options) {
    return Planner(localTree, remoteTree, lastStatus, options).plan();
}

SyncStatus agreedStatus(const SyncTree& localTree, const SyncTree& remoteTree, SyncStatus status) {
    auto settle = [](auto& recorded, const auto& local, const auto& remote, bool compareDates) {
        for (const auto& key : keysOf(recorded, local, remote)) {
            const SyncItem* here = find(local, key);
            const SyncItem* there = find(remote, key);
            if ((here && here->hidden) || (there && there->hidden) || (!here && !there)) {
                recorded.erase(key);
            } else if (here && there && !(compareDates && differ(here->modified, there->modified))) {
                recorded[key] = there->modified;
            }
        }
    };
    settle(status.files, localTree.files, remoteTree.files, true);
    settle(status.folders, localTree.folders, remoteTree.folders, false);
    return status;
}
