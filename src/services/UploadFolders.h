#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "state/StatusBannerHold.h"
#include "services/DropboxRecordedRequests.h"
#include "services/TypedNames.h"
#include "services/ViewProgressValue.h"

// Copies one device folder with everything below it into a Dropbox folder: creates the folder there,
// uploads every file one request at a time, makes every subfolder exist through a placeholder file
// uploaded into it and deleted again (in the version it uploaded), and then posts "ReloadForUploadData". A cancel
// ("CancelAllOperation", or the status banner's Cancel while the banner shows this job's progress) stops
// it with a failed end and no "ReloadForUploadData". The worker never
// deletes anything on the device. The pending request keeps it alive, so a screen may let go at once.
class UploadFolders : public platform::clouds::dropbox::DBRestClientDelegate,
                      public std::enable_shared_from_this<UploadFolders> {
public:
    static constexpr const char* kPlaceholderName = kPlaceholderFileName;

    static std::shared_ptr<UploadFolders> create() { return std::shared_ptr<UploadFolders>(new UploadFolders); }

    const std::string& stringFromPath() const { return m_stringFromPath; }
    void setStringFromPath(std::string path) { m_stringFromPath = std::move(path); }
    const std::string& stringToPath() const { return m_stringToPath; }
    void setStringToPath(std::string path) { m_stringToPath = std::move(path); }
    const std::shared_ptr<ViewProgressValue>& delegatePrgoress() const { return m_delegatePrgoress; }
    void setDelegatePrgoress(std::shared_ptr<ViewProgressValue> delegate) { m_delegatePrgoress = std::move(delegate); }

    // `atPath`: the device folder; `toPath`: the Dropbox folder that receives it ("/" for the root).
    // `array` is not needed by the upload. Returns at once; the end comes through the delegate.
    void upLoadFoldersAtToPathWithArrayIsCopyOperation(const std::string& atPath, const std::string& toPath,
                                                       const std::vector<std::string>& array, bool isCopyOperation);

    // The outcome, once ended: every item arrived, and the relative paths of those that did not.
    bool hasEnded() const { return m_ended; }
    bool succeeded() const { return m_ended && !m_cancelled && m_failedItems.empty() && m_failureMessage.empty(); }
    bool wasCancelled() const { return m_cancelled; }
    const std::vector<std::string>& failedItems() const { return m_failedItems; }
    const std::string& failureMessage() const { return m_failureMessage; }
    std::int64_t totalBytesToUpload() const { return m_totalBytesToUpload; }
    // The Dropbox folder created for the device folder.
    const std::string& remoteRoot() const { return m_remoteRoot; }

    void restClientCreatedFolder(platform::clouds::dropbox::DBRestClient&,
                                 const platform::clouds::dropbox::DBMetadata& folder) override;
    void restClientCreateFolderFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientUploadProgressForFileFrom(platform::clouds::dropbox::DBRestClient&, double progress,
                                             const std::string& destPath, const std::string& srcPath) override;
    void restClientUploadedFileFromMetadata(platform::clouds::dropbox::DBRestClient&, const std::string& destPath,
                                            const std::string& srcPath,
                                            const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientUploadFileFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                             const platform::clouds::dropbox::DBError& error) override;
    void restClientDeletedPath(platform::clouds::dropbox::DBRestClient&, const std::string& path) override;
    void restClientDeletePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                             const platform::clouds::dropbox::DBError& error) override;

private:
    enum class Phase { CreatingRoot, Files, Placeholders, Deletes, Ended };

    UploadFolders() = default;

    void listDeviceFolder();
    void nextFile();
    void nextPlaceholder();
    void nextDelete();
    // Sends the folder's share of finished uploads plus `progress` of the one in flight.
    void reportProgress(double progress);
    void uploadAnswered(bool uploaded, const std::string& failureText);
    void cancelAllOperation();
    // Ends the job once: the delegate's answer, then "ReloadForUploadData" unless cancelled.
    void finish();
    void finishSoon(std::string failureMessage);
    std::string remoteFolderOf(const std::string& relativeFolder) const;
    std::filesystem::path placeholderPath() const;

    std::string m_stringFromPath;
    std::string m_stringToPath;
    std::string m_folderName;
    std::string m_remoteRoot;
    bool m_isCopyOperation = false;
    std::shared_ptr<ViewProgressValue> m_delegatePrgoress;

    std::vector<std::string> m_arrayOfFiles;
    std::vector<std::string> m_arrayOfFolders;
    // Each placeholder this job uploaded, as Dropbox answered the upload: only that version goes again,
    // never a file another device put under its name (nor one whose upload went unanswered, which is
    // not known to be this job's).
    std::vector<dropbox_recorded::RecordedFile> m_placeholders;
    std::size_t m_indexPath = 0;
    Phase m_phase = Phase::CreatingRoot;
    std::size_t m_numberOfFilesToUpload = 0;
    std::size_t m_finishedUploads = 0;
    std::int64_t m_totalBytesToUpload = 0;
    std::string m_stringForCancellingUpLoad;

    bool m_ended = false;
    bool m_cancelled = false;
    std::vector<std::string> m_failedItems;
    std::string m_failureMessage;

    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_restClient;
    platform::foundation::ObserverToken m_cancelObserver;
    // A copy's progress speaks on the status banner through it while no run holds the banner, so that
    // the banner's Cancel, which stops only what it shows, stops this job as a cancel does.
    StatusBannerHold m_bannerHold{[this] {
        const auto keptUntilReturn = shared_from_this();
        cancelAllOperation();
    }};
};
