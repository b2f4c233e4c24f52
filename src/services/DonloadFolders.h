#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "state/StatusBannerHold.h"
#include "state/WrittenRecord.h"
#include "services/ViewProgressValueDownload.h"

// Copies one Dropbox folder with everything below it into a device folder: walks the Dropbox tree
// breadth first, one listing at a time, recreates every subfolder, downloads every file one at a time,
// then sets the state object's `observer` and posts "nextFolderDownload". Every name from Dropbox must
// be one plain path component; other items are skipped and reported, and so are the entries a listing
// left out, which failureMessage() names too, as it names a file kept under a free name beside one that
// came under its name while it loaded. A cancel ("CancelAllOperation")
// removes what this job wrote and ends with failure, posting nothing; so does the status banner's Cancel
// while the banner shows this job's progress. Nothing is deleted on Dropbox.
class DonloadFolders : public platform::clouds::dropbox::DBRestClientDelegate,
                       public std::enable_shared_from_this<DonloadFolders> {
public:
    static std::shared_ptr<DonloadFolders> create() { return std::shared_ptr<DonloadFolders>(new DonloadFolders); }

    const std::string& pathAppendString() const { return m_pathAppendString; }
    const std::string& toPathString() const { return m_toPathString; }
    const std::shared_ptr<ViewProgressValueDownload>& delegatePrgoressDownload() const { return m_delegate; }
    void setDelegatePrgoressDownload(std::shared_ptr<ViewProgressValueDownload> delegate) {
        m_delegate = std::move(delegate);
    }

    // `path`: the Dropbox folder, ending in "/"; `toPath`: the device folder that receives it. The
    // caller's folder list is not needed. Returns at once; the end comes through the delegate.
    void createFolderPathToPathIsCopyOperation(const std::vector<std::string>& folders, const std::string& path,
                                               const std::string& toPath, bool isCopyOperation);

    bool hasEnded() const { return m_ended; }
    bool succeeded() const { return m_ended && !m_cancelled && m_failedItems.empty() && m_failureMessage.empty(); }
    bool wasCancelled() const { return m_cancelled; }
    // Dropbox paths of the items that were refused, not listed or not downloaded.
    const std::vector<std::string>& failedItems() const { return m_failedItems; }
    const std::string& failureMessage() const { return m_failureMessage; }
    std::int64_t totalBytesToDownload() const { return m_totalBytesToDownload; }

    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientLoadProgressForFile(platform::clouds::dropbox::DBRestClient&, double progress,
                                       const std::string& destPath) override;
    void restClientLoadedFile(platform::clouds::dropbox::DBRestClient&, const std::string& storedAt) override;
    void restClientLoadFileFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                           const platform::clouds::dropbox::DBError& error) override;

private:
    struct Item {
        std::string dropboxPath;
        std::filesystem::path devicePath;
        std::int64_t size = 0;
        // A file as the listing showed it: the download must be that revision, size and content.
        platform::clouds::dropbox::DBMetadata listed;
    };

    DonloadFolders() = default;

    void listNextFolder();
    void downloadNextFile();
    void cancelAllOperation();
    // Adds the device item `item`, just written, to what this job has written.
    void noteWritten(const std::filesystem::path& item);
    void removeWhatWasWritten();
    // Ends the job once: the delegate's answer, then, unless cancelled, `observer` and "nextFolderDownload".
    void finish();
    void finishSoon(std::string failureMessage);

    std::string m_toPathString;
    std::string m_pathAppendString;
    bool m_isCopyOperation = false;
    std::shared_ptr<ViewProgressValueDownload> m_delegate;

    std::deque<Item> m_foldersToList;
    Item m_listing;
    std::vector<Item> m_filesArray;
    std::size_t m_fileLoadIndex = 0;
    std::int64_t m_totalBytesToDownload = 0;
    std::int64_t m_downloadedBytes = 0;
    // What this job has written on the device, item by item: a cancel removes that and only that.
    std::optional<WrittenRecord::Writing> m_written;

    bool m_walking = false;
    bool m_ended = false;
    bool m_cancelled = false;
    std::vector<std::string> m_failedItems;
    // A line for each entry a listing left out.
    std::vector<std::string> m_notCopied;
    // A line for each file kept beside a file that came under its name while it loaded.
    std::vector<std::string> m_keptBeside;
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
