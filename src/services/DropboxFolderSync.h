#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/foundation/HeldFolder.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncPlan.h"
#include "services/SyncStatusStore.h"

class DropboxFolderSync;

// Told once, 0.001 s after a run ended; the engine's succeeded() says how it went.
class DropboxFolderSyncDelegate {
public:
    virtual ~DropboxFolderSyncDelegate() = default;
    virtual void syncComplete(DropboxFolderSync&) {}
};

// One two-way sync run between a local folder and a Dropbox folder. The run reads its folders from the
// user defaults "dropboxSyncPath" and "attachedLoaclPath", compares the local tree, the Dropbox tree
// (one whole recursive listing: one that breaks off is asked for once more from the start) and the
// status of the last sync, and carries out the resulting tasks, a few at a time: a task waits while an
// earlier one on the same item, or on a folder above or below it, is still to be done, so folders are
// made before what goes into them and emptied before they go; a Dropbox folder goes by being moved aside
// under a hidden name, looked at there, and deleted only when it holds nothing new, else put back (one a
// stopped run left aside, as its record says, is put back by the next, or settled by SyncAsideSettle).
// What changed under a task while the run went on (an edit during a transfer, a newer version on
// Dropbox, an item moved aside as a conflicted copy, a device item moved or deleted by the person, the
// device folder put in another's place) is left for a further pass: both sides are listed again and
// decided anew, a few times at most. The caller keeps the engine for the run; each pending request
// and delayed call also holds it, so it outlives a caller that lets go early. The engine owns its rest
// clients: one for the listings, and one per task under way, so that each answer reaches its own task.
class DropboxFolderSync : public platform::clouds::dropbox::DBRestClientDelegate,
                          public std::enable_shared_from_this<DropboxFolderSync> {
public:
    enum class Phase { Created, Listing, Running, Succeeded, Failed };

    static std::shared_ptr<DropboxFolderSync> create() { return std::shared_ptr<DropboxFolderSync>(new DropboxFolderSync()); }

    void setDelegate(std::weak_ptr<DropboxFolderSyncDelegate> delegate) { m_delegate = std::move(delegate); }
    const SyncOptions& options() const { return m_options; }
    void setOptions(SyncOptions options) { m_options = options; }
    bool isDownloadingFiles() const { return m_options.fillLocalOnly; }
    void setIsDownloadingFiles(bool value) { m_options.fillLocalOnly = value; }
    bool isComingFromRightViewController() const { return m_options.localRootNamedAfterLastComponent; }
    void setIsComingFromRightViewController(bool value) { m_options.localRootNamedAfterLastComponent = value; }
    const std::string& dropBoxPath() const { return m_dropBoxPath; }
    // The device folder of the run as the registry names it: it keeps its pair after the person renamed
    // or moved it. Unset, the folder is the one named after the Dropbox folder below "attachedLoaclPath".
    // Set, the run goes on only while the registry still pairs that folder with the Dropbox folder; a
    // first fill (isDownloadingFiles) fills it before any pair is made.
    void setLocalFolder(std::filesystem::path folder) { m_localFolder = std::move(folder); }
    // The sign-in the run belongs to, when not the one Dropbox holds at its start: a first fill of a
    // folder chosen from a listing runs only under the sign-in that listing was read under.
    void setSignIn(platform::net::SignIn signIn) { m_givenSignIn = std::move(signIn); }

    void doSync();
    // Forgets which items were in sync, so that the next run treats every item as never synced.
    static void forgetStatus();
    // Forgets it for the items at or below one Dropbox folder; the other synced folders keep theirs.
    static void forgetStatusBelow(const std::string& dropBoxPath);

    Phase phase() const { return m_phase; }
    bool hasEnded() const { return m_phase == Phase::Succeeded || m_phase == Phase::Failed; }
    bool succeeded() const { return m_phase == Phase::Succeeded; }
    const std::string& failureMessage() const { return m_failureMessage; }
    // What the person is to hear of the run that ended: its failure, the names Dropbox refused, the
    // items left as they were; empty when there is nothing, or when the pair was turned off meanwhile.
    std::string problemsText() const;
    // Who tells the person problemsText(): by default the engine, in a "Sync Error" alert of its own; a
    // caller that tells of the run in its own words takes it, so that one failure is told once.
    enum class ProblemsToldBy { Engine, Caller };
    void setProblemsToldBy(ProblemsToldBy teller) { m_problemsToldBy = teller; }
    // Device items Dropbox could not store in this run, by their path below the synced folder: why.
    const std::map<std::string, std::string>& refusedNames() const { return m_refused; }

    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientLoadedFile(platform::clouds::dropbox::DBRestClient&, const std::string& destPath) override;
    void restClientLoadFileFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                           const platform::clouds::dropbox::DBError& error) override;
    void restClientUploadedFileFromMetadata(platform::clouds::dropbox::DBRestClient&, const std::string& destPath,
                                            const std::string& srcPath,
                                            const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientUploadFileFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                             const platform::clouds::dropbox::DBError& error) override;
    void restClientCreatedFolder(platform::clouds::dropbox::DBRestClient&,
                                 const platform::clouds::dropbox::DBMetadata& folder) override;
    void restClientCreateFolderFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientDeletedPath(platform::clouds::dropbox::DBRestClient&, const std::string& path) override;
    void restClientDeletePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                             const platform::clouds::dropbox::DBError& error) override;
    void restClientMovedPathTo(platform::clouds::dropbox::DBRestClient&, const std::string& fromPath,
                               const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientMovePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                           const platform::clouds::dropbox::DBError& error) override;

private:
    // A task being carried out, with the rest client whose answers are its own.
    struct TaskUnderWay {
        SyncTask task;
        std::vector<std::string> names;  // as its WaitingTask had them
        std::shared_ptr<platform::clouds::dropbox::DBRestClient> client;
        // Uploads: the device file as it was when its bytes began to go.
        std::optional<DeviceFileState> sending;
        DeviceIdentity sendingAs;  // and which device item it was
        // Downloads: where the file arrives before it is put in place.
        std::filesystem::path receiving;
        // Dropbox folder deletes: the folder, moved aside, holds something new and goes back to its name.
        bool puttingBack = false;
        std::string asideTag;  // and the record of its move aside (SyncAsideJournal)
        std::string asidePath;  // below the pair's folder, a name of that record's own
        int asideNamesTried = 0;
        // The folder's id, as listed and then as the move aside answered: the folder is deleted by it
        // alone, never another folder that took its aside name.
        std::string asideId;
    };
    // A task of the plan not started yet, with the keys of every name it touches.
    struct WaitingTask {
        SyncTask task;
        std::vector<std::string> names;
    };

    DropboxFolderSync() = default;

    // Listing.
    void startPass();
    // The status (on the first pass) and the device folder, read off the main thread while the listing
    // comes; deviceSideRead() goes on with the pass once they are in.
    void readDeviceSide();
    void deviceJobDone();
    void deviceSideRead();
    // The status file changed between the listing's request and the status read: the listing may be
    // older than what the status records, so it is asked for again, now after the read.
    void listAgainAfterStatusRead();
    // Runs `step` now, or once the device side is read while it is still being read: a step that needs
    // the status or the device tree, or that ends the run.
    void afterDeviceSide(std::function<void()> step);
    // The status of the last sync, once per run.
    void readStatus();
    platform::foundation::Status walkLocal();
    // A device folder still to be walked, with its path and key below the synced folder.
    struct FolderToWalk {
        std::filesystem::path folder;
        std::string path, key;
        bool hidden = false;
    };
    platform::foundation::Status walk(std::vector<FolderToWalk> toVisit);
    // `shown` names the device folder, below the synced folder or the synced folder's own name.
    static std::string unreadableFolderMessage(const std::string& shown, int error);
    // Why the run refuses its two folders, named and with the true cause; empty when it does not.
    std::string whyFoldersRefused(const std::filesystem::path& documents) const;
    // A device item of a folder, one spelling of the key it shares with its twins.
    struct DeviceSpelling {
        SyncItem item;
        bool isFolder = false;
        std::string name;
    };
    // A name the device holds in several spellings, decided once the status and Dropbox's own spelling are known.
    struct SpellingsOfAName {
        FolderToWalk in;
        std::string key;
        std::vector<DeviceSpelling> held;
    };
    // Which of a key's spellings in `folder` on the device stands for it: the device item last synced (its
    // inode and birth time), whatever either side spells it now; failing that (a save that wrote a new file
    // under the name, a file system that keeps no birth times, a record of an earlier version), the one of
    // the name synced or of the bytes synced, unless the inode names another; none when nothing tells.
    std::optional<std::size_t> spellingToSync(const std::string& key, const std::vector<DeviceSpelling>& held,
                                              const std::filesystem::path& folder) const;
    // Each name held in several spellings: the synced spelling goes on syncing (never synced, the first in
    // its folder's order, the same one every run), its folder's content walked now; the others wait. A
    // name whose synced spelling cannot be told is synced as never synced, and the person is told.
    platform::foundation::Status settleNamesHeldInSeveralSpellings();
    // Takes `held[chosen]` into the device tree (and its folder into `toVisit`); skips the others.
    void keepSpelling(const std::string& key, std::vector<DeviceSpelling>& held, std::size_t chosen,
                      std::vector<FolderToWalk>& toVisit, const FolderToWalk& in);
    // A device file at a synced name that is neither the item recorded there, nor of its name, nor of its
    // bytes: a new file made at the name after the synced one was renamed away or deleted (its spelling
    // alone may differ). Taken for an edit of the synced file, its bytes would go over Dropbox's version,
    // which is then nowhere else: it syncs as never synced, and differing bytes are kept as a conflicted copy.
    void forgetFilesNotTheOnesSynced();
    // Skips a device item whose name folds together with another's: Dropbox holds only one of them.
    void refuseFoldedTwin(const std::string& path, const std::string& twinPath);
    // After each walk and listing: a folder that is not the one last synced starts a new pair.
    void checkDeviceFolderIdentity();
    // The device folder is no longer the one walked (another was put in its place meanwhile): nothing is
    // decided from that walk, and the pass starts again.
    bool walkedFolderReplaced();
    void checkDropboxFolderIdentity(const platform::clouds::dropbox::DBMetadata& root);
    void startAsNewPair(const std::string& why);
    // The Dropbox folder is gone or no longer a folder: nothing is done, and a folder that comes back is merged.
    void stopForDropboxFolder(const std::string& why);
    void listRemoteTree();
    // The Dropbox tree from the listing's entries; false when an entry cannot be placed in it. What the
    // listing left out is left alone, with everything below it.
    bool fillRemoteTree(const platform::clouds::dropbox::DBMetadata& listing);
    // True when something left alone in this pass lies below the folder `key`.
    bool holdsLeftAlone(const std::string& key) const;
    // The device items left alone that hold something back from the person: recorded as synced, or on Dropbox.
    void reportLeftAloneOnDevice();
    void fillDeviceContentHashes();
    // Carrying out.
    void planTasks();
    // Starts what may start now, up to the number allowed under way; ends the pass when nothing is left.
    void startTasks();
    void scheduleTasks();
    // True while the task at `index` of the queue must wait for one before it or under way.
    bool mustWait(std::size_t index) const;
    bool isRefused(const SyncTask& task) const;
    void perform(TaskUnderWay& underWay);
    TaskUnderWay* taskUsing(const platform::clouds::dropbox::DBRestClient& client);
    // The task is over, done or not: its place goes to the next.
    void land(TaskUnderWay& underWay);
    // The task failed: the run ends with `message` once the others under way have answered.
    void failTask(TaskUnderWay& underWay, std::string message);
    // Leaves the task undone for the next pass: what it was decided on has changed meanwhile.
    void defer(TaskUnderWay& underWay, const std::string& why);
    // Skips the task (and everything below its item): Dropbox will not store the name.
    void refuse(TaskUnderWay& underWay, const std::string& why);
    std::filesystem::path localPathFor(const std::string& pathBelowRoot) const;
    std::string dropboxPathFor(const std::string& pathBelowRoot) const;
    // The key of a Dropbox path the service answered with, or none when it is not below the synced folder.
    std::optional<std::string> keyOfDropboxPath(const std::string& dropboxPath) const;
    std::string describe(const SyncTask& task) const;
    void removeFolderIfEmptied(const SyncTask& task, const std::filesystem::path& folder);
    // Changes to the status as tasks complete; each is journalled at once, so a stop keeps it.
    // `device` is the device item the record stands for, none when it is not known.
    void recordFile(const std::string& key, const SyncRecord& record, const std::optional<DeviceIdentity>& device);
    void forgetFile(const std::string& key);
    void recordFolder(const std::string& key, platform::foundation::WallTime date, const std::optional<DeviceIdentity>& device);
    // Each recorded item the walk found takes the device item walked as its own: the one that goes on syncing.
    void recordDevices(std::map<std::string, DeviceIdentity> before);
    void forgetBelow(const std::string& key, bool files, bool folders);
    // The device folder went away: nothing more is sent, and nothing recorded of it is kept.
    bool stopIfLocalFolderMissing();
    // The pair was turned off, or its folder deleted, renamed or moved by the person, since the run
    // began: the run takes no further step and keeps nothing of the status, which the turn-off forgot
    // or the folder's new pair goes on with. Said to nobody: the person's own act ended it.
    bool stopIfNoLongerPaired();
    // Dropbox was unlinked, or linked again, since the run began: the account is perhaps not the one the
    // pair was made with, so the run takes no further step, as one that began unlinked would not.
    bool stopIfSignedInElsewhere();
    void download(TaskUnderWay& underWay, const std::filesystem::path& local);
    void upload(TaskUnderWay& underWay, const std::filesystem::path& local);
    void deleteLocalFile(TaskUnderWay& underWay, const std::filesystem::path& local);
    void placeDownload(TaskUnderWay& underWay, const std::filesystem::path& received);
    void setAsideLocalItem(TaskUnderWay& underWay, const std::filesystem::path& local);
    void deleteDropboxFolderIfAsPlanned(TaskUnderWay& underWay, const platform::clouds::dropbox::DBMetadata& folder);
    // Where a Dropbox folder the run deletes waits, aside, for the look at what it holds.
    std::string deletingAsidePath(const SyncTask& task, const std::string& tag) const;
    // Moves the folder of a delete aside under a name of a fresh record's, recorded first with its id.
    void moveAsideToDelete(TaskUnderWay& underWay);
    // Folders a run stopped between moving them aside and deleting them: each goes back to its name (what
    // was recorded of it waits meanwhile), and the next pass decides it anew.
    std::vector<SyncTask> putBackFoldersLeftAside();
    // A folder left aside whose name was taken on Dropbox meanwhile, going back under a free name.
    struct PutBackElsewhere {
        std::string originalKey, copyKey;
        std::string originalPath, copyPath;  // below the synced folder, as Dropbox spells them
        bool holdsSomethingNew = false;      // anything not recorded as it is: the person is told where it went
    };
    // The newest file date at or below a Dropbox folder: the date of its conflicted copy's name.
    platform::foundation::WallTime newestBelow(const std::string& key, platform::foundation::WallTime folderDate) const;
    // What a record of a folder aside says was synced in it, recorded at `key`.
    void recordAsSyncedAt(const SyncAsideRecord& record, const std::string& key);
    // The folder aside holds a file or folder not recorded, as it is, below the name it was moved from.
    bool holdsSomethingNew(const std::string& asideKey, const std::string& original) const;
    // The folder is back under its free name: what was recorded of its old name is recorded of that one.
    void takeRecordsAlong(const PutBackElsewhere& putBack);
    // A folder to delete is recorded before it is moved aside, with what the status holds of it, so that
    // a stop before its delete leaves it to be settled (SyncAsideJournal); its move's answer gives its id.
    SyncAsideRecord asideRecordOf(const TaskUnderWay& underWay) const;
    platform::foundation::Status recordGoingAside(TaskUnderWay& underWay);
    void recordAside(const TaskUnderWay& underWay, const platform::clouds::dropbox::DBMetadata& moved);
    // Ending.
    void passDone();
    void finish(std::string failureMessage);
    std::string refusedNamesText() const;
    std::string leftAsTheyAreText() const;
    std::string putBackElsewhereText() const;
    std::string mergedAsNeverSyncedText() const;

    std::weak_ptr<DropboxFolderSyncDelegate> m_delegate;
    SyncOptions m_options;
    Phase m_phase = Phase::Created;
    std::string m_dropBoxPath;
    std::string m_rootKey;  // the Dropbox folder's key: the prefix of its entries in the stored status
    std::filesystem::path m_localFolder;
    std::filesystem::path m_localRoot;
    // The device folder as this pass opened it: each task's path is checked against it.
    std::optional<platform::foundation::HeldFolder> m_heldRoot;
    std::shared_ptr<platform::clouds::dropbox::DBSession> m_session;
    // The sign-in the run began under; every client of the run sends only while Dropbox still holds it.
    platform::net::SignIn m_signIn;
    std::optional<platform::net::SignIn> m_givenSignIn;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_client;  // the listings'

    int m_pass = 0;
    bool m_anotherPass = false;
    bool m_checkingDropboxFolder = false;  // the listing is complete; the folder's own record is asked for
    bool m_listedAgain = false;  // this pass's listing failed once and was asked for again from the start
    // The device side is being read off the main thread (see readDeviceSide), and what waits for it.
    bool m_readingDeviceSide = false;
    int m_deviceJobsLeft = 0;
    std::vector<std::function<void()>> m_afterDeviceSide;
    platform::foundation::Status m_walked;
    // The status file and its journal before this run's listing left, and as the status read saw them.
    std::optional<SyncStatusStore::OnDisk> m_statusBeforeListing, m_statusAsRead;
    // Keys the listing left out, left alone once the device side is in (the walk adds its own meanwhile).
    std::vector<std::string> m_leftOutOfListing;
    // The device folder as it was when this pass's walk began: what the walk read belongs to it alone.
    std::optional<SyncPairIdentity> m_walkedFolder;
    bool m_tasksStarted = false;
    SyncTree m_localTree, m_remoteTree;
    // Keys nothing is decided for in this pass, at or below them, on either side, and whose records are
    // kept as they are: device items that are neither files nor folders; entries the Dropbox listing left out.
    // Read as missing, any of them would be deleted on the other side.
    std::vector<std::string> m_leftAlone;
    std::vector<SpellingsOfAName> m_spellingsToSettle;
    // Names of this run held in several spellings, none of them known for the synced one: the spelling
    // synced as never synced.
    std::set<std::string> m_mergedAsNeverSynced;
    // What the run's merges of names as never synced (these, and files not the ones synced at their
    // names) took out of the status: saved back with it, so that a run that ends before its tasks record
    // those names anew leaves what was synced there as it was (a later run would otherwise take a version
    // deleted since for one never synced, and bring it back).
    SyncStatus m_droppedByMerge;
    void noteRecordedAnew(const std::string& key);
    // Device items of m_leftAlone that are neither files nor folders, by key: their paths below the synced folder.
    std::map<std::string, std::string> m_otherKindsHere;
    // Items of this pass left as they are, as the person is told of them: why.
    std::map<std::string, std::string> m_leftAsTheyAre;
    // The status as the run goes: what the stored status and both sides agreed on at the start of each
    // pass, then each completed task's effect. A failed run saves it too, so every decision not carried
    // out stays as it was.
    SyncStatus m_status;
    SyncStatusStore m_store;  // read at the start, written at the end when the status changed
    SyncPairIdentity m_identity;
    bool m_newPair = false;  // the folders are not the ones last synced: nothing recorded counts
    std::map<std::string, std::string> m_refused;
    std::vector<std::string> m_refusedKeys;
    // This pass's put-backs under a free name, by the key of the folder aside.
    std::map<std::string, PutBackElsewhere> m_puttingBackElsewhere;
    // Folders of this run put back under another name, as the person is told of them: original -> now.
    std::map<std::string, std::string> m_putBackElsewhere;

    std::deque<WaitingTask> m_todo;  // in the plan's order
    std::vector<std::unique_ptr<TaskUnderWay>> m_underWay;
    // Clients of tasks that ended, kept for the next: one may still be inside the answer that ended its task.
    std::vector<std::shared_ptr<platform::clouds::dropbox::DBRestClient>> m_idleClients;
    bool m_startScheduled = false;
    std::optional<std::string> m_failure;  // the first task's failure, told once the others have answered
    bool m_noLongerPaired = false;
    std::string m_failureMessage;
    ProblemsToldBy m_problemsToldBy = ProblemsToldBy::Engine;
};
