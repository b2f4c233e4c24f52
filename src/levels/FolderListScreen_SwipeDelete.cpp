#include "levels/FolderListScreen.h"

#include "state/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "actions/offSyncAndDeleteFolder.h"

namespace ui = platform::ui;

// The Photos entry is no folder of the person's: a Delete on it must never reach a real folder of
// that name.
bool FolderListScreen::tableViewCanEditRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    const int row = indexPath.row;
    if (row < 0 || static_cast<std::size_t>(row) >= m_listing.size()) return false;
    const ItemRecord& record = m_listing[static_cast<std::size_t>(row)];
    if (isPhotosEntry(record)) return false;
    return record.contains(folderKey(row)) || record.contains(fileKey(row));
}

// The swiped row's item as listed goes through the same guarded delete as ticked rows do: an item that
// changed since the listing stays, and the person is told.
void FolderListScreen::tableViewCommitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                   ui::IndexPath indexPath) {
    if (style != ui::TableViewCellEditingStyle::Delete || !m_storage) return;
    if (!tableViewCanEditRowAtIndexPath(table, indexPath)) return;
    const int row = indexPath.row;
    const ListedItem item = listedRow(m_listing[static_cast<std::size_t>(row)], row);
    switch (*m_storage) {
        case Storage::Device: {
            // A folder attached for sync or holding one, or marked changed since its last sync, leaves
            // the sync registry with its removal, after the worker asked; nothing is removed before that.
            if (item.isFolder && holdsSyncedFolder(item)) {
                offSyncAndDeleteFolder::deleteSyncFoldersWithView(item, view());
                return;
            }
            break;
        }
        case Storage::Dropbox:
            // A name that is not one path component would delete something else than the row.
            if (auto safe = platform::foundation::safePathComponent(item.name()); !safe) {
                showAlert("Message", safe.error().message, "OK");
                return;
            }
            break;
        case Storage::SkyDrive:
        case Storage::GoogleDrive:
            if (item.address.itemId.empty()) return;
            break;
    }
    swipeDelete(item);
}
