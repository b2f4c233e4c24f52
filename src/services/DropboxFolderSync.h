#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"
#include "services/SyncTask.h"

class DropboxFolderSync;

// Told once, 0.001 s after a run ended; the engine's succeeded() says how it went.
class DropboxFolderSyncDelegate {
public:
    virtual ~DropboxFolderSyncDelegate() = default;
    virtual void syncComplete(DropboxFolderSync&) {}
};

// One two-way sync run between a local folder and a Dropbox folder. The run reads its folders from the
// user defaults "dropboxSyncPath" and "attachedLoaclPath", compares the local tree, the Dropbox tree
// and the status of the last sync, and carries out the resulting tasks one at a time.
class DropboxFolderSync : public platform::clouds::dropbox::DBRestClientDelegate,
                          public std::enable_shared_from_this<DropboxFolderSync> {
public:
    using Dates = std::map<std::string, platform::foundation::WallTime>;

    static std::shared_ptr<DropboxFolderSync> create() { return std::shared_ptr<DropboxFolderSync>(new DropboxFolderSync()); }

    void setDelegate(std::weak_ptr<DropboxFolderSyncDelegate> delegate) { m_delegate = std::move(delegate); }
    bool isDownloadingFiles() const { return m_isDownloadingFiles; }
    void setIsDownloadingFiles(bool value) { m_isDownloadingFiles = value; }
    bool isComingFromRightViewController() const { return m_isComingFromRightViewController; }
    void setIsComingFromRightViewController(bool value) { m_isComingFromRightViewController = value; }
    const std::string& dropBoxPath() const { return m_dropBoxPath; }

    void doSync();
    // Forgets which items were in sync, so that the next run treats every item as never synced.
    static void forgetStatus();

    bool hasEnded() const { return m_ended; }
    bool succeeded() const { return m_ended && m_failureMessage.empty(); }
    const std::string& failureMessage() const { return m_failureMessage; }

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

private:
    DropboxFolderSync() = default;

    // Listing.
    void walkLocal(Dates& files, Dates& folders) const;
    void startRemoteListing();
    std::string keyFor(const std::string& reportedPath) const;
    // Planning.
    void planTasks();
    bool everythingBelowIsRecorded(const std::string& folderKey) const;
    // Carrying out.
    void performNextTask();
    void scheduleNextTask();
    std::filesystem::path localPathFor(const std::string& key) const;
    void failTask(const std::string& message);
    // Ending.
    void finish(std::string failureMessage);
    void saveStatus();

    std::weak_ptr<DropboxFolderSyncDelegate> m_delegate;
    bool m_isDownloadingFiles = false;
    bool m_isComingFromRightViewController = false;
    std::string m_dropBoxPath;
    std::filesystem::path m_localRoot;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_client;

    Dates m_localFiles, m_localFolders;
    Dates m_remoteFiles, m_remoteFolders;
    std::map<std::string, std::string> m_remoteFileRevs;
    // Folders asked for and not yet answered, by lower-cased path: the service may answer in another case.
    std::set<std::string> m_remoteFoldersPendingMetadata;
    platform::foundation::Value::Dictionary m_lastSyncFiles, m_lastSyncFolders;
    // What Dropbox holds as the run goes on: the listing, then each completed task's effect. Only items
    // known here and found locally at the end are recorded as in sync.
    std::set<std::string> m_remoteAfterRun;

    std::deque<std::shared_ptr<SyncTask>> m_todo;
    std::shared_ptr<SyncTask> m_lastTask;
    bool m_tasksStarted = false;
    bool m_ended = false;
    std::string m_failureMessage;
};
