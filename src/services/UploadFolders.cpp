/*
 * Runs a folder upload as a chain of single Dropbox requests, where each answer starts the next.
 * The start method sends the request for the remote folder and lists the device folder; the answer
 * then opens the file uploads, followed by the placeholder uploads and the placeholder deletes.
 * One index, m_indexPath, walks the list of the current phase and goes back to 0 when the phase
 * changes. Answers that do not fit the current phase move nothing on, and all ends meet in
 * finish(), which acts once.
 */
#include "services/UploadFolders.h"

#include <algorithm>
#include <fstream>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "services/FileSizeClass.h"
#include "services/DropboxPathJoin.h"

namespace fs = std::filesystem;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::foundation::FileManager;
using platform::foundation::log;
using platform::foundation::NotificationCenter;

namespace {

// Added to the byte total for each subfolder: files of 10000 bytes in 3 subfolders give 10000 + 3
// * 4096 = 22288.
constexpr std::int64_t kFolderBytes = 4096;

}  // namespace

// The object must already be held by a shared_ptr, as create() returns it, because the observer
// and the client's delegate are made from weak_from_this(). It serves one job: the lists, the
// counters and m_ended are not reset here, so another upload needs a new object.
void UploadFolders::upLoadFoldersAtToPathWithArrayIsCopyOperation(const std::string& atPath, const std::string& toPath,
                                                                  const std::vector<std::string>& /*array*/,
                                                                  bool isCopyOperation) {
    m_stringFromPath = atPath;
    m_stringToPath = toPath;
    m_isCopyOperation = isCopyOperation;
    m_indexPath = 0;
    m_phase = Phase::CreatingRoot;

    // Held weakly, so that waiting for a cancel does not by itself keep the job alive.
    std::weak_ptr<UploadFolders> weak = weak_from_this();
    m_cancelObserver = NotificationCenter::defaultCenter().observe(notification_names::kCancelAllOperation,
                                                                   [weak](const auto&) {
                                                                       if (auto self = weak.lock()) self->cancelAllOperation();
                                                                   });

    // A path ending in "/" has an empty filename(), which would leave the remote folder without a
    // name: "/x/Trip//" is cut to "/x/Trip" and gives "Trip". The size check leaves a lone "/"
    // whole.
    std::string trimmed = atPath;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    m_folderName = fs::path(trimmed).filename().string();
    m_remoteRoot = dropboxJoin(toPath, m_folderName);
    log("atPath is " + atPath + ", toPath is " + m_remoteRoot);

    auto session = platform::clouds::dropbox::DBSession::sharedSession();
    if (!session || !FileManager::directoryExists(trimmed)) {
        finishSoon(session ? "The folder " + m_folderName + " cannot be read." : "Dropbox is not linked.");
        return;
    }
    m_restClient = DBRestClient::create(session);
    m_restClient->setDelegate(weak_from_this());
    // Sent before the listing is made; the uploads start from its answer, which has to find the
    // lists already filled.
    m_restClient->createFolder(m_remoteRoot);
    listDeviceFolder();
}

void UploadFolders::listDeviceFolder() {
    const fs::path root(m_stringFromPath);
    auto subpaths = FileManager::subpathsOfDirectory(root);
    if (!subpaths.ok()) {
        log("Folder upload: " + subpaths.error().message);
        // The folder request is already on its way, so the job does not end here:
        // restClientCreatedFolder sees this message and finishes instead of uploading.
        m_failureMessage = subpaths.error().message;
        return;
    }
    for (const auto& relative : subpaths.value()) {
        if (FileManager::directoryExists(root / relative)) {
            m_arrayOfFolders.push_back(relative);
            continue;
        }
        // Queued even when its size cannot be read; only the byte total then lacks it.
        m_arrayOfFiles.push_back(relative);
        if (auto attributes = FileManager::attributesOfItem(root / relative); attributes.ok())
            m_totalBytesToUpload += static_cast<std::int64_t>(attributes.value().size);
    }
    m_totalBytesToUpload += kFolderBytes * static_cast<std::int64_t>(m_arrayOfFolders.size());
    // The folder's total, on the banner's size line while the banner shows this job.
    m_bannerHold.setSizes(FileSizeClass::stringSizeForFileWithBytes(m_totalBytesToUpload), "");
    // Subfolders count too, since each is to get a placeholder upload; this is the divisor of the
    // progress value.
    m_numberOfFilesToUpload = m_arrayOfFiles.size() + m_arrayOfFolders.size();

    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(user_default_keys::kNewOperation)) {
        if (auto saved = defaults.setBool(true, user_default_keys::kNewOperation); !saved.ok())
            log("NewOperation not saved: " + saved.error().message);
    }
}

void UploadFolders::restClientCreatedFolder(DBRestClient&, const DBMetadata&) {
    if (m_phase != Phase::CreatingRoot) return;
    if (!m_failureMessage.empty()) {
        finish();
        return;
    }
    m_phase = Phase::Files;
    nextFile();
}

void UploadFolders::restClientCreateFolderFailedWithError(DBRestClient&, const DBError& error) {
    if (m_phase != Phase::CreatingRoot) return;
    log("Folder upload: " + m_remoteRoot + " not created: " + error.description());
    m_failureMessage = "The Dropbox folder " + m_remoteRoot + " was not created.";
    finish();
}

// Sends the next readable file and returns; uploadAnswered moves the index on and calls back here,
// which keeps one upload in flight. An unreadable file is noted as failed and passed over without
// a request. With no file left, or none from the start, it goes straight on to the placeholders.
void UploadFolders::nextFile() {
    while (m_indexPath < m_arrayOfFiles.size()) {
        const std::string& relative = m_arrayOfFiles[m_indexPath];
        const fs::path device = fs::path(m_stringFromPath) / relative;
        const auto slash = relative.rfind('/');
        // For "a/b/c.txt" this is the remote folder of "a/b"; a file directly in the root has no
        // slash and goes to m_remoteRoot.
        const std::string folder = remoteFolderOf(slash == std::string::npos ? std::string() : relative.substr(0, slash));
        std::ifstream readable(device, std::ios::binary);
        if (!readable) {
            log("Folder upload: skipped unreadable " + relative);
            m_failedItems.push_back(relative);
            ++m_indexPath;
            continue;
        }
        m_stringForCancellingUpLoad = folder;
        m_restClient->uploadFile(device.filename().string(), folder, std::nullopt, device.string());
        return;
    }
    m_indexPath = 0;
    m_phase = Phase::Placeholders;
    nextPlaceholder();
}

// Each subfolder gets a placeholder, including those that already received files.
void UploadFolders::nextPlaceholder() {
    // The root browser writes the placeholder; without it a subfolder is left to the uploads into it.
    const fs::path placeholder = placeholderPath();
    while (m_indexPath < m_arrayOfFolders.size() && !fs::exists(placeholder)) ++m_indexPath;
    if (m_indexPath < m_arrayOfFolders.size()) {
        const std::string folder = remoteFolderOf(m_arrayOfFolders[m_indexPath]);
        m_stringForCancellingUpLoad = folder;
        m_restClient->uploadFile(kPlaceholderName, folder, std::nullopt, placeholder.string());
        return;
    }
    m_indexPath = 0;
    m_phase = Phase::Deletes;
    nextDelete();
}

// Comes after the last placeholder upload and sends one delete at a time. A failed delete is
// logged and the next one follows; it does not enter m_failedItems, so the job can still count as
// succeeded.
void UploadFolders::nextDelete() {
    if (m_indexPath < m_placeholders.size()) {
        dropbox_recorded::deleteFile(*m_restClient, m_placeholders[m_indexPath]);
        return;
    }
    finish();
}

void UploadFolders::restClientUploadProgressForFileFrom(DBRestClient&, double progress, const std::string&,
                                                        const std::string&) {
    reportProgress(progress);
}

void UploadFolders::reportProgress(double progress) {
    // A folder with nothing in it has a count of 0, which must not become the divisor below. With
    // 4 items, 2 finished and the third half sent, the value is (2 + 0.5) / 4 = 0.625.
    if (m_ended || m_numberOfFilesToUpload == 0) return;
    // The folder's own share: in a run of several folders each folder's bar runs from 0 to 1.
    const double value = std::clamp((static_cast<double>(m_finishedUploads) + std::clamp(progress, 0.0, 1.0)) /
                                        static_cast<double>(m_numberOfFilesToUpload),
                                    0.0, 1.0);
    if (m_isCopyOperation) {
        m_bannerHold.offer(value);
    } else if (m_delegatePrgoress) {
        m_delegatePrgoress->valueOfProgressView(static_cast<float>(value));
    }
}

void UploadFolders::restClientUploadedFileFromMetadata(DBRestClient&, const std::string&, const std::string&,
                                                       const DBMetadata& metadata) {
    // Recorded as the service answered the upload, so its removal can name no later version of it.
    if (m_phase == Phase::Placeholders)
        if (auto uploaded = dropbox_recorded::RecordedFile::of(metadata.path(), metadata.rev()))
            m_placeholders.push_back(std::move(*uploaded));
    // Must follow the recording above: after the last placeholder this call leads on to
    // nextDelete, which reads that list.
    uploadAnswered(true, {});
}

void UploadFolders::restClientUploadFileFailedWithError(DBRestClient&, const DBError& error) {
    uploadAnswered(false, error.description());
}

// Common end of both upload phases. A failure is recorded under the current index before the index
// moves on, and the job continues with the next item. The phase check also keeps an answer
// arriving after a cancel from indexing the emptied lists.
void UploadFolders::uploadAnswered(bool uploaded, const std::string& failureText) {
    if (m_phase != Phase::Files && m_phase != Phase::Placeholders) return;
    if (uploaded) {
        ++m_finishedUploads;
        // The finished upload is now in the count, so the part in flight is 0; passing 1 would
        // count it twice.
        reportProgress(0);
    }
    if (m_phase == Phase::Files) {
        if (!uploaded) {
            log("Folder upload: " + m_arrayOfFiles[m_indexPath] + " failed: " + failureText);
            m_failedItems.push_back(m_arrayOfFiles[m_indexPath]);
        }
        ++m_indexPath;
        nextFile();
    } else if (m_phase == Phase::Placeholders) {
        if (!uploaded) {
            log("Folder upload: folder " + m_arrayOfFolders[m_indexPath] + " failed: " + failureText);
            // The trailing "/" tells a failed subfolder from a failed file in the same list.
            m_failedItems.push_back(m_arrayOfFolders[m_indexPath] + "/");
        }
        ++m_indexPath;
        nextPlaceholder();
    }
}

void UploadFolders::restClientDeletedPath(DBRestClient&, const std::string& path) {
    log("deletedPath is " + path);
    if (m_phase != Phase::Deletes) return;
    ++m_indexPath;
    nextDelete();
}

void UploadFolders::restClientDeletePathFailedWithError(DBRestClient&, const DBError& error) {
    log("erroe is " + error.description());
    if (m_phase != Phase::Deletes) return;
    ++m_indexPath;
    nextDelete();
}

void UploadFolders::cancelAllOperation() {
    if (m_ended) return;
    m_cancelled = true;
    m_arrayOfFiles.clear();
    m_arrayOfFolders.clear();
    std::vector<dropbox_recorded::RecordedFile> placeholders;
    // Taken out of the member first, so the deletes below are the only ones sent from this list.
    placeholders.swap(m_placeholders);
    if (m_restClient) {
        // Before the deletes, which would otherwise be among the requests it cancels.
        m_restClient->cancelAllRequests();
        // Placeholders already up would stay in the user's folders; their removal needs no answer.
        for (const auto& placeholder : placeholders) dropbox_recorded::deleteFile(*m_restClient, placeholder);
    }
    m_failureMessage = "Cancelled.";
    finish();
}

void UploadFolders::finish() {
    if (m_ended) return;
    // Set before the delegate is told, so that succeeded() already answers for the ended job and a
    // cancel made from inside that call does nothing.
    m_ended = true;
    m_phase = Phase::Ended;
    m_cancelObserver.reset();
    // The caller says the run's end on the banner.
    m_bannerHold.letGo();
    if (m_delegatePrgoress) m_delegatePrgoress->folderUploadEnded(*this);
    if (!m_cancelled) NotificationCenter::defaultCenter().post(notification_names::kReloadForUploadData);
}

// For failures found while the start method is still running: the end is posted to the main run
// loop, so the caller gets control back before its delegate hears of it. The captured pointer
// keeps the job alive until then.
void UploadFolders::finishSoon(std::string failureMessage) {
    m_failureMessage = std::move(failureMessage);
    auto self = shared_from_this();
    platform::foundation::RunLoop::main().post([self] { self->finish(); }, "UploadFolders end");
}

// With the root "/Docs/Trip", "a/b" gives "/Docs/Trip/a/b"; an empty folder gives the root itself,
// without a trailing slash.
std::string UploadFolders::remoteFolderOf(const std::string& relativeFolder) const {
    return relativeFolder.empty() ? m_remoteRoot : m_remoteRoot + "/" + relativeFolder;
}

fs::path UploadFolders::placeholderPath() const {
    return platform::foundation::AppHome::current().documents() / kPlaceholderName;
}
