/*
 * Moves files between Drive and the device. A download picks its progress display from the
 * operation name, writes either to the caller's path or into a scratch folder, and ends in
 * downloadFinished() or downloadFailed(), which read the name, operation and target stored at the
 * start. Uploads send one file, or a list of photos one after another from the end. Flags in the
 * user defaults mirror the running transfer for code elsewhere, so a new way out of a transfer has
 * to consider them as well as m_job and the delegate.
 */
#include <set>
#include <system_error>

#include "state/AppDelegate.h"
#include "state/AppProtocols.h"
#include "state/DeviceFaultText.h"
#include "state/NotificationNames.h"
#include "state/ScratchFolder.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ProgressView.h"
#include "services/CreateGDriveFolder.h"
#include "services/GDriveDownloadProgress.h"
#include "services/DriveRequests.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;

namespace {

// Operations in this set show a box with a bar and a Cancel button; those in the next set raise
// the copy flag instead. A name in neither set starts its download with no box and leaves the
// downloading flag as it was.
const std::set<std::string> kNamesWithBox = {"QuickLook", "QuickLookFromMain", "MailAttachment", "OpenInFile",
                                             "LocalMove", "DropboxMove", "SkyDriveMove"};
const std::set<std::string> kNamesWithBanner = {"LocalCopy", "DropboxCopy", "SkyDriveCopy"};

platform::foundation::UserDefaults& defaults() { return platform::foundation::UserDefaults::standardUserDefaults(); }

void setFlag(const char* key, bool value) {
    // A flag that cannot be saved is logged, and the transfer goes on.
    if (auto saved = defaults().setBool(value, key); !saved) platform::foundation::log("defaults not saved: " + saved.error().message);
}

}  // namespace

void CreateGDriveFolder::downloadFileWithFileUrlWithFileNameForOperationNameSaveIntoSpecialPath(
    const std::string& url, const std::string& fileName, const std::string& operationName, const std::string& specialPath) {
    m_job = Job::Download;
    m_downloadOperation = operationName;
    m_downloadName = fileName;
    m_downloadTarget = specialPath;
    // Lowered for each download first, so that a value left by an earlier copy does not carry
    // over; the banner operations raise it again below.
    setFlag(user_default_keys::kDownloadFileForCopy, false);
    if (kNamesWithBox.count(operationName)) {
        setFlag(user_default_keys::kDownloadingFileFromGdrive, true);
        showProgressBox(true);
    } else if (kNamesWithBanner.count(operationName)) {
        setFlag(user_default_keys::kDownloadingFileFromGdrive, false);
        setFlag(user_default_keys::kDownloadFileForCopy, true);
    }
    GDriveDownloadProgress::install();

    fs::path destination = specialPath;
    if (specialPath.empty()) {
        // The cloud's title becomes one file name inside our own scratch space, whatever it holds.
        auto scratch = ScratchFolder::create();
        // A failure to create the scratch folder is passed on as the child's error, so the one
        // check below covers both steps.
        auto child = scratch.ok() ? scratch.value()->child(ScratchFolder::localCopyName(fileName))
                                  : platform::foundation::Result<fs::path>(scratch.error());
        if (!child.ok()) {
            // Posted, so that the failure reaches the delegate after this call has returned, as a
            // real download's failure would.
            platform::foundation::RunLoop::main().post(
                [self = shared_from_this()] { self->downloadFailed("Can't download file"); }, "gdrive download refused");
            return;
        }
        // The request outlasts this call, so the member keeps the scratch folder object while the
        // file is written; the end of the download or a cancel lets it go.
        m_scratch = scratch.value();
        destination = child.value();
    }
    service()->fetcherService()->fetcherWithURLString(url)->beginFetchToFile(
        destination, [self = shared_from_this()](platform::foundation::Result<fs::path> stored) { self->downloadFinished(stored); });
}

// With a target path the file is already in place and the delegate gets an empty path. Otherwise
// the file is taken from the scratch folder to its preview place, and that new path is the answer.
void CreateGDriveFolder::downloadFinished(const platform::foundation::Result<fs::path>& stored) {
    if (!stored.ok()) return downloadFailed("Can't download file", errorCause(stored.error()));
    const fs::path& written = stored.value();
    closeProgressBox();
    if (!m_downloadTarget.empty()) {
        setFlag(user_default_keys::kDownloadingFileFromGdrive, false);
        setFlag(user_default_keys::kDownloadFileForCopy, false);
        return answerDownloaded({});
    }
    // Has to come before m_scratch is reset, because the source file lies in that scratch folder.
    const auto placed = ScratchFolder::placeForPreview(written, written.filename().string());
    m_scratch.reset();
    // The preview opens the copy by this name.
    AppDelegate::shared().setMyFileName(written.filename().string());
    if (!placed) {
        setFlag(user_default_keys::kDownloadFileForCopy, false);
        showAlert("Error", "Can't " + m_downloadOperation + " file");
        m_job = Job::None;
        if (m_delegate) m_delegate->googleDriveOperationFailed(m_downloadOperation, false);
        return;
    }
    // The two previews lower the downloading flag here. For other operations without a target path
    // it stays as the start left it, even while the delegate is given the path.
    if (m_downloadOperation == "QuickLook" || m_downloadOperation == "QuickLookFromMain") {
        setFlag(user_default_keys::kDownloadingFileFromGdrive, false);
    }
    if (m_downloadOperation == "QuickLookFromMain") {
        m_job = Job::None;
        // This preview is opened through the app delegate's object, and the worker's own delegate
        // gets no call on success.
        if (auto push = AppDelegate::shared().objPush()) push->pushForQuickLook();
        return;
    }
    answerDownloaded(placed.value().string());
}

void CreateGDriveFolder::answerDownloaded(const std::string& path) {
    m_job = Job::None;
    if (m_delegate) m_delegate->googleDriveFileDownloadedAtPath(m_downloadOperation, path);
}

void CreateGDriveFolder::downloadFailed(const std::string& message, const std::string& cause) {
    // A preview's download is no run: its end leaves alone a banner that a run holds.
    StatusBannerHold::postAside(notification_names::kBannerHideAfterFailure);
    // Both flags are lowered, so this path need not know which of them the operation had raised.
    setFlag(user_default_keys::kDownloadingFileFromGdrive, false);
    setFlag(user_default_keys::kDownloadFileForCopy, false);
    closeProgressBox();
    m_scratch.reset();
    // The cause on a line of its own, in words that name no path of this device.
    showAlert("Error", cause.empty() ? message : message + "\n" + cause);
    m_job = Job::None;
    if (m_delegate) m_delegate->googleDriveOperationFailed(m_downloadOperation, false);
}

void CreateGDriveFolder::showProgressBox(bool withBar) {
    // Closes an earlier box first, so the worker holds one at a time.
    closeProgressBox();
    m_progressBox = std::make_shared<ui::AlertView>("Please wait...", withBar ? "" : "\n", weak_from_this(), "Cancel");
    if (withBar) {
        auto bar = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
        bar->setFrame({20, 44, 240, 32});
        m_progressBox->addSubview(bar);
        // The bar is handed over because nothing in this class moves it.
        AppDelegate::shared().setAppProgressView(bar);
    } else {
        auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
        spinner->setFrame({20, 43, 240, 32});
        spinner->startAnimating();
        m_progressBox->addSubview(spinner);
    }
    m_progressBox->show();
}

void CreateGDriveFolder::closeProgressBox() {
    if (!m_progressBox) return;
    // A box that is no longer on screen is just forgotten.
    if (m_progressBox->isVisible()) m_progressBox->dismissWithClickedButtonIndex(0, true);
    m_progressBox.reset();
}

void CreateGDriveFolder::uploadFilesIntoFolder(const ItemRecordList& files, const std::string& folderId) {
    std::string path;
    if (!files.empty()) {
        // An empty list, or a last entry without "FilePath", leaves `path` empty, and the
        // readability check in the next call decides on it.
        if (auto found = files.back().find("FilePath"); found != files.back().end()) path = found->second.asString();
    }
    uploadFileFromLocalPathInFolder(path, folderId);
}

void CreateGDriveFolder::uploadFileFromLocalPathInFolder(const std::string& path, const std::string& folderId) {
    m_job = Job::Upload;
    // Shared by the unreadable file and the failed request. It captures a bare `this`, so whoever
    // runs it later must hold the worker: the posted block does so through `self`, the query
    // through execute().
    const auto failed = [this] {
        m_job = Job::None;
        if (m_delegate) m_delegate->fileUploadedSuccessfully(false);
        setFlag(user_default_keys::kUploadingFileOnGdrive, false);
        showAlert("Message", "Can't upload file");
    };
    if (!isReadableFile(path)) {
        platform::foundation::RunLoop::main().post([self = shared_from_this(), failed] { failed(); }, "gdrive upload unreadable");
        return;
    }
    // The title in Drive is the last part of the path: "/a/b/c.txt" is uploaded as "c.txt".
    execute(fileUploadQuery(path, fs::path(path).filename().string(), folderId), [this, failed](QueryResult answer) {
        if (!answer.ok()) return failed();
        m_job = Job::None;
        setFlag(user_default_keys::kUploadingFileOnGdrive, false);
        if (m_delegate) m_delegate->fileUploadedSuccessfully(true);
    });
}

void CreateGDriveFolder::uploadPhotosFromArrayIntoFolder(std::vector<std::shared_ptr<platform::media::PhotoAsset>> assets,
                                                         const std::string& folderId) {
    m_job = Job::PhotoUpload;
    m_parentFolderID = folderId;
    m_photos.clear();
    m_skippedPhotos.clear();
    for (auto& asset : assets) {
        // Readable photos are queued and unreadable ones noted by file name, while null entries
        // are dropped without a trace in skippedPhotos().
        if (asset && isReadableFile(asset->path())) {
            m_photos.push_back(std::move(asset));
        } else if (asset) {
            m_skippedPhotos.push_back(asset->defaultRepresentationFileName());
        }
    }
    if (m_photos.empty()) {
        // With nothing to send, uploadNextPhoto() goes straight to its final answer, so it is
        // posted to keep that answer out of this call. An empty list then counts as success; a
        // list of unreadable photos does not.
        platform::foundation::RunLoop::main().post([self = shared_from_this()] { self->uploadNextPhoto(); },
                                                   "gdrive photo upload");
        return;
    }
    showProgressBox(false);
    uploadNextPhoto();
}

// Each photo goes up as the library holds it, with its own type: re-encoding would put PNG data
// under a ".JPG" name and lose the original's quality and metadata.
void CreateGDriveFolder::uploadNextPhoto() {
    if (m_photos.empty()) {
        closeProgressBox();
        m_job = Job::None;
        // Success means that no photo was left out. Of three photos with one unreadable, two are
        // uploaded and the delegate still hears false.
        const bool complete = m_skippedPhotos.empty();
        if (!complete) showAlert("Message", "Can't upload photo");
        if (m_delegate) m_delegate->fileUploadedSuccessfully(complete);
        return;
    }
    // Stays at the end of the list while it is being sent and is removed after its success. A
    // failure stops the run there, without trying the photos before it.
    const auto asset = m_photos.back();
    execute(fileUploadQuery(asset->path(), asset->defaultRepresentationFileName(), m_parentFolderID),
            [this](QueryResult answer) {
                if (!answer.ok()) {
                    m_job = Job::None;
                    if (m_delegate) m_delegate->fileUploadedSuccessfully(false);
                    showAlert("Message", "Can't upload photo");
                    return;
                }
                m_photos.pop_back();
                uploadNextPhoto();
            });
}
