/*
 * Fetches a tapped cloud file and opens it for preview. Dropbox and SkyDrive downloads go into a
 * scratch folder of their own, and their completion callbacks move the file to the temporary
 * folder before calling callPreviewService. One Dropbox download is remembered at a time, while
 * SkyDrive downloads wait in a list and are matched by operation. Google Drive files are handed to
 * a worker together with an operation name. A shared alert box with a progress bar accompanies the
 * first two.
 */
#include "browser/RightViewController.h"

#include <algorithm>
#include <system_error>

#include "app/state/AppDelegate.h"
#include "app/state/ScratchFolder.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "services/CreateGDriveFolder.h"
#include "services/FileSizeClass.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

constexpr const char* kDropboxFailureMessage = "File loading failed";
// Every SkyDrive failure of the list screens reads the same, whatever the request was.
constexpr const char* kSkyDriveFailureMessage = "Deleting operation failed";
constexpr const char* kSkyDrivePreviewState = "file_to_Preview";
constexpr const char* kGoogleDrivePreviewOperation = "QuickLookFromMain";

}  // namespace

// The cloud's name becomes one file name inside our own scratch space before anything is written,
// so that a name such as "../x" can never reach outside the temporary folder.
Result<RightViewController::PreviewDownload> RightViewController::makePreviewDownload(const std::string& name) {
    // The result carries the scratch folder along with the path, because the folder has to outlive
    // the download. If the name is refused, the folder just created is let go with the error.
    auto scratch = ScratchFolder::create();
    if (!scratch) return scratch.error();
    auto file = scratch.value()->child(name);
    if (!file) return file.error();
    return PreviewDownload{scratch.value(), file.value(), name};
}

// Moves the finished file out of its scratch folder, and must run while that folder still exists.
// An empty status means success.
Status RightViewController::placeForPreview(const PreviewDownload& download) {
    const fs::path folder = ScratchFolder::root(ScratchFolder::Kind::TempFilesFolder);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Error{"RightViewController", error.value(), "no temporary folder: " + error.message()};
    // The earlier check held for the scratch folder; the name is joined to a different folder here
    // and is checked against that one.
    auto target = platform::foundation::containedChild(folder, download.name);
    if (!target) return target.error();
    // A rename moves the file without copying its bytes and takes the place of an earlier file
    // with the same name. Between two file systems it fails and the error is returned.
    fs::rename(download.file, target.value(), error);
    if (error) return Error{"RightViewController", error.value(), "the download was not kept: " + error.message()};
    return {};
}

// The screen is the box's delegate, so a tap on Cancel ends in cancelAnswer. The weak pointer
// keeps box and screen from holding each other.
void RightViewController::showPreviewBox(ui::Rect barFrame) {
    m_alertProgress = std::make_shared<ui::AlertView>(
        "Please wait...", "", std::weak_ptr<ui::AlertViewDelegate>(sharedAs<RightViewController>()), "Cancel");
    m_progressView = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    m_progressView->setFrame(barFrame);
    m_alertProgress->addSubview(m_progressView);
    m_alertProgress->show();
}

// Shared with the unzip, whose box has no progress bar. It may be called when no box is open.
void RightViewController::closeProgressBox() {
    if (m_alertProgress) m_alertProgress->dismissWithClickedButtonIndex(0, true);
    m_alertProgress.reset();
    m_progressView.reset();
}

void RightViewController::previewDropboxFile(const std::string& name) {
    // Set before the load starts because cancelAnswer builds the path to cancel from myFileName,
    // which has to match the one given to loadFile.
    m_objAppdel->setMyFileName(name);
    m_objAppdel->setStrFileName(name);
    auto download = makePreviewDownload(name);
    if (!download) {
        platform::foundation::log("Dropbox preview refused: " + download.error().message);
        showAlert("Message", kDropboxFailureMessage, "OK");
        return;
    }
    m_openDocfromDropbox = true;
    startSpinner();
    // Stored before the request, since the answer is recognized by this path. Storing it also lets
    // go of the previous download's scratch folder.
    m_dropboxPreview = download.value();
    showPreviewBox({17, 44, 250, 32});
    restClient()->loadFile("/" + name, m_dropboxPreview->file.string());
}

void RightViewController::restClientLoadProgressForFile(platform::clouds::dropbox::DBRestClient&, double progress,
                                                        const std::string&) {
    if (m_progressView) m_progressView->setProgress(progress);
}

void RightViewController::restClientLoadedFile(platform::clouds::dropbox::DBRestClient&, const std::string& destPath) {
    stopSpinner();
    // Drops an answer that is no longer wanted: after Cancel the member is empty, and after a
    // newer choice the path differs.
    if (!m_dropboxPreview || m_dropboxPreview->file != fs::path(destPath)) return;
    // Taken out here so that its scratch space goes at the end of this answer, whatever the outcome.
    const PreviewDownload download = std::move(*m_dropboxPreview);
    // Moving from an optional leaves it engaged, so it has to be emptied explicitly.
    m_dropboxPreview.reset();
    if (!m_openDocfromDropbox) return;
    closeProgressBox();
    if (auto placed = placeForPreview(download); !placed) {
        platform::foundation::log("Dropbox preview not placed: " + placed.error().message);
        showAlert("Message", kDropboxFailureMessage, "OK");
        return;
    }
    m_objAppdel->setStrNewFile("Old");
    callPreviewService();
}

void RightViewController::restClientLoadFileFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                                            const platform::clouds::dropbox::DBError&) {
    closeProgressBox();
    stopSpinner();
    m_dropboxPreview.reset();
    showAlert("Message", kDropboxFailureMessage, "OK");
}

void RightViewController::previewSkyDriveFile(const ItemRecord& record, const std::string& name) {
    m_objAppdel->setMyFileName(name);
    const std::string identifier = valueOf(record, "objectId");
    const auto& client = m_objAppdel->liveClient();
    auto download = makePreviewDownload(name);
    // An empty identifier, a missing client and a refused name share one exit, taken before the
    // box opens, so there is nothing to close.
    if (identifier.empty() || !client || !download) {
        platform::foundation::log("SkyDrive preview of " + name + " could not start");
        showAlert("Message", kSkyDriveFailureMessage, "OK");
        return;
    }
    showPreviewBox({20, 44, 240, 32});
    auto operation = client->downloadFromPathToFile(identifier + "/content", download.value().file,
                                                    sharedAs<RightViewController>(), kSkyDrivePreviewState);
    // Holding the operation keeps its address from being reused while the entry waits, and that
    // address is what skyDrivePreviewArrived compares. A list allows several downloads at once.
    m_skyDrivePreviews.push_back({std::move(operation), download.value()});
}

void RightViewController::liveDownloadOperationProgressed(const platform::clouds::live::LiveOperationProgress& progress,
                                                          const std::string&, platform::clouds::live::LiveOperation&) {
    if (m_progressView) m_progressView->setProgress(progress.progressPercentage);
}

// Runs after Cancel as well: the SkyDrive download is not stopped by the box's button, and the file
// it brings is still shown.
void RightViewController::skyDrivePreviewArrived(platform::clouds::live::LiveOperation& operation) {
    std::optional<PreviewDownload> download;
    const auto pending = std::find_if(m_skyDrivePreviews.begin(), m_skyDrivePreviews.end(),
                                      [&](const SkyDrivePreview& preview) { return preview.operation.get() == &operation; });
    if (pending != m_skyDrivePreviews.end()) {
        // Moved out before the erase, which destroys the entry.
        download = std::move(pending->download);
        m_skyDrivePreviews.erase(pending);
    }
    if (m_alertProgress && m_alertProgress->isVisible()) {
        m_alertProgress->dismissWithClickedButtonIndex(0, true);
        m_alertProgress.reset();
        m_progressView.reset();
    }
    // An operation that is not in the list may close the box but leads to no preview.
    if (!download) return;
    if (auto placed = placeForPreview(*download); !placed) {
        platform::foundation::log("SkyDrive preview not placed: " + placed.error().message);
        showAlert("Message", kSkyDriveFailureMessage, "OK");
        return;
    }
    // Set again because another file may have been chosen while this one was loading.
    m_objAppdel->setMyFileName(download->name);
    callPreviewService();
}

// Opens no progress box and makes no scratch folder here; the worker receives the address, the
// name and the operation label.
void RightViewController::previewGoogleDriveFile(const ItemRecord& record, int row, const std::string& name) {
    // The byte count of the listing is exact; the size text is a rounded reading of it.
    if (const auto bytes = record.find("fileSize"); bytes != record.end() && !bytes->second.isNone()) {
        m_objAppdel->setGdriveFileDownlableSize(std::to_string(bytes->second.asInteger()));
    } else {
        const std::string sizeText = valueOf(record, fileSizeKey(row));
        const std::string size = sizeText.substr(0, sizeText.find(' '));
        if (!size.empty()) m_objAppdel->setGdriveFileDownlableSize(std::to_string(FileSizeClass::getBytesfromString(size)));
    }
    auto worker = CreateGDriveFolder::create();
    worker->downloadFileWithFileUrlWithFileNameForOperationNameSaveIntoSpecialPath(valueOf(record, "downloadUrl"), name,
                                                                                    kGoogleDrivePreviewOperation, "");
}
