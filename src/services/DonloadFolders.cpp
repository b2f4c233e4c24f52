/*
 * Copies a Dropbox folder tree to the device as a chain of callbacks: the answer to one request
 * starts the next. The walk comes first, creating directories and filling m_filesArray and the
 * byte total while m_walking is set; then m_fileLoadIndex steps through that array. What gets
 * written is noted in m_written, so that a cancel can take it back. A refused name or failed file
 * is collected and the job goes on, while a failed listing ends it. Success, failure and cancel
 * alike end in finish(), which acts once.
 */
#include "services/DonloadFolders.h"

#include <algorithm>
#include <system_error>

#include "state/AppDelegate.h"
#include "state/RemovalTexts.h"
#include "state/RemovalGate.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "services/DropboxContentHash.h"
#include "services/DownloadKeptBeside.h"
#include "services/DropboxLeftOutText.h"
#include "services/FileSizeClass.h"

namespace fs = std::filesystem;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::foundation::containedChild;
using platform::foundation::FileManager;
using platform::foundation::log;
using platform::foundation::NotificationCenter;

namespace {

// The cheap tests come first, so a file is hashed only when the listing gave a hash and a regular
// file stands at the path. With the error_code overload, a path that cannot be examined counts as
// not here instead of throwing.
bool alreadyHere(const fs::path& devicePath, const DBMetadata& listed) {
    const std::string& hash = listed.contentHash();
    std::error_code ec;
    return !hash.empty() && fs::is_regular_file(devicePath, ec) && dropboxContentHashOf(devicePath) == hash;
}

}  // namespace

void DonloadFolders::createFolderPathToPathIsCopyOperation(const std::vector<std::string>& /*folders*/,
                                                           const std::string& path, const std::string& toPath,
                                                           bool isCopyOperation) {
    m_isCopyOperation = isCopyOperation;
    // This member holds the Dropbox source path as it was passed in, not `toPath`; the device
    // folder made for the copy goes into m_pathAppendString.
    m_toPathString = path;
    // The observer's token is stored in this object, so its handler holds a weak reference and
    // does not keep the job alive.
    std::weak_ptr<DonloadFolders> weak = weak_from_this();
    m_cancelObserver = NotificationCenter::defaultCenter().observe(notification_names::kCancelAllOperation,
                                                                   [weak](const auto&) {
                                                                       if (auto self = weak.lock()) self->cancelAllOperation();
                                                                   });
    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(user_default_keys::kNewOperation)) {
        if (auto saved = defaults.setBool(true, user_default_keys::kNewOperation); !saved.ok())
            log("NewOperation not saved: " + saved.error().message);
    }

    // "/Photos/Trip/" becomes "/Photos/Trip", which gives the name "Trip". The size test keeps a
    // lone "/" from being stripped to nothing.
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string name = folder.substr(folder.rfind('/') + 1);
    auto session = platform::clouds::dropbox::DBSession::sharedSession();
    if (!session) {
        finishSoon("Dropbox is not linked.");
        return;
    }
    // The receiving folder has to exist already; only the one folder named after the source is
    // created in it.
    auto root = containedChild(toPath, name);
    if (!root.ok() || !FileManager::directoryExists(toPath)) {
        finishSoon(root.ok() ? "The device folder " + toPath + " does not exist." : root.error().message);
        return;
    }
    m_pathAppendString = root.value().string();
    // Asked before the creation, because only a folder this job makes may be recorded as its own.
    // One that stood before must outlive a cancel.
    const bool stood = fs::exists(root.value());
    // A failed creation is overlooked when a directory stands there, so a copy can go into an
    // existing folder.
    if (auto made = FileManager::createDirectory(root.value(), false); !made.ok() && !FileManager::directoryExists(root.value())) {
        finishSoon(made.error().message);
        return;
    }
    // Opened before the first noteWritten(). If no record can be opened the job still runs, but a
    // cancel then has nothing to go by and leaves the copied items in place.
    if (auto writing = WrittenRecord::Writing::onDevice(root.value()); writing.ok()) m_written.emplace(std::move(writing.value()));
    if (!stood) noteWritten(root.value());
    log("Root folder created: " + m_pathAppendString);
    m_restClient = DBRestClient::create(session);
    m_restClient->setDelegate(weak_from_this());
    m_foldersToList.push_back(Item{folder, root.value(), 0, {}});
    // Set before the first request, since the listing callbacks ignore an answer while this is
    // false.
    m_walking = true;
    listNextFolder();
}

// The empty queue is the switch from walking to downloading. By then each listing has been read,
// so the byte total is complete and progress can be a share of the whole. Until then m_listing
// keeps the folder asked for, because the answer needs its device path for the children and its
// Dropbox path for messages.
void DonloadFolders::listNextFolder() {
    if (m_foldersToList.empty()) {
        m_walking = false;
        m_fileLoadIndex = 0;
        downloadNextFile();
        return;
    }
    m_listing = m_foldersToList.front();
    m_foldersToList.pop_front();
    m_restClient->loadMetadata(m_listing.dropboxPath);
}

void DonloadFolders::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) {
    // An answer that comes after the end, or outside the walk, must not queue more work.
    if (m_ended || !m_walking) return;
    // There on Dropbox all the same: without it the copy is not whole.
    for (const auto& entry : metadata.leftOut()) {
        log("Folder download: " + m_listing.dropboxPath + " holds an entry left out of its listing: " + entry.why);
        // An entry without a path of its own is counted under the folder that held it, so
        // succeeded() turns false either way.
        m_failedItems.push_back(entry.path.empty() ? m_listing.dropboxPath : entry.path);
        m_notCopied.push_back(dropbox_left_out::line(entry, m_listing.dropboxPath));
    }
    for (const auto& child : metadata.contents()) {
        // The name decides where the item lands on the device: it must stay one component below its folder.
        auto target = containedChild(m_listing.devicePath, child.filename());
        if (!target.ok()) {
            log("Folder download: refused " + child.path() + ": " + target.error().message);
            m_failedItems.push_back(child.path());
            continue;
        }
        if (child.isDirectory()) {
            const bool existed = fs::exists(target.value());
            if (auto made = FileManager::createDirectory(target.value(), false); !made.ok() && !existed) {
                log("Folder download: " + made.error().message);
                // The folder is not queued, so everything below it is skipped too, and
                // failedItems() names only the folder itself.
                m_failedItems.push_back(child.path());
                continue;
            }
            if (!existed) noteWritten(target.value());
            m_foldersToList.push_back(Item{child.path(), target.value(), 0, {}});
        } else {
            // The listed metadata travels with the item: alreadyHere() compares its hash, and
            // loadFile() gets it with the request.
            m_totalBytesToDownload += child.totalBytes();
            m_filesArray.push_back(Item{child.path(), target.value(), child.totalBytes(), child});
        }
    }
    listNextFolder();
}

// Unlike a failed file, a failed listing ends the whole job. No file has been downloaded at this
// point, as loading starts only after the walk; the folders already created stay.
void DonloadFolders::restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& error) {
    if (m_ended || !m_walking) return;
    log("Folder download: listing of " + m_listing.dropboxPath + " failed: " + error.description());
    m_failedItems.push_back(m_listing.dropboxPath);
    m_failureMessage = "The Dropbox folder " + m_listing.dropboxPath + " could not be listed.";
    finish();
}

void DonloadFolders::downloadNextFile() {
    // A file already here with Dropbox's very bytes (a run stopped before its end put it there) is
    // that file: nothing to download. Any other file under its name stays, and the download is kept
    // beside it.
    while (m_fileLoadIndex < m_filesArray.size() && alreadyHere(m_filesArray[m_fileLoadIndex].devicePath, m_filesArray[m_fileLoadIndex].listed)) {
        // A skipped file counts as downloaded, so the bar does not lag behind. With files of 100
        // and 300 bytes and the first already here, the second starts at 100 / 400 = 0.25.
        m_downloadedBytes += m_filesArray[m_fileLoadIndex].size;
        ++m_fileLoadIndex;
    }
    if (m_fileLoadIndex >= m_filesArray.size()) {
        finish();
        return;
    }
    // The folder's total, on the banner's size line while the banner shows this job.
    m_bannerHold.setSizes(FileSizeClass::stringSizeForFileWithBytes(m_totalBytesToDownload), "");
    const Item& file = m_filesArray[m_fileLoadIndex];
    m_restClient->loadFile(file.dropboxPath, file.devicePath.string(), file.listed);
}

void DonloadFolders::restClientLoadProgressForFile(DBRestClient&, double progress, const std::string&) {
    // Besides late calls, this keeps out a total of zero, which would be divided by, and an index
    // past the last file, which has no size to measure.
    if (m_ended || m_walking || m_totalBytesToDownload <= 0 || m_fileLoadIndex >= m_filesArray.size()) return;
    // With 400 bytes in total, 100 of them done and a 300-byte file at 0.5, the value is (150 +
    // 100) / 400 = 0.625.
    const double inFlight = static_cast<double>(m_filesArray[m_fileLoadIndex].size) * std::clamp(progress, 0.0, 1.0);
    // The folder's own share: in a run of several folders each folder's bar runs from 0 to 1.
    const double value = std::clamp((inFlight + static_cast<double>(m_downloadedBytes)) /
                                        static_cast<double>(m_totalBytesToDownload),
                                    0.0, 1.0);
    if (m_isCopyOperation) {
        m_bannerHold.offer(value);
    } else if (m_delegate) {
        m_delegate->valueOfProgressViewDownload(static_cast<float>(value));
    }
}

void DonloadFolders::restClientLoadedFile(DBRestClient&, const std::string& storedAt) {
    if (m_ended || m_walking) return;
    const Item& file = m_filesArray[m_fileLoadIndex];
    m_downloadedBytes += file.size;
    // The path recorded is where the client really stored the file, not the one asked for. When
    // the two differ, recording the asked path would let a cancel go after someone else's file.
    noteWritten(storedAt);
    if (fs::path(storedAt) != file.devicePath) m_keptBeside.push_back(downloadKeptBesideLine(file.devicePath, storedAt));
    ++m_fileLoadIndex;
    downloadNextFile();
}

// One failed file does not stop the rest. Its path makes succeeded() false, and its bytes are not
// added to the downloaded count.
void DonloadFolders::restClientLoadFileFailedWithError(DBRestClient&, const DBError& error) {
    if (m_ended || m_walking) return;
    log("Folder download: " + m_filesArray[m_fileLoadIndex].dropboxPath + " failed: " + error.description());
    m_failedItems.push_back(m_filesArray[m_fileLoadIndex].dropboxPath);
    ++m_fileLoadIndex;
    downloadNextFile();
}

// The order matters: requests are stopped before the written items are removed, and the removal
// comes before finish(), because it may add lines to m_failureMessage that the delegate should
// find there.
void DonloadFolders::cancelAllOperation() {
    if (m_ended) return;
    m_cancelled = true;
    m_failureMessage = "Cancelled.";
    // There is no client yet when the start failed early and its finish() is still waiting on the
    // run loop.
    if (m_restClient) m_restClient->cancelAllRequests();
    m_foldersToList.clear();
    m_fileLoadIndex = m_filesArray.size();
    removeWhatWasWritten();
    finish();
}

// A failure to record is only logged, so the download goes on.
void DonloadFolders::noteWritten(const fs::path& item) {
    if (!m_written) return;
    if (auto noted = m_written->wroteDeviceItem(item); !noted.ok()) log("Folder download: not recorded: " + noted.error().message);
}

void DonloadFolders::removeWhatWasWritten() {
    if (!m_written) return;
    // Only what this job wrote, as it wrote it: what another saved meanwhile stays, and is named.
    const RemovalOutcome removal = RemovalGate::remove(m_written->record());
    if (!removal.left.empty()) m_failureMessage += "\n" + leftInPlaceText(removal);
}

void DonloadFolders::finish() {
    if (m_ended) return;
    // Set before anything is called from here, so that a cancel or a second finish() coming in
    // meanwhile returns at once.
    m_ended = true;
    m_walking = false;
    // A cancel or a failed listing has already set its own message, which takes precedence over
    // the left-out entries.
    if (m_failureMessage.empty() && !m_notCopied.empty()) m_failureMessage = dropbox_left_out::notCopiedMessage(m_notCopied);
    // These lines are added to whatever message there is. One of them is enough to make
    // succeeded() false, even when each file arrived.
    for (const auto& line : m_keptBeside) m_failureMessage += (m_failureMessage.empty() ? "" : "\n") + line;
    m_cancelObserver.reset();
    // The caller says the run's end on the banner.
    m_bannerHold.letGo();
    // The delegate is answered before the notification goes out, so it knows this job's outcome by
    // the time observers hear of it.
    if (m_delegate) m_delegate->folderDownloadEnded(*this);
    if (m_cancelled) return;
    AppDelegate::shared().setObserver(true);
    NotificationCenter::defaultCenter().post(notification_names::knextFolderDownload);
}

// Posting to the main run loop keeps the end from coming inside the start call, and the captured
// pointer keeps the job alive until then. If a cancel gets in first, the posted finish() does
// nothing.
void DonloadFolders::finishSoon(std::string failureMessage) {
    m_failureMessage = std::move(failureMessage);
    auto self = shared_from_this();
    platform::foundation::RunLoop::main().post([self] { self->finish(); }, "DonloadFolders end");
}
