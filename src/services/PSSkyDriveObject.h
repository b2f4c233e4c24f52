#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/OAuth2Session.h"
#include "state/ListedItem.h"
#include "state/StatusBannerHold.h"
#include "state/WrittenRecord.h"
#include "services/PSSkyDriveContentLoaderDelegate.h"

namespace platform::clouds::live {
class LiveConnectClient;
}

// One node of a SkyDrive folder tree being copied to the device. The root lists its folder and, through
// child nodes, the whole tree depth first, one listing at a time; then it downloads every file, one at a
// time, into the device folder below `uploadLocalPath`, and posts "nextSkyDriveFolder". Names from
// SkyDrive must each be one plain path component; other items are skipped and reported. A cancel
// ("CancelAllOperation", or the status banner's Cancel while the banner shows the root's progress)
// removes what the root wrote and ends with failure, posting nothing. A file that stood under a
// downloaded file's name when its download was asked is replaced by it, in one step through the
// removal gate and only while it is still the version seen then; one that came or changed under the
// name while it loaded stays, and the download is kept beside it under a free name, which
// failureMessage() names.
class PSSkyDriveObject : public platform::clouds::live::LiveOperationDelegate,
                         public PSSkyDriveContentLoaderDelegate,
                         public std::enable_shared_from_this<PSSkyDriveObject> {
public:
    static constexpr const char* kListingUserState = "load-folder-content";
    static constexpr const char* kDownloadUserState = "file_download";

    static std::shared_ptr<PSSkyDriveObject> create() { return std::shared_ptr<PSSkyDriveObject>(new PSSkyDriveObject); }

    const std::string& uploadLocalPath() const { return m_uploadLocalPath; }
    void setUploadLocalPath(std::string path) { m_uploadLocalPath = std::move(path); }
    const std::vector<std::string>& totalArray() const { return m_totalArray; }
    void setTotalArray(std::vector<std::string> folders) { m_totalArray = std::move(folders); }
    bool isCopyOperation() const { return m_isCopyOperation; }
    void setIsCopyOperation(bool copy) { m_isCopyOperation = copy; }
    const std::string& objectId() const { return m_objectId; }
    void setObjectId(std::string id) { m_objectId = std::move(id); }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& type() const { return m_type; }
    void setType(std::string type) { m_type = std::move(type); }
    const std::vector<std::shared_ptr<PSSkyDriveObject>>& files() const { return m_files; }
    const std::vector<std::shared_ptr<PSSkyDriveObject>>& folders() const { return m_folders; }
    std::shared_ptr<PSSkyDriveObject> parent() const { return m_parent.lock(); }
    const std::shared_ptr<platform::clouds::live::LiveConnectClient>& liveClient() const { return m_liveClient; }
    void setLiveClient(std::shared_ptr<platform::clouds::live::LiveConnectClient> client) { m_liveClient = std::move(client); }
    const std::shared_ptr<PSSkyDriveContentLoaderDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<PSSkyDriveContentLoaderDelegate> delegate) { m_delegate = std::move(delegate); }

    bool isFolder() const { return m_type == "folder" || m_type == "album"; }
    std::string filesPath() const { return m_objectId + "/files"; }
    bool hasFullFolderTree() const;

    // Lists the node the first time, then walks on below it.
    void loadFolderContent();

    // The root's outcome, once ended.
    bool hasEnded() const { return m_ended; }
    bool succeeded() const { return m_ended && !m_cancelled && m_failedItems.empty() && m_failureMessage.empty(); }
    bool wasCancelled() const { return m_cancelled; }
    // Paths, relative to the device target folder, of the items refused, not listed or not downloaded.
    const std::vector<std::string>& failedItems() const { return m_failedItems; }
    const std::string& failureMessage() const { return m_failureMessage; }

    void liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) override;
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation& operation) override;
    void liveDownloadOperationProgressed(const platform::clouds::live::LiveOperationProgress& progress,
                                         const std::string& dataSoFar,
                                         platform::clouds::live::LiveOperation& operation) override;

    void fullFolderTreeLoaded(PSSkyDriveObject& node) override;
    void folderContentLoadingFailedSender(const platform::foundation::Error& error, PSSkyDriveObject& sender) override;

private:
    struct FileRecord {
        std::string fileName;  // relative to the device target folder, "/"-separated
        std::string objectId;
    };

    PSSkyDriveObject() = default;

    bool isRoot() const { return m_parent.expired() && !m_isChild; }
    PSSkyDriveObject& root();
    std::string relativePath() const;
    void startRun();
    bool stillSignedInAsBegun() const;
    void downloadNextFile();
    void finish();
    void finishSoon(std::string failureMessage);
    void cancelAllOperation();
    // A copy reports the run's value on the banner while no run holds it; a move tells the delegate
    // the file's fraction.
    void report(double delegateValue, double bannerValue);
    void countFileShare(double fraction);
    // Children hold their parent as delegate; the tree lets go of itself when the run ends.
    void releaseTree();
    // Root only: adds the device item `item`, just written, to what the run has written.
    void noteWritten(const std::filesystem::path& item);
    // Root only: the download written at `storedAt` has landed. It takes the place of the file that
    // stood under its name when it was asked, while that is still the version seen; else it stays
    // beside whatever is there, and the end's message says so.
    void landed(const std::filesystem::path& storedAt);

    std::string m_uploadLocalPath;
    std::vector<std::string> m_totalArray;
    bool m_isCopyOperation = false;
    std::string m_objectId;
    std::string m_name;
    std::string m_type;
    std::vector<std::shared_ptr<PSSkyDriveObject>> m_files;
    std::vector<std::shared_ptr<PSSkyDriveObject>> m_folders;
    bool m_listed = false;
    bool m_isChild = false;
    std::weak_ptr<PSSkyDriveObject> m_parent;
    std::shared_ptr<platform::clouds::live::LiveConnectClient> m_liveClient;
    std::shared_ptr<PSSkyDriveContentLoaderDelegate> m_delegate;

    // Root only.
    std::string m_rootFolderName;
    std::vector<FileRecord> m_records;
    double m_progressValue = 0;  // the root's sum of completed shares in this run
    bool m_shareCounted = false;  // for the file being downloaded
    // Where the file being downloaded was asked to go, and a line for each file kept beside one that
    // came under its name while it loaded (the end's message names them).
    std::filesystem::path m_askedTarget;
    // The file that stood at m_askedTarget when its download was asked, as it was then: the one version
    // the download replaces.
    std::optional<ListedItem> m_standing;
    std::vector<std::string> m_keptBeside;
    // What the run has written on the device below m_uploadLocalPath, item by item: a cancel removes
    // that and only that.
    std::optional<WrittenRecord::Writing> m_written;
    bool m_started = false;
    // The root's: the SkyDrive sign-in the run began under. Nothing more is listed or fetched once the
    // account holds another, as none would be while signed out.
    platform::net::SignIn m_signIn;
    bool m_ended = false;
    bool m_cancelled = false;
    std::vector<std::string> m_failedItems;
    std::string m_failureMessage;
    platform::foundation::ObserverToken m_cancelObserver;
    // Root only. A copy's progress speaks on the status banner through it while no run holds the
    // banner, so that the banner's Cancel, which stops only what it shows, stops this job as a cancel does.
    StatusBannerHold m_bannerHold{[this] {
        const auto keptUntilReturn = shared_from_this();
        cancelAllOperation();
    }};
};
