#include "levels/FolderListScreen.h"

#include <system_error>

#include "actions/SyncChangeRecord.h"
#include "state/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "services/CountFolderToSync.h"
#include "services/CreateGDriveFolder.h"
#include "services/offSyncAndDeleteFolder.h"

namespace ui = platform::ui;
namespace dropbox = platform::clouds::dropbox;

// The Photos entry is no folder of the person's: a Delete on it must never reach a real folder of
// that name.
bool FolderListScreen::tableViewCanEditRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    const int row = indexPath.row;
    if (row < 0 || static_cast<std::size_t>(row) >= m_listing.size()) return false;
    const ItemRecord& record = m_listing[static_cast<std::size_t>(row)];
    if (isPhotosEntry(record)) return false;
    return record.contains(folderKey(row)) || record.contains(fileKey(row));
}

void FolderListScreen::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                   ui::IndexPath indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete || !m_storage) return;
    if (!tableViewCanEditRowAtIndexPath(table, indexPath)) return;
    const int row = indexPath.row;
    const ItemRecord record = m_listing[static_cast<std::size_t>(row)];
    const bool isFolder = record.contains(folderKey(row));
    const std::string name = valueOf(record, isFolder ? folderKey(row) : fileKey(row));
    switch (*m_storage) {
        case Storage::Device: deleteLocalRow(row, name); break;
        case Storage::Dropbox: {
            // A name that is not one path component would delete something else than the row.
            if (auto safe = platform::foundation::safePathComponent(name); !safe) {
                showAlert("Message", safe.error().message, "OK");
                return;
            }
            startSpinner();
            restClient()->deletePath(dropboxChild(name));
            break;
        }
        case Storage::SkyDrive: {
            const std::string identifier = valueOf(record, "objectId");
            if (identifier.empty()) return;
            swipeDeleteSkyDriveItem(identifier);
            break;
        }
        case Storage::GoogleDrive: {
            const std::string identifier = valueOf(record, "ObjectID");
            if (identifier.empty()) return;
            startSpinner();
            auto worker = CreateGDriveFolder::create();
            worker->setGDriveFolderDelegate(std::static_pointer_cast<GoogleDriveNewFolder>(sharedAs<FolderListScreen>()));
            worker->deleteFileWithFileID(identifier);
            break;
        }
    }
}

void FolderListScreen::deleteLocalRow(int row, const std::string& name) {
    auto folder = localFolder();
    if (!folder) return;
    auto path = platform::foundation::containedChild(folder.value(), name);
    if (!path) return;
    // A folder attached for sync or holding one, or marked changed since its last sync, leaves the sync
    // registry with its removal, after the worker asked; nothing is removed before that answer.
    const auto synced = CountFolderToSync::followDeviceFolder(path.value().string(), std::nullopt);
    offSyncAndDeleteFolder::deleteSyncFoldersWithView(synced, view());
    if (!synced.empty()) return;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path.value(), error))) return;
    if (std::filesystem::remove_all(path.value(), error) == static_cast<std::uintmax_t>(-1) || error) return;
    recordChangeInAttachedFolder(folder.value());
    auto& shown = m_listing.edit();
    shown.erase(shown.begin() + row);
    resetArray();
    // The search base holds every row of the folder, found or not: the removed item leaves it too.
    for (std::size_t i = 0; i < m_tempHolderArray.size(); ++i) {
        const int baseRow = static_cast<int>(i);
        const ItemRecord& record = m_tempHolderArray[i];
        if (!isPhotosEntry(record) && (valueOf(record, folderKey(baseRow)) == name || valueOf(record, fileKey(baseRow)) == name)) {
            auto& base = m_tempHolderArray.edit();
            base.erase(base.begin() + baseRow);
            m_tempHolderArray = renumbered(std::move(base));
            break;
        }
    }
    m_selection.clear();
    if (m_table) {
        if (m_listing.size() > 1) m_table->deleteRowsAtIndexPaths({{0, row}}, ui::TableViewRowAnimation::Fade);
        m_table->reloadData();
    }
}

// Only swipe deletes go through the screen's own client: each ends with its own answer.
void FolderListScreen::restClientDeletedPath(dropbox::DBRestClient&, const std::string&) {
    stopSpinner();
    relistWhenShown();
}

void FolderListScreen::restClientDeletePathFailedWithError(dropbox::DBRestClient&, const dropbox::DBError& error) {
    stopSpinner();
    const auto& failure = m_level.dropboxDeleteFailure;
    showAlert(std::string(failure.title), failure.message.empty() ? error.description() : std::string(failure.message),
              std::string(failure.button));
}

void FolderListScreen::googleDriveFileDeleted(bool deleted) {
    if (m_leftStack) return;
    if (deleted) {
        relistWhenShown();
        return;
    }
    stopSpinner();
}
