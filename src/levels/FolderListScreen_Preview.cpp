/*
 * Downloads a tapped cloud file and hands it to the preview service. Dropbox and SkyDrive files
 * are loaded into a scratch folder behind a progress box, and only a finished file is placed for
 * preview and opened. Dropbox has a single pending slot, matched by destination path, while
 * SkyDrive keeps a list matched by operation. Both share one box and one bar. Google Drive files
 * go to a separate worker that the screen holds on to.
 */
#include "levels/FolderListScreen.h"

#include <algorithm>
#include <system_error>

#include "actions/FailureCause.h"
#include "state/AppDelegate.h"
#include "state/ScratchFolder.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "services/CreateGDriveFolder.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

// Shown for SkyDrive failures too, so a change of these words shows in both.
constexpr const char* kDropboxFailureMessage = "File loading failed";
constexpr const char* kPleaseWait = "Please wait...";
constexpr const char* kGoogleDrivePreviewOperation = "QuickLookFromMain";

}  // namespace

// The cloud's name becomes one file name inside our own scratch space before anything is written,
// so that a name such as "../x" can never reach outside the temporary folder.
Result<FolderListScreen::PreviewDownload> FolderListScreen::makePreviewDownload(const std::string& name) {
    auto scratch = ScratchFolder::create();
    if (!scratch) return scratch.error();
    auto file = scratch.value()->child(name);
    if (!file) return file.error();
    // The scratch folder travels with the path, so the file's place lasts as long as this record
    // is held. The cloud's own name is kept beside it for messages and for placing the file.
    return PreviewDownload{scratch.value(), file.value(), name};
}

void FolderListScreen::showPreviewBox(const std::string& title, const std::string& message, ui::Rect barFrame) {
    // The box gets the screen as a weak pointer: the screen owns the box, and a strong one back
    // could keep both alive.
    m_alertProgress = std::make_shared<ui::AlertView>(
        title, message, std::weak_ptr<ui::AlertViewDelegate>(sharedAs<FolderListScreen>()), "Cancel");
    m_progressView = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    m_progressView->setFrame(barFrame);
    m_alertProgress->addSubview(m_progressView);
    m_alertProgress->show();
}

void FolderListScreen::closeProgressBox() {
    if (m_alertProgress) m_alertProgress->dismissWithClickedButtonIndex(0, true);
    // Once the bar is gone too, late progress reports find no m_progressView and do nothing.
    m_alertProgress.reset();
    m_progressView.reset();
}

void FolderListScreen::previewDropboxFile(const std::string& name) {
    m_objAppdel->setMyFileName(name);
    m_objAppdel->setStrFileName(name);
    auto download = makePreviewDownload(name);
    if (!download) {
        platform::foundation::log("Dropbox preview refused: " + download.error().message);
        showAlert("Message", withCause(kDropboxFailureMessage, download.error()), "OK");
        return;
    }
    // openRow clears this flag at each tap, so a file that arrives after another row was opened is
    // not shown over it.
    m_openDocfromDropbox = true;
    startSpinner();
    // Stored before the load starts, since the answer is recognised by this record. A second
    // preview replaces it, and an answer for any other path is then dropped.
    m_dropboxPreview = download.value();
    const auto& box = m_level.previewBox;
    showPreviewBox(kPleaseWait, box.dropboxMessage ? kPleaseWait : "", box.dropboxBar);
    restClient()->loadFile(dropboxChild(name), m_dropboxPreview->file.string());
}

void FolderListScreen::restClientLoadProgressForFile(platform::clouds::dropbox::DBRestClient&, double progress,
                                                        const std::string&) {
    if (m_progressView) m_progressView->setProgress(progress);
}

void FolderListScreen::restClientLoadedFile(platform::clouds::dropbox::DBRestClient&, const std::string& destPath) {
    stopSpinner();
    if (!m_dropboxPreview || m_dropboxPreview->file != fs::path(destPath)) return;
    // Taken out here so that its scratch space goes at the end of this answer, whatever the outcome.
    const PreviewDownload download = std::move(*m_dropboxPreview);
    // Moving the content out leaves the optional still engaged; without the reset a later failure
    // would be taken for this preview's.
    m_dropboxPreview.reset();
    closeProgressBox();
    if (!m_openDocfromDropbox) return;
    if (auto placed = ScratchFolder::placeForPreview(download.file, download.name); !placed) {
        platform::foundation::log("Dropbox preview not placed: " + placed.error().message);
        showAlert("Message", withCause(kDropboxFailureMessage, placed.error()), "OK");
        return;
    }
    m_objAppdel->setStrNewFile("Old");
    callPreviewService();
}

void FolderListScreen::restClientLoadFileFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                                         const platform::clouds::dropbox::DBError& error) {
    closeProgressBox();
    stopSpinner();
    const bool wasPreview = m_dropboxPreview.has_value();
    // Copied before the reset below, which destroys the record holding it.
    const std::string name = wasPreview ? m_dropboxPreview->name : std::string();
    m_dropboxPreview.reset();
    const auto tag = error.userInfo.find("error");
    // Matched by prefix, so a tag such as "path/not_found/.." counts as well. The person is then
    // told that the file is gone and the folder is listed again, in place of the level's general
    // failure text.
    if (wasPreview && tag != error.userInfo.end() && tag->second.starts_with("path/not_found")) return fileNoLongerThere(name);
    if (const auto& text = m_level.dropboxLoadFailure) {
        showAlert(std::string(text->title), withCause(std::string(text->message), error), std::string(text->button));
    }
}

void FolderListScreen::previewSkyDriveFile(const ItemRecord& record, const std::string& name) {
    m_objAppdel->setMyFileName(name);
    const std::string identifier = valueOf(record, "objectId");
    const auto& client = m_objAppdel->liveClient();
    auto download = makePreviewDownload(name);
    // Any one of these stops the preview before a box is opened, and a scratch folder already made
    // is let go on return.
    if (identifier.empty() || !client || !download) {
        platform::foundation::log("SkyDrive preview of " + platform::foundation::displayableName(name) + " could not start");
        showAlert("Message", kDropboxFailureMessage, "OK");
        return;
    }
    // An identifier belongs to the sign-in it was listed under, so this is checked before anything
    // is requested with it.
    if (!skyDriveListedUnderPresentSignIn()) return skyDriveRequestFailed(kSkyDrivePreviewState);
    const auto& box = m_level.previewBox;
    showPreviewBox(box.skyDriveTitled ? kPleaseWait : "", box.skyDriveMessage ? kPleaseWait : "", box.skyDriveBar);
    // The item's content is asked for by identifier, not by name: "file.1" becomes
    // "file.1/content".
    auto operation = client->downloadFromPathToFile(identifier + "/content", download.value().file,
                                                    sharedAs<FolderListScreen>(), kSkyDrivePreviewState);
    // skyDrivePreviewArrived finds a download only through this entry, so it has to be in the list
    // before the answer is handled.
    m_skyDrivePreviews.push_back({std::move(operation), download.value()});
}

void FolderListScreen::liveDownloadOperationProgressed(const platform::clouds::live::LiveOperationProgress& progress,
                                                          const std::string&, platform::clouds::live::LiveOperation&) {
    if (m_progressView) m_progressView->setProgress(progress.progressPercentage);
}

// A download the person cancelled is dropped; one whose file was not written completely is reported,
// never shown from whatever lay at that path before.
void FolderListScreen::skyDrivePreviewArrived(platform::clouds::live::LiveOperation& operation) {
    const auto pending = std::find_if(m_skyDrivePreviews.begin(), m_skyDrivePreviews.end(),
                                      [&](const SkyDrivePreview& preview) { return preview.operation.get() == &operation; });
    if (pending == m_skyDrivePreviews.end()) return;
    // Moved out before the erase, which would destroy the entry. The local also holds on to the
    // operation until this method returns.
    const SkyDrivePreview preview = std::move(*pending);
    m_skyDrivePreviews.erase(pending);
    // Tested after the erase, so a cancelled entry leaves the list as well, but before the box is
    // closed: the box showing now may belong to a later download.
    if (preview.cancelled) return;
    closeProgressBox();
    if (auto placed = ScratchFolder::placeForPreview(preview.download.file, preview.download.name); !placed) {
        platform::foundation::log("SkyDrive preview not placed: " + placed.error().message);
        showAlert("Message", withCause(kDropboxFailureMessage, placed.error()), "OK");
        return;
    }
    // Set again because a tap on another row during the download may have put its own name there.
    m_objAppdel->setMyFileName(preview.download.name);
    callPreviewService();
}

// Opens no progress box and makes no scratch folder here; the worker gets the link and the name.
// The size is set before the worker starts, and a new preview takes the earlier worker's place in
// m_googleDrivePreview.
void FolderListScreen::previewGoogleDriveFile(const ItemRecord& record, int row, const std::string& name) {
    // The download's progress is counted against the file's byte count.
    if (const auto bytes = captureFile(record, row).driveBytes; !bytes.empty()) m_objAppdel->setGdriveFileDownlableSize(bytes);
    // Kept, so that leaving the screen can stop it.
    m_googleDrivePreview = CreateGDriveFolder::createUnder(m_listedUnder.googleDrive);
    m_googleDrivePreview->downloadFileWithFileUrlWithFileNameForOperationNameSaveIntoSpecialPath(
        valueOf(record, "downloadUrl"), name, kGoogleDrivePreviewOperation, "");
}
