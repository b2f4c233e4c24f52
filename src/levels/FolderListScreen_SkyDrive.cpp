#include "levels/FolderListScreen.h"

#include <algorithm>

#include "state/AppDelegate.h"
#include "platform/clouds/live/LiveConnectClient.h"

namespace live = platform::clouds::live;

namespace {

constexpr const char* kCreateFolderState = "Create_Folder";
constexpr const char* kPreviewState = "file_to_Preview";
constexpr const char* kDeletedFileState = "Deleted_File";

// What a failed SkyDrive request says, by what it was for.
const char* failureMessage(const std::string& userState) {
    if (userState == kCreateFolderState) return "Folder creation failed";
    if (userState == kPreviewState) return "File loading failed";
    return "Deleting operation failed";
}

}  // namespace

void FolderListScreen::liveOperationSucceeded(live::LiveOperation& operation) {
    if (m_leftStack) return;
    stopSpinner();
    if (operation.userState == kCreateFolderState) {
        appendCreatedSkyDriveFolder(operation);
    } else if (operation.userState == kPreviewState) {
        skyDrivePreviewArrived(operation);
    } else if (operation.userState == kDeletedFileState) {
        if (forgetSwipeDelete(operation)) {
            relistWhenShown();
        } else {
            skyDriveFileDeleted();
        }
    }
}

void FolderListScreen::swipeDeleteSkyDriveItem(const std::string& identifier) {
    const auto& client = m_objAppdel->liveClient();
    if (!client) return;
    startSpinner();
    m_skyDriveSwipeDeletes.push_back(client->deleteWithPath(identifier, sharedAs<FolderListScreen>(), kDeletedFileState));
}

bool FolderListScreen::forgetSwipeDelete(const live::LiveOperation& operation) {
    return std::erase_if(m_skyDriveSwipeDeletes, [&](const auto& pending) { return pending.get() == &operation; }) > 0;
}

// The new folder's identifier is kept in its row, so that it can be opened before the next listing.
void FolderListScreen::appendCreatedSkyDriveFolder(const live::LiveOperation& operation) {
    if (m_storage != Storage::SkyDrive) return;
    const auto name = operation.result.value("name", std::string());
    m_listing.push_back({{folderKey(static_cast<int>(m_listing.size())), name},
                         {"objectId", operation.result.value("id", std::string())}});
    if (m_table) m_table->reloadData();
}

void FolderListScreen::skyDriveFileDeleted() {
    if (!m_arrayOfObjectID.empty()) m_arrayOfObjectID.pop_back();
    if (!m_arrayOfObjectID.empty()) {
        deleteFile();
        return;
    }
    closeProgressBox();
    relistWhenShown();
}

void FolderListScreen::deleteFile() {
    const auto& client = m_objAppdel->liveClient();
    if (m_arrayOfObjectID.empty() || !client) return;
    client->deleteWithPath(m_arrayOfObjectID.back(), sharedAs<FolderListScreen>(), kDeletedFileState);
}

void FolderListScreen::liveOperationFailed(const live::LiveError&, live::LiveOperation& operation) {
    if (m_leftStack) return;
    stopSpinner();
    const auto preview = std::find_if(m_skyDrivePreviews.begin(), m_skyDrivePreviews.end(),
                                      [&](const SkyDrivePreview& pending) { return pending.operation.get() == &operation; });
    if (preview != m_skyDrivePreviews.end()) {
        const bool cancelled = preview->cancelled;
        m_skyDrivePreviews.erase(preview);
        // The person already closed its box; a cancelled download has nothing more to say.
        if (cancelled) return;
    }
    // A swipe delete's failure leaves a multi-item run and its box alone.
    if (operation.userState == kDeletedFileState && forgetSwipeDelete(operation)) {
        showAlert("Message", failureMessage(operation.userState), "OK");
        return;
    }
    closeProgressBox();
    // A run of deletions stops at its first failure; no later answer may send what was left of it.
    if (operation.userState == kDeletedFileState) m_arrayOfObjectID.clear();
    showAlert("Message", failureMessage(operation.userState), "OK");
}
