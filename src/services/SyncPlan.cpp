#include "services/SyncPlan.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/PathString.h"
#include "services/KeyOrderWalk.h"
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

std::string besideAs(const std::string& path, const std::string& name) { return joined(parentOf(path), name); }

DeviceFileState stateOf(const SyncItem& item) { return {item.size, item.modified, item.changed}; }

template <typename Map>
const typename Map::mapped_type* find(const Map& items, const std::string& key) {
    const auto found = items.find(key);
    return found == items.end() ? nullptr : &found->second;
}

// Changed since the record: a device file when its bytes differ from the recorded ones where both are
// known, else when its size, modification time or change time differs at all; a Dropbox file when its
// revision differs. Entries of earlier versions know only a shared date.
bool deviceChanged(const SyncItem& item, const SyncRecord* record) {
    if (!record) return true;
    if (!record->exact) return differ(item.modified, record->date);
    // Whatever its dates say, a file holding the recorded bytes is the version synced.
    if (!item.contentHash.empty() && !record->contentHash.empty()) return item.contentHash != record->contentHash;
    return stateOf(item) != record->device;
}

// Of the recorded size, but written since in some way: the same bytes saved again with a new date, an
// edit that put the date back, or a record of a version that kept no change time. Only the file's bytes
// can tell, and a file that still holds the synced ones is not sent again.
bool writtenAtTheRecordedSize(const SyncItem& item, const SyncRecord* record) {
    if (!record || !record->exact || item.hidden) return false;
    return item.size == record->device.size && stateOf(item) != record->device;
}

// Deleted on Dropbox (the file or a folder above it), and written here since the record in some way: a
// touch, a save of the same bytes, or an edit saved while its upload went, whose bytes then went up as
// Dropbox's version. Only the bytes tell: the ones Dropbox held are no change here, and the deletion travels.
bool writtenHereSinceDeletedThere(const SyncItem& item, const SyncRecord* record) {
    if (!record || !record->exact || record->contentHash.empty() || item.hidden) return false;
    return stateOf(item) != record->device;
}

bool dropboxChanged(const SyncItem& item, const SyncRecord* record) {
    if (!record) return true;
    if (!record->exact) return differ(item.modified, record->date);
    if (item.rev == record->rev) return false;
    // The synced bytes saved again (a new revision of the same content) change nothing.
    return item.contentHash.empty() || item.contentHash != record->contentHash;
}

bool sameContent(const SyncItem& device, const SyncItem& dropbox) {
    return !device.contentHash.empty() && device.contentHash == dropbox.contentHash;
}

bool needsContentCheck(const SyncItem& device, const SyncItem& dropbox, const SyncRecord* record) {
    if (device.hidden || dropbox.hidden) return false;
    if (!record || !record->exact) return true;
    return deviceChanged(device, record) && dropboxChanged(dropbox, record);
}

// Brings what is recorded in line with both sides, in one walk of the three in key order: an entry goes
// when its item is gone from both sides or hidden on either; an item both sides hold takes what `agreed`
// makes of it, when anything; otherwise what is recorded stays.
template <typename Entries, typename Agreed>
void keepAgreed(Entries& recorded, const std::map<std::string, SyncItem>& local,
                const std::map<std::string, SyncItem>& remote, Agreed agreed) {
    auto kept = recorded.begin();
    forEachKeyOf([&](const std::string& key, const SyncItem* here, const SyncItem* there) {
        auto order = std::strong_ordering::greater;
        while (kept != recorded.end() && (order = kept->first <=> key) < 0) kept = recorded.erase(kept);
        const bool known = kept != recorded.end() && order == 0;
        if ((here && here->hidden) || (there && there->hidden)) {
            if (known) kept = recorded.erase(kept);
            return;
        }
        auto now = here && there ? agreed(*here, *there) : std::nullopt;
        if (now && known) (kept++)->second = std::move(*now);
        else if (now) recorded.emplace_hint(kept, key, std::move(*now));
        else if (known) ++kept;
    }, local, remote);
    recorded.erase(kept, recorded.end());
}

class Planner {
public:
    Planner(const SyncTree& local, const SyncTree& remote, const SyncStatus& last, const SyncOptions& options)
        : m_listedLocal(local), m_listedRemote(remote), m_local(&local), m_remote(&remote),
          m_last(options.fillLocalOnly ? m_nothingSynced : last), m_broughtHere(options.fillLocalOnly ? last : m_nothingSynced),
          m_options(options) {}

    std::vector<SyncTask> plan() {
        planReplacements();
        planFolders();
        planFiles();
        std::vector<SyncTask> all = std::move(m_clearing);
        all.insert(all.end(), m_folderAdditions.begin(), m_folderAdditions.end());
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

    // `name` for an item beside the one at `key`, or "name 2", "name 3"... when that name is held on either
    // side or by an item this plan places: a conflicted copy restored over its original keeps its date, so
    // the same conflict later yields the same name.
    std::string freeNameBeside(const std::string& key, const std::string& name) {
        for (int number = 1;; ++number) {
            const std::string candidate = numberedName(name, number);
            const std::string candidateKey = joined(parentOf(key), sync_paths::keyOf(candidate));
            const bool held = m_placed.contains(candidateKey);
            if (held || isListed(m_listedLocal, candidateKey) || isListed(m_listedRemote, candidateKey)) continue;
            m_placed.insert(candidateKey);
            return candidate;
        }
    }
    static bool isListed(const SyncTree& side, const std::string& key) {
        return side.files.contains(key) || side.folders.contains(key);
    }

    // True when every item below the folder on a side was in sync last time and has not changed since,
    // so removing the folder there loses nothing that the other side does not already lack on purpose.
    bool nothingNewBelow(const SyncTree& side, const std::string& folderKey) const {
        const bool device = &side == m_local;
        for (const auto& [key, item] : side.files) {
            if (!sync_paths::isBelow(key, folderKey) || item.hidden) continue;
            const auto* synced = find(m_last.files, key);
            if (device ? deviceChanged(item, synced) : dropboxChanged(item, synced)) return false;
        }
        for (const auto& [key, item] : side.folders) {
            if (sync_paths::isBelow(key, folderKey) && !item.hidden && !m_last.folders.contains(key)) return false;
        }
        return true;
    }

    // A file on one side, a folder of the same name on the other. The side that changed the kind since
    // the last sync keeps the name (without a record, the folder does; attaching, Dropbox does). What it
    // replaces is removed only when unchanged since the last sync, otherwise moved aside as a conflicted
    // copy, which a later pass of the run carries over like any new item.
    void planReplacements() {
        std::set<std::string> keys;
        InKeyOrder remoteFolders(m_remote->folders);
        InKeyOrder remoteFiles(m_remote->files);
        for (const auto& [key, item] : m_local->files) if (remoteFolders.at(key)) keys.insert(key);
        for (const auto& [key, item] : m_local->folders) if (remoteFiles.at(key)) keys.insert(key);
        for (const auto& key : keys) {
            const bool localIsFolder = m_local->folders.contains(key);
            const SyncItem* local = localIsFolder ? find(m_local->folders, key) : find(m_local->files, key);
            const SyncItem* remote = localIsFolder ? find(m_remote->files, key) : find(m_remote->folders, key);
            if (!local || !remote) continue;  // gone with an enclosing folder replaced earlier
            if (local->hidden || remote->hidden) {
                forget(m_localCopy, m_local, key);
                forget(m_remoteCopy, m_remote, key);
                continue;
            }
            const bool folderWins = !m_last.folders.contains(key) || m_last.files.contains(key);
            const bool deviceWins = !m_options.fillLocalOnly && localIsFolder == folderWins;
            if (deviceWins) clearDropbox(key, *remote, !localIsFolder, local->modified);
            else clearDevice(key, *local, localIsFolder, remote->modified);
        }
    }

    void clearDropbox(const std::string& key, SyncItem item, bool isFolder, WallTime winnerDate) {
        const std::string aside = besideAs(item.path, freeNameBeside(key, conflictedCopyName(PathString::lastPathComponent(item.path),
                                                                          isFolder ? winnerDate : item.modified)));
        if (!isFolder && !dropboxChanged(item, find(m_last.files, key))) {
            m_clearing.push_back({SyncAction::DeleteDropboxFile, key, {}, item.path, item.rev});
        } else if (isFolder && m_last.folders.contains(key) && nothingNewBelow(*m_remote, key)) {
            for (const auto& [below, file] : m_remote->files)
                if (sync_paths::isBelow(below, key) && !file.hidden)
                    m_clearing.push_back({SyncAction::DeleteDropboxFile, below, {}, file.path, file.rev});
            for (auto folder = m_remote->folders.rbegin(); folder != m_remote->folders.rend(); ++folder)
                if (folder->first == key || sync_paths::isBelow(folder->first, key))
                    m_clearing.push_back({SyncAction::DeleteDropboxFolder, folder->first, {}, folder->second.path});
        } else {
            m_clearing.push_back({SyncAction::SetAsideDropboxItem, key, {}, item.path, {}, aside});
        }
        forget(m_remoteCopy, m_remote, key);
    }

    void clearDevice(const std::string& key, SyncItem item, bool isFolder, WallTime winnerDate) {
        const std::string aside = besideAs(item.path, freeNameBeside(key, conflictedCopyName(PathString::lastPathComponent(item.path),
                                                                          isFolder ? winnerDate : item.modified)));
        if (!isFolder && !deviceChanged(item, find(m_last.files, key))) {
            m_clearing.push_back({SyncAction::DeleteLocalFile, key, item.path, {}, {}, {}, stateOf(item)});
        } else if (isFolder && m_last.folders.contains(key) && nothingNewBelow(*m_local, key)) {
            for (const auto& [below, file] : m_local->files)
                if (sync_paths::isBelow(below, key) && !file.hidden)
                    m_clearing.push_back({SyncAction::DeleteLocalFile, below, file.path, {}, {}, {}, stateOf(file)});
            for (auto folder = m_local->folders.rbegin(); folder != m_local->folders.rend(); ++folder)
                if (folder->first == key || sync_paths::isBelow(folder->first, key))
                    m_clearing.push_back({SyncAction::DeleteLocalFolder, folder->first, folder->second.path, {}});
        } else {
            m_clearing.push_back({SyncAction::SetAsideLocalItem, key, item.path, {}, {}, aside});
        }
        forget(m_localCopy, m_local, key);
    }

    // The side loses the item and what it holds; its tree is copied the first time it loses anything,
    // so that a plan with nothing to take out copies nothing.
    static void forget(std::optional<SyncTree>& copy, const SyncTree*& side, const std::string& key) {
        if (!copy) {
            copy = *side;
            side = &*copy;
        }
        sync_paths::eraseWithEverythingBelow(copy->files, key);
        sync_paths::eraseWithEverythingBelow(copy->folders, key);
    }

    void planFolders() {
        // Sorted keys put an enclosing folder before what it holds.
        InKeyOrder lastFolders(m_last.folders);
        forEachKeyOf([&](const std::string& key, const SyncItem* local, const SyncItem* remote) {
            if (local && remote) return;
            const bool recorded = lastFolders.at(key);
            if (remote) {
                const bool deletedHere = !remote->hidden && !m_options.fillLocalOnly && recorded;
                if (deletedHere && nothingNewBelow(*m_remote, key)) {
                    m_folderDeletions.push_back({SyncAction::DeleteDropboxFolder, key, {}, remote->path});
                } else {
                    m_folderAdditions.push_back(
                        {SyncAction::CreateLocalFolder, key, pathOn(*m_local, *m_remote, key), remote->path});
                }
            } else if (!local->hidden && !m_options.fillLocalOnly) {
                if (recorded && nothingNewBelow(*m_local, key)) {
                    m_folderDeletions.push_back({SyncAction::DeleteLocalFolder, key, local->path, {}});
                } else {
                    m_folderAdditions.push_back(
                        {SyncAction::CreateDropboxFolder, key, local->path, pathOn(*m_remote, *m_local, key)});
                }
            }
        }, m_local->folders, m_remote->folders);
    }

    void planFiles() {
        InKeyOrder lastFiles(m_last.files);
        InKeyOrder broughtHere(m_broughtHere.files);
        forEachKeyOf([&](const std::string& key, const SyncItem* local, const SyncItem* remote) {
            if ((local && local->hidden) || (remote && remote->hidden)) {
                if (!local) download(key, pathOn(*m_local, *m_remote, key), *remote, std::nullopt);
                return;
            }
            const SyncRecord* synced = lastFiles.at(key);
            if (local && remote) {
                planFileOnBothSides(key, *local, *remote, synced, broughtHere.at(key));
            } else if (remote) {
                // An edit made on Dropbox outweighs a deletion here: the file comes back.
                if (synced && !dropboxChanged(*remote, synced))
                    m_fileTasks.push_back({SyncAction::DeleteDropboxFile, key, {}, remote->path, remote->rev});
                else download(key, pathOn(*m_local, *m_remote, key), *remote, std::nullopt);
            } else if (!m_options.fillLocalOnly) {
                if (synced && !deviceChanged(*local, synced))
                    m_fileTasks.push_back({SyncAction::DeleteLocalFile, key, local->path, {}, {}, {}, stateOf(*local)});
                else upload(key, local->path, pathOn(*m_remote, *m_local, key), {});
            }
        }, m_local->files, m_remote->files);
    }

    void planFileOnBothSides(const std::string& key, const SyncItem& local, const SyncItem& remote,
                             const SyncRecord* synced, const SyncRecord* brought) {
        if (sameContent(local, remote)) return;
        // A later pass of an attach: the Dropbox version this attach brought already is on the device, at
        // its name or beside the device's own file. Fetched again, it would be a copy of a copy.
        if (brought && brought->exact && !dropboxChanged(remote, brought)) return;
        const bool localChanged = deviceChanged(local, synced), remoteChanged = dropboxChanged(remote, synced);
        if (!localChanged && !remoteChanged) {
            // Only an entry of an earlier version can be unchanged on both sides and still differ in content:
            // an edit made within its date tolerance. Without the device's hash its dates are all there is.
            if (synced->exact || local.contentHash.empty()) return;
            keepBoth(key, local, remote);
        } else if (localChanged && !remoteChanged) {
            upload(key, local.path, remote.path, remote.rev);
        } else if (remoteChanged && !localChanged) {
            download(key, local.path, remote, stateOf(local));
        } else {
            keepBoth(key, local, remote);
        }
    }

    // Both sides changed the file: the newer copy keeps the name and the older one is kept beside it under
    // its conflicted-copy name, which then travels like any new file.
    void keepBoth(const std::string& key, const SyncItem& local, const SyncItem& remote) {
        const bool localIsNewer = local.modified > remote.modified;
        const std::string copyName = freeNameBeside(key, conflictedCopyName(PathString::lastPathComponent(local.path),
                                                                            localIsNewer ? remote.modified : local.modified));
        const std::string localCopy = besideAs(local.path, copyName);
        const std::string copyKey = joined(parentOf(key), sync_paths::keyOf(copyName));
        if (localIsNewer) download(key, localCopy, remote, std::nullopt);
        else m_fileTasks.push_back({SyncAction::SetAsideLocalItem, key, local.path, {}, {}, localCopy});
        if (!m_options.fillLocalOnly) upload(copyKey, localCopy, besideAs(remote.path, copyName), {});
        if (!localIsNewer) download(key, local.path, remote, std::nullopt);
        else if (!m_options.fillLocalOnly) upload(key, local.path, remote.path, remote.rev);
    }

    void download(const std::string& key, const std::string& localPath, const SyncItem& remote,
                  std::optional<DeviceFileState> deviceBefore) {
        m_fileTasks.push_back({SyncAction::DownloadFile, key, localPath, remote.path, {}, {}, deviceBefore});
    }
    void upload(const std::string& key, const std::string& localPath, const std::string& remotePath,
                const std::string& rev) {
        m_fileTasks.push_back({SyncAction::UploadFile, key, localPath, remotePath, rev});
    }

    // Both sides as listed; m_local and m_remote lose what the plan has already dealt with.
    const SyncTree& m_listedLocal;
    const SyncTree& m_listedRemote;
    std::optional<SyncTree> m_localCopy, m_remoteCopy;
    const SyncTree* m_local;
    const SyncTree* m_remote;
    std::set<std::string> m_placed;  // keys of the conflicted copies this plan names
    const SyncStatus m_nothingSynced;
    const SyncStatus& m_last;
    // Attaching: what this attach's earlier passes recorded, the only records an attach trusts.
    const SyncStatus& m_broughtHere;
    const SyncOptions& m_options;
    std::vector<SyncTask> m_clearing, m_folderAdditions, m_fileTasks, m_folderDeletions;
};

}  // namespace

SyncRecord exactRecord(const SyncItem& device, const SyncItem& dropbox) {
    return {dropbox.modified, true, stateOf(device), dropbox.rev, dropbox.contentHash};
}

std::string conflictedCopyName(const std::string& name, WallTime olderCopyDate) {
    const DateFormatter formatter("yyyy-MM-dd HHmmss", DateFormatter::deviceTimeZone());
    const std::string stamp = " (conflicted copy " + formatter.stringFromDate(olderCopyDate) + ")";
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot == 0) return name + stamp;
    return name.substr(0, dot) + stamp + name.substr(dot);
}

std::string numberedName(const std::string& name, int number) {
    if (number <= 1) return name;
    const std::string suffix = " " + std::to_string(number);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::set<std::string> keysToCompareByContent(const SyncTree& localTree, const SyncTree& remoteTree,
                                             const SyncStatus& lastStatus, const SyncOptions& options) {
    std::set<std::string> keys;
    InKeyOrder remoteFiles(remoteTree.files);
    InKeyOrder lastFiles(lastStatus.files);
    for (const auto& [key, local] : localTree.files) {
        const SyncItem* remote = remoteFiles.at(key);
        const SyncRecord* synced = options.fillLocalOnly ? nullptr : lastFiles.at(key);
        if ((remote && needsContentCheck(local, *remote, synced)) || writtenAtTheRecordedSize(local, synced) ||
            (!remote && writtenHereSinceDeletedThere(local, synced)))
            keys.insert(keys.end(), key);
    }
    return keys;
}

std::vector<std::string> dropboxItemsNewSince(const SyncTree& remoteTree, const SyncStatus& lastStatus) {
    std::vector<std::string> found;
    InKeyOrder lastFolders(lastStatus.folders);
    InKeyOrder lastFiles(lastStatus.files);
    for (const auto& [key, folder] : remoteTree.folders) {
        if (!folder.hidden && !lastFolders.at(key)) found.push_back(folder.path);
    }
    for (const auto& [key, file] : remoteTree.files) {
        if (!file.hidden && dropboxChanged(file, lastFiles.at(key))) found.push_back(file.path);
    }
    return found;
}

std::vector<SyncTask> planSync(const SyncTree& localTree, const SyncTree& remoteTree, const SyncStatus& lastStatus,
                               const SyncOptions& options) {
    return Planner(localTree, remoteTree, lastStatus, options).plan();
}

SyncStatus agreedStatus(const SyncTree& localTree, const SyncTree& remoteTree, SyncStatus status) {
    keepAgreed(status.files, localTree.files, remoteTree.files, [](const SyncItem& here, const SyncItem& there) {
        return sameContent(here, there) ? std::optional(exactRecord(here, there)) : std::nullopt;
    });
    keepAgreed(status.folders, localTree.folders, remoteTree.folders,
               [](const SyncItem&, const SyncItem& there) { return std::optional(there.modified); });
    status.devices.clear();
    return status;
}
