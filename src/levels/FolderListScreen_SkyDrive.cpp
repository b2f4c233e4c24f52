#include "levels/FolderListScreen.h"

#include <algorithm>

#include "actions/FailureCause.h"
#include "levels/ListedRow.h"
#include "platform/foundation/RunLoop.h"
#include "state/AppDelegate.h"
#include "platform/clouds/live/LiveConnectClient.h"

namespace live = platform::clouds::live;

void FolderListScreen::liveOperationSucceeded(live::LiveOperation& operation) {
    if (m_leftStack) return;
    stopSpinner();
    if (operation.userState == kSkyDriveCreateFolderState) {
        appendCreatedSkyDriveFolder(operation);
    } else if (operation.userState == kSkyDrivePreviewState) {
        skyDrivePreviewArrived(operation);
    }
}

// The new folder's identifier and version are kept in its row as a listing keeps them, so that it can
// be opened, chosen and acted on before the next listing.
void FolderListScreen::appendCreatedSkyDriveFolder(const live::LiveOperation& operation) {
    if (m_storage != Storage::SkyDrive) return;
    const auto name = operation.result.value("name", std::string());
    const auto id = operation.result.value("id", std::string());
    ItemRecord record{{folderKey(static_cast<int>(m_listing.size())), name}, {"objectId", id}};
    keepServiceRecord(record, id, operation.result.value("etag", std::string()));
    // Made just now: the service compares its eTag, never this time.
    keepListedAt(record, platform::foundation::RunLoop::main().clock().now());
    m_listing.push_back(std::move(record));
    if (m_table) m_table->reloadData();
}

void FolderListScreen::liveOperationFailed(const live::LiveError& error, live::LiveOperation& operation) {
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
    skyDriveRequestFailed(operation.userState, error.error);
}

// What a failed SkyDrive request says, by what it was for.
void FolderListScreen::skyDriveRequestFailed(const std::string& userState,
                                             const std::optional<platform::foundation::Error>& cause) {
    stopSpinner();
    closeProgressBox();
    const char* message = userState == kSkyDriveCreateFolderState ? "Folder creation failed"
                          : userState == kSkyDrivePreviewState     ? "File loading failed"
                                                                   : "Operation failed";
    showAlert("Message", withCause(message, cause), "OK");
}
