/*
 * Asks for a new name in a prompt and renames one item on the device, on Dropbox or on SkyDrive.
 * The public rename methods store the target in members, and m_storage picks the branch once the
 * prompt is answered. A device rename is done on the spot; a cloud rename sends a request, shows
 * the progress box and goes on in the client's callbacks. A Dropbox folder is renamed in steps:
 * list the old folder, create the new one, move the children one by one, delete the old one. A
 * completed rename ends in answerSuccess, while the failure paths do not call the delegate.
 */
#include "services/RenamingContent.h"

#include <filesystem>

#include "state/AppDelegate.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TextField.h"
#include "services/TypedNames.h"
#include "services/DropboxPathJoin.h"
#include "services/CountFolderToSync.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::clouds::dropbox::DBError;
using platform::clouds::dropbox::DBMetadata;
using platform::clouds::dropbox::DBRestClient;
using platform::foundation::AppHome;
using platform::foundation::FileManager;
using platform::foundation::log;

namespace {

constexpr const char* kPromptText = "Enter New Name";

// The extension comes without its dot: "holiday" with "txt" gives "holiday.txt". An empty
// extension or the folder marker leaves the name as typed.
std::string withExtension(const std::string& name, const std::string& extension) {
    if (extension.empty() || extension == RenamingContent::kFolderExtension) return name;
    return name + "." + extension;
}

}  // namespace

// The path must be the full path of the item, since renameOnDevice takes its parent as the folder
// of the new name.
void RenamingContent::renameFileAtPathWithExtension(const std::string& path, const std::string& extension) {
    m_storage = Storage::Device;
    m_pathString = path;
    m_extensionName = extension;
    showNamePrompt();
}

// Here the path is the folder that contains the item, and folderName is the item itself, file or
// folder. Leftovers of an earlier folder rename that stopped halfway are cleared first. No
// extension is stored, because renameOnDropbox takes it from the old name.
void RenamingContent::renameFolderOnDropboxAtPathWithFolderNameIsFolder(const std::string& path,
                                                                       const std::string& folderName, bool isFolder) {
    m_createdDropBoxFolderPath.clear();
    m_arrayOfSubPath.clear();
    m_storage = Storage::Dropbox;
    m_pathString = path;
    m_dropBoxFolderName = folderName;
    m_isDropBoxFolder = isFolder;
    showNamePrompt();
}

void RenamingContent::renameSkyDriveWithObjectIDWithExtension(const std::string& objectId,
                                                             const std::string& extension) {
    m_storage = Storage::SkyDrive;
    // Holds an object id here and not a path, so m_storage has to be looked at before m_pathString
    // is read as one.
    m_pathString = objectId;
    m_extensionName = extension;
    showNamePrompt();
}

void RenamingContent::showNamePrompt() {
    // The prompt gets this object as a weak delegate, so the object must be owned by a shared
    // pointer elsewhere until the button is clicked. "Rename" stands first because the click
    // handler takes index 0 as the go-ahead.
    auto prompt = std::make_shared<ui::AlertView>(kPromptText, kPromptText, weak_from_this(), std::nullopt,
                                                  std::vector<std::string>{"Rename", "Cancel"});
    prompt->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    m_newNameTextField = prompt->textFieldAtIndex(0);
    m_newNameTextField->setFrame({16, 42, 250, 32});
    m_newNameTextField->layer().cornerRadius = 4;
    m_newNameTextField->setClipsToBounds(true);
    m_newNameTextField->setBackgroundColor(ui::Color::whiteColor());
    m_newNameTextField->setTextColor(ui::Color::black());
    prompt->show();
}

void RenamingContent::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    if (buttonIndex == 0 && m_newNameTextField) {
        const std::string typed = m_newNameTextField->text();
        switch (m_storage) {
            case Storage::Device:
                // An empty result needs no message here, as acceptedName has already shown the
                // reason. The prompt closes all the same, so another try starts with a new prompt.
                if (auto name = acceptedName(typed, m_extensionName)) renameOnDevice(*name);
                break;
            case Storage::Dropbox:
                // Passed on as typed: whether an extension is added depends on the old Dropbox
                // name and on whether the item is a folder.
                renameOnDropbox(typed);
                break;
            case Storage::SkyDrive:
                if (auto name = acceptedName(typed, m_extensionName)) renameOnSkyDrive(*name);
                break;
            case Storage::GoogleDrive:  // renamed by the Google Drive worker, never through this prompt
                break;
        }
    }
    alertView.dismissWithClickedButtonIndex(0, true);
}

std::optional<std::string> RenamingContent::acceptedName(const std::string& typed, const std::string& extension) {
    // The name becomes a path component on the device and on Dropbox: anything that would name another
    // folder, or an item the program hides or sweeps away, is refused before any request or move.
    const bool atDocumentsRoot =
        m_storage == Storage::Device &&
        fs::path(m_pathString).parent_path().lexically_normal() == AppHome::current().documents().lexically_normal();
    const std::string name = withExtension(typed, extension);
    // Both forms are tested because the extension can change what the text means: ".." with "txt"
    // becomes "...txt", which no longer names the parent folder.
    for (const auto& candidate : {typed, name}) {
        if (auto checked = checkTypedName(candidate, atDocumentsRoot); !checked) {
            showAlert("Message", checked.error().message);
            return std::nullopt;
        }
    }
    return name;
}

void RenamingContent::renameOnDevice(const std::string& newName) {
    const fs::path source(m_pathString);
    const auto target = platform::foundation::containedChild(source.parent_path(), newName);
    if (!target.ok()) {
        showAlert("Message", target.error().message);
        return;
    }
    std::error_code ignored;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // taken name.
    if (fs::exists(fs::symlink_status(target.value(), ignored))) {
        showAlert("Message", "File/Folder already exist,Please choose different name.");
        return;
    }
    const auto moved = FileManager::moveItem(source, target.value());
    if (!moved.ok()) {
        log(moved.error().localizedDescription());
        return;
    }
    // Runs only after the move has succeeded, since it is given the new path as the item's place,
    // and before the delegate is told.
    CountFolderToSync::followDeviceFolder(source.string(), target.value().string());
    answerSuccess();
}

void RenamingContent::renameOnDropbox(const std::string& typed) {
    if (m_isDropBoxFolder) {
        if (!acceptedName(typed, {})) return;
        // Only the new name, despite the member's name; it is joined to m_pathString where a path
        // is needed. The old folder is listed first, and the work goes on in
        // restClientLoadedMetadata.
        m_createdDropBoxFolderPath = typed;
        restClient().loadMetadata(dropboxJoin(m_pathString, m_dropBoxFolderName));
    } else {
        // A name without "." has no extension to keep: the typed text alone is the new name.
        const auto dot = m_dropBoxFolderName.rfind('.');
        // Takes what follows the last dot: "report.final.pdf" gives "pdf", so typing "summary"
        // moves the file to "summary.pdf". A name ending in a dot gives an empty extension, and
        // the typed text is used alone.
        const std::string extension = dot == std::string::npos ? std::string() : m_dropBoxFolderName.substr(dot + 1);
        const auto name = acceptedName(typed, extension);
        if (!name) return;
        restClient().movePath(dropboxJoin(m_pathString, m_dropBoxFolderName), dropboxJoin(m_pathString, *name));
    }
    // Not reached when the name was refused. Each end of the Dropbox steps, good or bad, has to
    // close this box.
    showProgressBox();
}

void RenamingContent::renameOnSkyDrive(const std::string& newName) {
    const auto& client = AppDelegate::shared().liveClient();
    if (!client) {
        showAlert("Message", "Renaming operation failed");
        return;
    }
    // The user state marks the request as this rename, and the live callbacks ignore answers that
    // carry another.
    client->putWithPath(m_pathString, nlohmann::json{{"name", newName}}, shared_from_this(), kSkyDriveUserState);
    showProgressBox();
}

// Made on first use and kept for later renames. The client is owned here and gets this object only
// as a weak delegate, so the two do not keep each other alive.
DBRestClient& RenamingContent::restClient() {
    if (!m_restClient) {
        m_restClient = DBRestClient::create(platform::clouds::dropbox::DBSession::sharedSession());
        m_restClient->setDelegate(weak_from_this());
    }
    return *m_restClient;
}

// Keeps the names of the direct children only; a subfolder is moved whole, with what it holds. The
// list must be filled before the new folder is created, because the answer to that request starts
// the moves.
void RenamingContent::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata) {
    m_arrayOfSubPath.clear();
    for (const auto& child : metadata.contents()) m_arrayOfSubPath.push_back(child.filename());
    restClient().createFolder(dropboxJoin(m_pathString, m_createdDropBoxFolderPath));
}

void RenamingContent::restClientLoadMetadataFailedWithError(DBRestClient&, const DBError& error) {
    log("Rename: listing failed: " + error.description());
    // Nothing has changed on Dropbox at this point; only the listing was asked for.
    closeProgressBox();
    showAlert("message", "Renaming failed");
}

void RenamingContent::restClientCreatedFolder(DBRestClient&, const DBMetadata&) { moveNextChild(); }

void RenamingContent::restClientCreateFolderFailedWithError(DBRestClient&, const DBError& error) {
    log("Rename: folder not created: " + error.description());
    // No child has been moved yet, so the old folder still holds everything.
    closeProgressBox();
    showAlert("Message", "Renaming folder failed");
}

void RenamingContent::moveNextChild() {
    const std::string oldFolder = dropboxJoin(m_pathString, m_dropBoxFolderName);
    if (m_arrayOfSubPath.empty()) {
        restClient().deletePath(oldFolder);
        return;
    }
    const std::string& child = m_arrayOfSubPath.back();
    restClient().movePath(oldFolder + "/" + child,
                          dropboxJoin(m_pathString, m_createdDropBoxFolderPath) + "/" + child);
}

// Answers both the single move of a file, which ends the rename, and each step of a folder. A
// child leaves the list only here, after its move is confirmed, and then the next one is asked
// for.
void RenamingContent::restClientMovedPathTo(DBRestClient&, const std::string&, const DBMetadata&) {
    if (!m_isDropBoxFolder) {
        closeProgressBox();
        answerSuccess();
        return;
    }
    if (!m_arrayOfSubPath.empty()) m_arrayOfSubPath.pop_back();
    moveNextChild();
}

// Stops a folder rename where it stands: children already moved stay in the new folder, the others
// in the old one, which is not deleted.
void RenamingContent::restClientMovePathFailedWithError(DBRestClient&, const DBError& error) {
    log("Rename: move failed: " + error.description());
    closeProgressBox();
    showAlert("Message", "Renaming folder failed");
}

void RenamingContent::restClientDeletedPath(DBRestClient&, const std::string&) {
    closeProgressBox();
    answerSuccess();
}

// The listed children are all in the new folder by now; only the removal of the old one failed.
void RenamingContent::restClientDeletePathFailedWithError(DBRestClient&, const DBError& error) {
    log("Rename: old folder not deleted: " + error.description());
    closeProgressBox();
}

void RenamingContent::liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) {
    // Checked before the box is closed, so that the answer to another operation cannot end this
    // rename.
    if (operation.userState != kSkyDriveUserState) return;
    closeProgressBox();
    answerSuccess();
}

void RenamingContent::liveOperationFailed(const platform::clouds::live::LiveError& error,
                                          platform::clouds::live::LiveOperation& operation) {
    if (operation.userState != kSkyDriveUserState) return;
    log("Rename on SkyDrive failed: " + error.localizedDescription());
    closeProgressBox();
    showAlert("Message", "Renaming operation failed");
}

// The box is given no button titles; the callbacks take it down through closeProgressBox.
void RenamingContent::showProgressBox() {
    m_alertProgress = std::make_shared<ui::AlertView>("Please wait...", "\n", weak_from_this(), std::nullopt);
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame({140, 70, 16, 16});
    spinner->startAnimating();
    m_alertProgress->addSubview(spinner);
    m_alertProgress->show();
}

// Does nothing without a box, and the reset makes a second call harmless.
void RenamingContent::closeProgressBox() {
    if (!m_alertProgress) return;
    m_alertProgress->dismissWithClickedButtonIndex(0, true);
    m_alertProgress.reset();
}

void RenamingContent::showAlert(const std::string& title, const std::string& message) {
    // The delegate is left empty on purpose: a click on "OK" has index 0, which
    // alertViewClickedButtonAtIndex would take as "Rename" and run again with the text still in
    // the field.
    std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), std::nullopt,
                                    std::vector<std::string>{"OK"})
        ->show();
}

void RenamingContent::answerSuccess() {
    if (m_delegate) m_delegate->fileRenamedSuccessfully();
}
