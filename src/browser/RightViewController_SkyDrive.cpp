/*
 * Handles the answers of SkyDrive requests, told apart by the userState text sent with each one.
 * Deletion runs as a chain across callbacks: deleteFile sends the last identifier in
 * m_arrayOfObjectID, and its success removes that identifier and sends the next, until the list is
 * empty and the listing is loaded again. A failure clears the list and so ends the chain.
 */
#include "browser/RightViewController.h"

#include "app/state/AppDelegate.h"
#include "platform/clouds/live/LiveConnectClient.h"

namespace live = platform::clouds::live;

namespace {

// deleteFile sends this text and the success handler compares against it; the chain goes on only
// while both use the same one.
constexpr const char* kDeletedFileState = "Deleted_File";

}  // namespace

void RightViewController::liveOperationSucceeded(live::LiveOperation& operation) {
    stopSpinner();
    if (operation.userState == "Create_Folder") {
        appendCreatedSkyDriveFolder(operation);
    } else if (operation.userState == "file_to_Preview") {
        skyDrivePreviewArrived(operation);
    } else if (operation.userState == kDeletedFileState) {
        skyDriveFileDeleted();
    }
}

// The new folder's identifier is kept in its row, so that it can be opened before the next listing.
void RightViewController::appendCreatedSkyDriveFolder(const live::LiveOperation& operation) {
    const auto name = operation.result.value("name", std::string());
    // The key is made from the size before the append, which is the new row's index: with three
    // rows listed, the folder gets folderKey(3).
    m_arrListFile.push_back({{folderKey(static_cast<int>(m_arrListFile.size())), name},
                             {"objectId", operation.result.value("id", std::string())}});
    if (!m_tblRightView) return;
    auto self = sharedAs<RightViewController>();
    m_tblRightView->setDelegate(std::static_pointer_cast<platform::ui::TableViewDelegate>(self));
    m_tblRightView->setDataSource(std::static_pointer_cast<platform::ui::TableViewDataSource>(self));
    m_tblRightView->reloadData();
}

void RightViewController::skyDriveFileDeleted() {
    // With identifiers a, b and c, c is deleted first and a last. The check guards pop_back, which
    // is undefined on an empty list.
    if (!m_arrayOfObjectID.empty()) m_arrayOfObjectID.pop_back();
    if (!m_arrayOfObjectID.empty()) {
        deleteFile();
        return;
    }
    closeProgressBox();
    showFolderAndFiles();
}

void RightViewController::deleteFile() {
    const auto& client = m_objAppdel->liveClient();
    if (m_arrayOfObjectID.empty() || !client) return;
    // The identifier stays in the list until its success arrives; that answer is what removes it.
    client->deleteWithPath(m_arrayOfObjectID.back(), sharedAs<RightViewController>(), kDeletedFileState);
}

void RightViewController::liveOperationFailed(const live::LiveError&, live::LiveOperation& operation) {
    // Only the preview that belongs to the failed operation is dropped, matched by address; other
    // pending previews stay.
    std::erase_if(m_skyDrivePreviews, [&](const SkyDrivePreview& preview) { return preview.operation.get() == &operation; });
    if (m_alertProgress) m_alertProgress->dismissWithClickedButtonIndex(0, true);
    // A run of deletions stops at its first failure; no later answer may send what was left of it.
    m_arrayOfObjectID.clear();
    showAlert("Message", "Deleting operation failed", "OK");
}
