#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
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
// and the status of the last sync, and carries out the resulting tasks one at a time. What changed
// under a task while the run went on (an edit during a transfer, a newer version on Dropbox, an item
// moved aside as a conflicted copy) is left for a further pass: both sides are listed again and
// decided anew, a few times at most. The caller keeps the engine for the run; each pending request
// and delayed call also holds it, so it outlives a caller that lets go early.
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
    void setLocalFolder(std::filesystem::path folder) { m_localFolder = std::move(folder); }

    void doSync();
    // Forgets which items were in sync, so that the next run treats every item as never synced.
    static void forgetStatus();
    // Forgets it for the items at or below one Dropbox folder; the other synced folders keep theirs.
    static void forgetStatusBelow(const std::string& dropBoxPath);

    Phase phase() const { return m_phase; }
    bool hasEnded() const { return m_phase == Phase::Succeeded || m_phase == Phase::Failed; }
    bool succeeded() const { return m_phase == Phase::Succeeded; }
    const std::string& failureMessage() const { return m_failureMessage; }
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
    // A folder whose listing was asked for: its path below the synced folder and its key.
    struct PendingListing {
        std::string path;
        std::string key;
    };

    DropboxFolderSync() = default;

    // Listing.
    void startPass();
    platform::foundation::Status walkLocal();
    // Skips a device item whose name folds together with another's: Dropbox holds only one of them.
    void refuseFoldedTwin(const std::string& path, const std::string& twinPath);
    // After each walk and listing: a folder that is not the one last synced starts a new pair.
    void checkDeviceFolderIdentity();
    void checkDropboxFolderIdentity(const platform::clouds::dropbox::DBMetadata& root);
    void startAsNewPair(const std::string& why);
    // The Dropbox folder is gone or no longer a folder: nothing is done, and a folder that comes back is merged.
    void stopForDropboxFolder(const std::string& why);
    void listRemoteFolder(const std::string& path, const std::string& key);
    void fillDeviceContentHashes();
    // Carrying out.
    void planTasks();
    void performNextTask();
    void scheduleNextTask();
    // Leaves the task undone for the next pass: what it was decided on has changed meanwhile.
    void deferLastTask(const std::string& why);
    // Skips the task (and everything below its item): Dropbox will not store the name.
    void refuseLastTask(const std::string& why);
    std::filesystem::path localPathFor(const std::string& pathBelowRoot) const;
    std::string dropboxPathFor(const std::string& pathBelowRoot) const;
    // The key of a Dropbox path the service answered with, or none when it is not below the synced folder.
    std::optional<std::string> keyOfDropboxPath(const std::string& dropboxPath) const;
    std::string describeLastTask() const;
    void removeFolderIfEmptied(const std::filesystem::path& folder);
    // Changes to the status as tasks complete; each is journalled at once, so a stop keeps it.
    void recordFile(const std::string& key, const SyncRecord& record);
    void forgetFile(const std::string& key);
    void recordFolder(const std::string& key, platform::foundation::WallTime date);
    void forgetBelow(const std::string& key, bool files, bool folders);
    // The device folder went away: nothing more is sent, and nothing recorded of it is kept.
    bool stopIfLocalFolderMissing();
    void downloadLastTask(const std::filesystem::path& local);
    void uploadLastTask(const std::filesystem::path& local);
    void deleteLocalFileOfLastTask(const std::filesystem::path& local);
    void placeDownload(const std::filesystem::path& received);
    void setAsideLocalItemOfLastTask(const std::filesystem::path& local);
    void deleteDropboxFolderIfAsPlanned(const platform::clouds::dropbox::DBMetadata& folder);
    // Ending.
    void passDone();
    void finish(std::string failureMessage);
    std::string refusedNamesText() const;

    std::weak_ptr<DropboxFolderSyncDelegate> m_delegate;
    SyncOptions m_options;
    Phase m_phase = Phase::Created;
    std::string m_dropBoxPath;
    std::string m_rootKey;  // the Dropbox folder's key: the prefix of its entries in the stored status
    std::filesystem::path m_localFolder;
    std::filesystem::path m_localRoot;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_client;

    int m_pass = 0;
    bool m_anotherPass = false;
    bool m_checkingDropboxFolder = false;  // the listing is complete; the folder's own record is asked for
    bool m_tasksStarted = false;
    SyncTree m_localTree, m_remoteTree;
    // By the key of the path asked for: the service may answer in another spelling.
    std::map<std::string, PendingListing> m_pendingListings;
    // The status as the run goes: what the stored status and both sides agreed on at the start of each
    // pass, then each completed task's effect. A failed run saves it too, so every decision not carried
    // out stays as it was.
    SyncStatus m_status;
    SyncStatusStore m_store;  // read at the start, written at the end when the status changed
    SyncPairIdentity m_identity;
    bool m_newPair = false;  // the folders are not the ones last synced: nothing recorded counts
    std::map<std::string, std::string> m_refused;
    std::vector<std::string> m_refusedKeys;

    std::deque<SyncTask> m_todo;
    std::optional<SyncTask> m_lastTask;
    // The device file of the upload under way as it was when its bytes began to go.
    std::optional<DeviceFileState> m_sending;
    std::filesystem::path m_receiving;  // where the download under way arrives before it is placed
    std::string m_failureMessage;
};
