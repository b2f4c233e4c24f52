#include "services/DropboxFolderSync.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/ItemRecordCall.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PathString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "services/CountFolderToSync.h"
#include "services/DropboxContentHash.h"
#include "services/KeyOrderWalk.h"
#include "services/SyncAsideTexts.h"
#include "services/SyncPaths.h"
#include "services/SyncReceivingFile.h"
#include "services/SyncStatusStore.h"

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::clouds::dropbox::DBSession;

namespace {

constexpr const char* kNotLinkedMessage = "Cannot sync, dropbox isn't linked";

// Passes of one run: the first, and up to two more for what changed under it while it went on.
constexpr int kMaxPasses = 3;

// The device folder as a file system knows it; a folder made again has another inode or birth time.
std::optional<SyncPairIdentity> deviceIdentityOf(const fs::path& folder) {
    struct statx info {};
    if (platform::foundation::readItemRecord(AT_FDCWD, folder.c_str(), 0, STATX_INO | STATX_BTIME, &info) != 0) return std::nullopt;
    SyncPairIdentity identity;
    identity.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
    identity.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME)
        identity.bornNanoseconds = static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec;
    return identity;
}

bool isAtOrBelowAny(const std::string& key, const std::vector<std::string>& keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& other) { return sync_paths::isAtOrBelow(key, other); });
}

bool sameDeviceFolder(const SyncPairIdentity& a, const SyncPairIdentity& b) {
    return a.device == b.device && a.inode == b.inode &&
           (a.bornNanoseconds == 0 || b.bornNanoseconds == 0 || a.bornNanoseconds == b.bornNanoseconds);
}

}  // namespace

void DropboxFolderSync::doSync() {
    if (m_phase != Phase::Created) return;
    auto session = DBSession::sharedSession();
    if (!session || !session->isLinked() || (m_givenSignIn && *m_givenSignIn != session->signIn())) {
        finish(kNotLinkedMessage);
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
    if (const std::string refused = whyFoldersRefused(documents); !refused.empty()) {
        finish(refused);
        return;
    }
    if (stopIfNoLongerPaired()) return;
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
    m_session = session;
    m_signIn = session->signIn();
    m_client = DBRestClient::create(session, m_signIn);
    m_client->setDelegate(weak_from_this());
    startPass();
}

void DropboxFolderSync::readStatus() {
    m_store = SyncStatusStore::load();
    m_status = m_options.fillLocalOnly ? SyncStatus{} : m_store.statusBelow(m_rootKey);
    m_identity = m_store.identity(m_rootKey);
}

void DropboxFolderSync::forgetStatus() { SyncStatusStore::forgetBelow({}); }

void DropboxFolderSync::forgetStatusBelow(const std::string& dropBoxPath) {
    // Every entry at or below the Dropbox folder goes, also those of items no longer on the device:
    // a stale entry would later turn a new item at that path into a deletion.
    const std::string folderKey = sync_paths::keyOf(sync_paths::withoutTrailingSlash(dropBoxPath));
    if (!folderKey.empty()) SyncStatusStore::forgetBelow(folderKey);
}

bool DropboxFolderSync::stopIfLocalFolderMissing() {
    if (!CountFolderToSync::isSyncedFolderMissing(m_localRoot.string())) return false;
    // There but out of reach (a folder above it that cannot be searched): not missing, so what is
    // recorded of it stays, and the run ends as for a folder that cannot be read.
    if (const int unreached = CountFolderToSync::syncedFolderUnreached(m_localRoot.string()); unreached != 0) {
        finish(unreadableFolderMessage(CountFolderToSync::shownFolderName(m_localRoot.string()), unreached));
        return true;
    }
    finish(CountFolderToSync::missingFolderMessage(m_localRoot.string()));
    // After the save of the failed run: whatever comes back at this path is merged, never trusted.
    forgetStatusBelow(m_dropBoxPath);
    return true;
}

bool DropboxFolderSync::stopIfNoLongerPaired() {
    // A first fill's folder is paired only once it is whole and under its name.
    if (m_localFolder.empty() || m_options.fillLocalOnly) return false;
    const std::string paired = CountFolderToSync::getDropBoxPathForKey(m_localFolder.string());
    if (sync_paths::withoutTrailingSlash(paired) == m_dropBoxPath) return false;
    log("Sync of " + m_dropBoxPath + " stops: " + m_localFolder.string() + " is no longer paired with it");
    m_noLongerPaired = true;
    finish("The sync of \"" + m_dropBoxPath + "\" was turned off during the run");
    return true;
}

bool DropboxFolderSync::stopIfSignedInElsewhere() {
    if (m_session->signIn() == m_signIn) return false;
    log("Sync of " + m_dropBoxPath + " stops: Dropbox was unlinked or linked again during the run");
    finish(kNotLinkedMessage);
    return true;
}

void DropboxFolderSync::startPass() {
    ++m_pass;
    m_anotherPass = false;
    m_localTree = {};
    m_remoteTree = {};
    m_leftAlone.clear();
    m_leftOutOfListing.clear();
    m_spellingsToSettle.clear();
    m_otherKindsHere.clear();
    m_leftAsTheyAre.clear();
    m_listedAgain = false;
    m_phase = Phase::Listing;
    // The listing leaves first and its pages are read while the status and the device folder are read
    // off this thread. What the status file was before the listing left is compared with what its read
    // saw: a status written in between could record what the listing is too old to show.
    if (m_pass == 1) m_statusBeforeListing = SyncStatusStore::onDisk();
    listRemoteTree();
    readDeviceSide();
}

void DropboxFolderSync::readDeviceSide() {
    m_readingDeviceSide = true;
    auto self = shared_from_this();
    const bool first = m_pass == 1;
    m_deviceJobsLeft = first ? 2 : 1;
    // Until both jobs' hand-backs have run on this thread, the status job alone touches the status, the
    // walk alone the device tree and what it leaves alone or refuses (it never reads the status, so the
    // two run side by side); the listing's answers touch only the Dropbox side, and whatever needs both
    // waits in m_afterDeviceSide.
    if (first) {
        RunLoop::main().runInBackground(
            [self] {
                self->readStatus();
                self->m_statusAsRead = SyncStatusStore::onDisk();
            },
            [self] { self->deviceJobDone(); }, "sync: status read");
    }
    RunLoop::main().runInBackground(
        [self] {
            // Taken before the walk: read after it, a folder put in place while the walk went on would
            // have what was read of the old one tied to it.
            self->m_walkedFolder = deviceIdentityOf(self->m_localRoot);
            self->m_heldRoot = HeldFolder::open(self->m_localRoot);
            self->m_walked = self->walkLocal();
        },
        [self] { self->deviceJobDone(); }, "sync: device folder walked");
}

void DropboxFolderSync::deviceJobDone() {
    if (--m_deviceJobsLeft == 0) deviceSideRead();
}

void DropboxFolderSync::deviceSideRead() {
    m_readingDeviceSide = false;
    if (hasEnded()) return;
    if (!m_walked) {
        finish(m_walked.error().message);
        return;
    }
    checkDeviceFolderIdentity();
    if (m_statusAsRead != m_statusBeforeListing) {
        listAgainAfterStatusRead();
        return;
    }
    auto steps = std::move(m_afterDeviceSide);
    m_afterDeviceSide.clear();
    for (auto& step : steps) {
        if (hasEnded()) return;
        step();
    }
}

void DropboxFolderSync::listAgainAfterStatusRead() {
    log("Sync lists " + m_dropBoxPath + " again: its status was written while the listing was asked for");
    m_statusBeforeListing = m_statusAsRead;
    m_client->cancelAllRequests();
    m_afterDeviceSide.clear();
    m_remoteTree = {};
    m_leftOutOfListing.clear();
    m_leftAsTheyAre.clear();
    m_checkingDropboxFolder = false;
    m_listedAgain = false;
    listRemoteTree();
}

void DropboxFolderSync::afterDeviceSide(std::function<void()> step) {
    if (m_readingDeviceSide) m_afterDeviceSide.push_back(std::move(step));
    else step();
}

Status DropboxFolderSync::walkLocal() { return walk({{m_localRoot, {}, {}, false}}); }

Status DropboxFolderSync::walk(std::vector<FolderToWalk> toVisit) {
    while (!toVisit.empty()) {
        const FolderToWalk visit = toVisit.back();
        toVisit.pop_back();
        auto entries = FileManager::contentsOfDirectoryWithAttributes(visit.folder);
        // A folder that cannot be read, or an item in it that cannot be looked up, would look deleted
        // here and be deleted on Dropbox: the run stops before anything is decided.
        if (!entries) {
            const std::string shown = visit.path.empty() ? CountFolderToSync::shownFolderName(m_localRoot.string()) : visit.path;
            return Error{"Sync", 1, unreadableFolderMessage(shown, entries.error().code)};
        }
        // The folder's items by the key Dropbox knows them by, each key's spellings in the folder's order.
        std::map<std::string, std::vector<DeviceSpelling>> spellings;
        for (const auto& [name, attributes] : entries.value()) {
            const FileType type = attributes.type;
            if (type != FileType::Folder && type != FileType::Regular) {
                // A link or a special file is never synced; read as missing, the item synced at its name
                // would be deleted on Dropbox.
                const std::string key = PathString::appendingPathComponent(visit.key, sync_paths::keyOf(name));
                m_leftAlone.push_back(key);
                if (!visit.hidden && !sync_paths::isHiddenName(name))
                    m_otherKindsHere[key] = PathString::appendingPathComponent(visit.path, name);
                continue;
            }
            const SyncItem item{PathString::appendingPathComponent(visit.path, name), attributes.modificationDate,
                                type == FileType::Regular ? attributes.size : 0, {}, {},
                                visit.hidden || sync_paths::isHiddenName(name), attributes.statusChangeDate,
                                attributes.inode, attributes.bornNanoseconds};
            if (const std::string why = sync_paths::whyDropboxRefuses(name); !why.empty() && !item.hidden) {
                // Attaching sends nothing up, so it has nothing to report.
                if (!m_options.fillLocalOnly) m_refused[item.path] = why;
                continue;
            }
            const std::string key = PathString::appendingPathComponent(visit.key, sync_paths::keyOf(name));
            spellings[key].push_back({item, type == FileType::Folder, name});
        }
        for (auto& [key, held] : spellings) {
            // Dropbox holds one item per name whatever its case or accents: which spelling syncs is told
            // once the status is in (it is read beside this walk), the others wait.
            if (held.size() == 1) keepSpelling(key, held, 0, toVisit, visit);
            else m_spellingsToSettle.push_back({visit, key, std::move(held)});
        }
    }
    return {};
}

void DropboxFolderSync::keepSpelling(const std::string& key, std::vector<DeviceSpelling>& held, std::size_t chosen,
                                     std::vector<FolderToWalk>& toVisit, const FolderToWalk& in) {
    DeviceSpelling& kept = held[chosen];
    for (const auto& other : held)
        if (&other != &kept && !other.item.hidden) refuseFoldedTwin(other.item.path, kept.item.path);
    if (kept.isFolder) toVisit.push_back({in.folder / kept.name, kept.item.path, key, kept.item.hidden});
    (kept.isFolder ? m_localTree.folders : m_localTree.files).emplace(key, std::move(kept.item));
}

Status DropboxFolderSync::settleNamesHeldInSeveralSpellings() {
    // A folder walked here may hold further synced names in several spellings: settled in turn.
    while (!m_spellingsToSettle.empty()) {
        SpellingsOfAName twins = std::move(m_spellingsToSettle.back());
        m_spellingsToSettle.pop_back();
        std::optional<std::size_t> chosen = spellingToSync(twins.key, twins.held, twins.in.folder);
        if (!chosen) {
            // Taking either for the synced item could send its bytes over the other's version, or read what
            // only the other holds as deleted here. Synced as never synced, the name is merged: what differs
            // is kept on both sides as a conflicted copy, and nothing recorded of it is taken for a deletion.
            log("Sync merges " + twins.held.front().item.path + " as never synced: which of its spellings was synced cannot be told");
            const auto atOrBelow = [&](const auto& entry) { return sync_paths::isAtOrBelow(entry.first, twins.key); };
            for (const auto& entry : m_status.files) if (atOrBelow(entry)) m_droppedByMerge.files.insert(entry);
            for (const auto& entry : m_status.folders) if (atOrBelow(entry)) m_droppedByMerge.folders.insert(entry);
            for (const auto& entry : m_status.devices) if (atOrBelow(entry)) m_droppedByMerge.devices.insert(entry);
            sync_paths::eraseWithEverythingBelow(m_status.files, twins.key);
            sync_paths::eraseWithEverythingBelow(m_status.folders, twins.key);
            sync_paths::eraseWithEverythingBelow(m_status.devices, twins.key);
            m_mergedAsNeverSynced.insert(twins.held.front().item.path);
            chosen = 0;
        }
        std::vector<FolderToWalk> toVisit;
        keepSpelling(twins.key, twins.held, *chosen, toVisit, twins.in);
        if (auto walked = walk(std::move(toVisit)); !walked) return walked;
    }
    return {};
}

std::string DropboxFolderSync::unreadableFolderMessage(const std::string& shown, int error) {
    return "Cannot sync, the folder \"" + displayableName(shown) + "\" cannot be read.\n" + std::strerror(error);
}

std::string DropboxFolderSync::whyFoldersRefused(const fs::path& documents) const {
    const std::string shown = "Cannot sync, the folder \"" + CountFolderToSync::shownFolderName(m_localRoot.string()) + "\"";
    if (m_dropBoxPath.empty()) return shown + " has no Dropbox folder to sync with.";
    // One that cannot be reached (a link to itself, a folder above it that cannot be searched) leads
    // nowhere: that is its cause, not where it leads.
    if (const int unreached = CountFolderToSync::syncedFolderUnreached(m_localRoot.string()); unreached != 0)
        return unreadableFolderMessage(CountFolderToSync::shownFolderName(m_localRoot.string()), unreached);
    if (isPathInside(documents, m_localRoot)) return {};
    const fs::path below = m_localRoot.lexically_normal().lexically_relative(documents.lexically_normal());
    const bool namedInside = !below.empty() && *below.begin() != "..";
    return shown + " does not lie inside Documents.\n" +
           (namedInside ? "A link on its way leads out of Documents." : "Its path leads out of Documents.");
}

std::optional<std::size_t> DropboxFolderSync::spellingToSync(const std::string& key, const std::vector<DeviceSpelling>& held,
                                                            const fs::path& folder) const {
    const auto record = m_status.files.find(key);
    const bool recordedFile = record != m_status.files.end(), recordedFolder = m_status.folders.contains(key);
    // Never synced (or no longer, for a pair merged anew): the first in the folder's order goes, the same one every run.
    if (!recordedFile && !recordedFolder) return 0;
    const auto device = m_status.devices.find(key);
    const DeviceIdentity* recorded = device == m_status.devices.end() ? nullptr : &device->second;
    // The item recorded, known by its inode and its birth time: a rename on either side leaves it the same.
    // Where either birth time is unknown, the inode alone may be one freed by a save that wrote a new file
    // under the name and handed to the next item made: it only ever speaks against another choice.
    std::optional<std::size_t> sameInode;
    for (std::size_t each = 0; recorded && each < held.size(); ++each) {
        const SyncItem& item = held[each].item;
        if (item.deviceId != recorded->inode) continue;
        if (item.deviceBorn == 0 || recorded->bornNanoseconds == 0) sameInode = each;
        else if (item.deviceBorn == recorded->bornNanoseconds) return each;
    }
    // Else the one of the name it had when synced, and the one holding the bytes synced: an item saved by
    // writing a new file under its name keeps the first, one saved unchanged the second. Where they name
    // different items, or the inode names another, nothing tells.
    std::optional<std::size_t> told;
    bool agree = true;
    const auto tells = [&](std::size_t each) {
        agree = agree && (!told || *told == each);
        told = each;
    };
    const bool ofRecordedKind = recordedFile != recordedFolder;
    for (std::size_t each = 0; recorded && recorded->name && each < held.size(); ++each)
        if (held[each].name == *recorded->name && (!ofRecordedKind || held[each].isFolder == recordedFolder)) tells(each);
    if (recordedFile && !recordedFolder && record->second.exact && !record->second.contentHash.empty()) {
        std::vector<std::size_t> sameBytes;
        for (std::size_t each = 0; each < held.size(); ++each) {
            const SyncItem& item = held[each].item;
            if (held[each].isFolder || item.size != record->second.device.size) continue;
            if (dropboxContentHashOf(folder / held[each].name) == record->second.contentHash) sameBytes.push_back(each);
        }
        if (sameBytes.size() == 1) tells(sameBytes.front());
    }
    if (!agree || !told || (sameInode && *sameInode != *told)) return std::nullopt;
    return told;
}

void DropboxFolderSync::forgetFilesNotTheOnesSynced() {
    std::vector<std::string> others;
    InKeyOrder records(m_status.files);
    InKeyOrder devices(m_status.devices);
    for (auto& [key, item] : m_localTree.files) {
        const SyncRecord* record = records.at(key);
        const DeviceIdentity* recorded = devices.at(key);
        // Records of earlier versions know no name: the file at the name is all there is to go by.
        if (!record || !recorded || !recorded->name || item.hidden) continue;
        const bool sameInode = item.deviceId == recorded->inode &&
                               (item.deviceBorn == 0 || recorded->bornNanoseconds == 0 || item.deviceBorn == recorded->bornNanoseconds);
        if (sameInode || PathString::lastPathComponent(item.path) == *recorded->name) continue;
        if (record->exact && item.size == record->device.size) {
            item.contentHash = dropboxContentHashOf(localPathFor(item.path));
            if (!item.contentHash.empty() && item.contentHash == record->contentHash) continue;
        }
        others.push_back(key);
    }
    for (const auto& key : others) {
        log("Sync merges " + m_localTree.files[key].path + " as never synced: it is another file than the one synced at its name");
        m_droppedByMerge.files.insert(m_status.files.extract(key));
        m_droppedByMerge.devices.insert(m_status.devices.extract(key));
    }
}

void DropboxFolderSync::refuseFoldedTwin(const std::string& path, const std::string& twinPath) {
    log("Sync skips " + path + ": it differs from " + twinPath + " only by letter case or accents");
    // Attaching sends nothing up, so it has nothing to report.
    if (m_options.fillLocalOnly) return;
    m_refused[path] = "Dropbox cannot tell it apart from \"" + twinPath +
                      "\", whose name differs only by letter case or accents: " +
                      sync_paths::spellingDifference(PathString::lastPathComponent(path), PathString::lastPathComponent(twinPath));
}

void DropboxFolderSync::checkDeviceFolderIdentity() {
    const auto& current = m_walkedFolder;
    if (!current) return;  // gone: the next task's check stops the run
    const bool known = m_identity.inode != 0;
    const bool same = sameDeviceFolder(*current, m_identity);
    m_identity.device = current->device;
    m_identity.inode = current->inode;
    m_identity.bornNanoseconds = current->bornNanoseconds;
    if (known && !same) startAsNewPair("the device folder is not the one synced before");
}

bool DropboxFolderSync::walkedFolderReplaced() {
    const auto current = deviceIdentityOf(m_localRoot);
    // Gone: the next task's check stops the run.
    if (!current || !m_walkedFolder || sameDeviceFolder(*current, *m_walkedFolder)) return false;
    // The walk read the folder that was there; what its records say of the one there now counts for nothing.
    log("Sync reads " + m_localRoot.string() + " again: the device folder was replaced while the run read it");
    m_anotherPass = true;
    passDone();
    return true;
}

void DropboxFolderSync::checkDropboxFolderIdentity(const DBMetadata& root) {
    m_checkingDropboxFolder = false;
    m_leftAlone.insert(m_leftAlone.end(), m_leftOutOfListing.begin(), m_leftOutOfListing.end());
    if (!root.isDirectory()) {
        stopForDropboxFolder("is a file now, not a folder");
        return;
    }
    if (!m_identity.dropboxId.empty() && !root.id().empty() && root.id() != m_identity.dropboxId)
        startAsNewPair("the Dropbox folder is not the one synced before");
    if (!root.id().empty()) m_identity.dropboxId = root.id();
    if (walkedFolderReplaced()) return;
    planTasks();
}

void DropboxFolderSync::startAsNewPair(const std::string& why) {
    // Nothing recorded of the old folder may turn an item missing from the new one into a deletion.
    log("Sync merges " + m_dropBoxPath + " as a new pair: " + why);
    m_status = {};
    m_newPair = true;
}

void DropboxFolderSync::stopForDropboxFolder(const std::string& why) {
    finish("The synced folder \"" + m_dropBoxPath + "\" on Dropbox " + why +
           ". Nothing is changed on this device for it until it is back or its sync is turned off.");
    // After the save of the failed run: whatever comes back at this path is merged, never trusted.
    forgetStatusBelow(m_dropBoxPath);
}

void DropboxFolderSync::listRemoteTree() {
    m_client->loadTree(m_dropBoxPath);
}

void DropboxFolderSync::restClientLoadedMetadata(DBRestClient& client, const DBMetadata& metadata) {
    if (TaskUnderWay* underWay = taskUsing(client)) {
        if (m_phase == Phase::Running) deleteDropboxFolderIfAsPlanned(*underWay, metadata);
        return;
    }
    if (m_phase != Phase::Listing) return;
    auto self = shared_from_this();
    if (m_checkingDropboxFolder) {
        afterDeviceSide([self, root = metadata] { self->checkDropboxFolderIdentity(root); });
        return;
    }
    if (!metadata.isDirectory()) {
        afterDeviceSide([self] { self->stopForDropboxFolder("is a file now, not a folder"); });
        return;
    }
    if (!fillRemoteTree(metadata)) {
        afterDeviceSide([self] { self->finish("Couldn't get file list from Dropbox"); });
        return;
    }
    // Asked after the listing: a folder replaced while it was listed shows its new id here.
    m_checkingDropboxFolder = true;
    m_client->loadItemMetadata(m_dropBoxPath);
}

bool DropboxFolderSync::fillRemoteTree(const DBMetadata& listing) {
    std::vector<std::string> leftOut;
    for (const auto& entry : listing.leftOut()) {
        const auto key = keyOfDropboxPath(entry.path);
        // Nothing can be decided beside an entry whose place is unknown: it may be any item.
        if (!key) {
            log("Sync cannot place \"" + entry.path + "\", left out of the Dropbox listing: " + entry.why);
            return false;
        }
        log("Sync leaves " + entry.path + " alone: the Dropbox listing left it out as " + entry.why);
        leftOut.push_back(*key);
        m_leftOutOfListing.push_back(*key);
        m_leftAsTheyAre[entry.path] = "on Dropbox, listed as " + entry.why;
    }
    const auto& entries = listing.contents();
    // Each item is named after its folder as already placed, so its path keeps every folder's own
    // spelling; a folder comes before what it holds once the entries are in order of depth.
    struct Listed {
        const DBMetadata* entry;
        std::string_view lower;  // the service's lower-cased path
        std::ptrdiff_t depth;
    };
    std::deque<std::string> loweredHere;  // of entries the service gave no lower-cased path
    const auto depthOf = [](std::string_view path) { return std::count(path.begin(), path.end(), '/'); };
    const auto rootDepth = depthOf(m_dropBoxPath);
    std::vector<Listed> ordered;
    ordered.reserve(entries.size());
    for (const auto& entry : entries) {
        const std::string_view lower =
            entry.pathLower().empty() ? std::string_view(loweredHere.emplace_back(sync_paths::keyOf(entry.path()))) : entry.pathLower();
        ordered.push_back({&entry, lower, depthOf(lower) - rootDepth});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Listed& a, const Listed& b) { return a.depth < b.depth; });
    struct Placed {
        std::string path, key;
        bool hidden;
    };
    struct ByText {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Placed, ByText, std::equal_to<>> folders;  // by the service's lower-cased path
    const Placed atRoot{{}, {}, false};
    for (const auto& [entry, lower, depth] : ordered) {
        if (depth <= 0) continue;  // the listed folder itself
        if (!leftOut.empty()) {
            if (const auto key = keyOfDropboxPath(std::string(lower)); key && isAtOrBelowAny(*key, leftOut)) continue;
        }
        const std::string name = entry->filename();
        if (name.empty() || name == "." || name == "..") continue;
        const Placed* parent = &atRoot;
        if (depth > 1) {
            const auto found = folders.find(lower.substr(0, lower.rfind('/')));
            // Left out, the item would read as deleted on Dropbox and be deleted here.
            if (found == folders.end()) {
                log("Sync cannot place " + entry->path() + " in the Dropbox listing");
                return false;
            }
            parent = &found->second;
        }
        std::string key = PathString::appendingPathComponent(parent->key, sync_paths::keyOf(name));
        SyncItem item{PathString::appendingPathComponent(parent->path, name), entry->lastModifiedDate(),
                      static_cast<std::uint64_t>(entry->totalBytes()), entry->rev(), entry->contentHash(),
                      parent->hidden || sync_paths::isHiddenName(name)};
        item.id = entry->id();
        // A listing in order of depth gives each folder's items in the order of their keys, most often
        // after every key placed before them: placed at the end, each costs no search.
        if (entry->isDirectory()) {
            folders.insert_or_assign(std::string(lower), Placed{item.path, key, item.hidden});
            m_remoteTree.folders.insert_or_assign(m_remoteTree.folders.end(), std::move(key), std::move(item));
        } else {
            m_remoteTree.files.insert_or_assign(m_remoteTree.files.end(), std::move(key), std::move(item));
        }
    }
    return true;
}

bool DropboxFolderSync::holdsLeftAlone(const std::string& key) const {
    return std::any_of(m_leftAlone.begin(), m_leftAlone.end(),
                       [&](const std::string& alone) { return sync_paths::isBelow(alone, key); });
}

void DropboxFolderSync::reportLeftAloneOnDevice() {
    const auto holdsAny = [](const auto& entries, const std::string& key) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& entry) { return sync_paths::isAtOrBelow(entry.first, key); });
    };
    for (const auto& [key, path] : m_otherKindsHere) {
        if (holdsAny(m_status.files, key) || holdsAny(m_status.folders, key) || holdsAny(m_remoteTree.files, key) ||
            holdsAny(m_remoteTree.folders, key))
            m_leftAsTheyAre[path] = "it is neither a file nor a folder";
    }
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
    for (const auto& underWay : m_underWay) {
        underWay->client->cancelAllRequests();
        sync_receiving::drop(underWay->receiving);
        m_idleClients.push_back(underWay->client);
    }
    m_underWay.clear();
    m_todo.clear();
    // A run that failed before touching either side leaves the status exactly as it found it; a pair
    // turned off meanwhile has no status to keep.
    if (m_tasksStarted && !m_noLongerPaired) {
        // Where nothing was recorded anew, what a merge dropped stays as it was.
        std::erase_if(m_droppedByMerge.devices, [&](const auto& entry) {
            return m_status.files.contains(entry.first) || m_status.folders.contains(entry.first);
        });
        m_status.files.merge(m_droppedByMerge.files);
        m_status.folders.merge(m_droppedByMerge.folders);
        m_status.devices.merge(m_droppedByMerge.devices);
        if (auto saved = m_store.save(m_rootKey, m_status, m_identity); !saved)
            log("Sync status not saved: " + saved.error().message);
    }
    const std::string message = problemsText();
    if (!message.empty()) log("Sync Error: " + message);
    if (!message.empty() && m_problemsToldBy == ProblemsToldBy::Engine) {
        auto alert = std::make_shared<platform::ui::AlertView>("Sync Error", message,
                                                               std::weak_ptr<platform::ui::AlertViewDelegate>{}, "Ok");
        alert->show();
    }
    auto self = shared_from_this();
    RunLoop::main().postDelayed(Seconds(0.001), self, [self] {
        if (auto delegate = self->m_delegate.lock()) delegate->syncComplete(*self);
    }, "syncComplete");
}

std::string DropboxFolderSync::problemsText() const {
    if (m_noLongerPaired) return {};
    std::string message = m_failureMessage;
    if (!m_refused.empty()) message += (message.empty() ? "" : "\n\n") + refusedNamesText();
    if (!m_mergedAsNeverSynced.empty()) message += (message.empty() ? "" : "\n\n") + mergedAsNeverSyncedText();
    if (!m_leftAsTheyAre.empty()) message += (message.empty() ? "" : "\n\n") + leftAsTheyAreText();
    if (!m_putBackElsewhere.empty()) message += (message.empty() ? "" : "\n\n") + putBackElsewhereText();
    return message;
}

std::string DropboxFolderSync::refusedNamesText() const {
    std::string text = "These items were not synced because Dropbox cannot store their names:";
    for (const auto& [path, why] : m_refused) text += "\n\"" + path + "\": " + why;
    return text;
}

std::string DropboxFolderSync::mergedAsNeverSyncedText() const {
    std::string text = "These items were synced as items never synced before, because which of the spellings of "
                       "their names was synced cannot be told:";
    for (const auto& path : m_mergedAsNeverSynced) text += "\n\"" + path + "\"";
    return text;
}

std::string DropboxFolderSync::putBackElsewhereText() const { return putBackUnderAnotherNameText(m_putBackElsewhere); }

std::string DropboxFolderSync::leftAsTheyAreText() const {
    std::string text = "These items were left as they are because they cannot be synced:";
    for (const auto& [path, why] : m_leftAsTheyAre) text += "\n\"" + path + "\": " + why;
    return text;
}
