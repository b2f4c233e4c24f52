/*
 * Lists the children of a Google Drive folder and hands them to the delegate as item records. A
 * request goes out through one service shared by the whole process, and its answer comes back in a
 * callback that either converts the items or reports a failure. The delegate should be set before
 * the answer arrives, since an answer without one is dropped. The alert flag is shared by all
 * workers, so one listing's request affects what another's failure shows.
 */
#include "services/FolderContentOfGDrive.h"
#include "state/ReplaceJournal.h"

#include "state/CreatedTimeString.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "services/FileSizeClass.h"
#include "services/SharedDriveService.h"

namespace {

using platform::clouds::gdrive::GDriveFile;

// Built on first use and kept for the life of the process, so every listing goes through the same
// service object.
SharedDriveService& driveService() {
    static SharedDriveService shared;
    return shared;
}

// Shared by every listing of the process: a burst of failures shows one alert, not one per screen.
bool isErrorShow = false;

std::string modifiedText(const GDriveFile& item) {
    if (!item.modifiedDate) return {};
    return createdTimeString(modifiedDateText(*item.modifiedDate));
}

}  // namespace

void FolderContentOfGDrive::getFolderContentWithFolderID(const std::string& folderId) {
    // A new request allows one alert again, even while older requests are still pending.
    isErrorShow = false;
    auto service = driveService().service();
    auto query = platform::clouds::gdrive::GDriveQuery::queryForFilesList();
    query.setQ("'" + folderId + "' in parents");
    platform::foundation::log("queryString is " + query.q());
    // The callback's copy keeps this worker alive after the caller lets go.
    auto self = shared_from_this();
    service->executeQuery(query, [self](platform::foundation::Result<platform::clouds::gdrive::GDriveQueryResult> answer) {
        if (answer.ok()) {
            if (self->m_gDriveDelegate) {
                self->m_gDriveDelegate->googleDriveFolderContentLoadedWithErrorWithArray(
                    false, recordsFromItems(answer.value().items));
            }
            return;
        }
        // Only the alert is held back on repeated failures; the delegate below is told of each
        // one.
        if (!isErrorShow) {
            isErrorShow = true;
            std::make_shared<platform::ui::AlertView>("Message", answer.error().localizedDescription(),
                                                      std::weak_ptr<platform::ui::AlertViewDelegate>(), "OK")
                ->show();
        }
        if (self->m_gDriveDelegate) self->m_gDriveDelegate->googleDriveFolderContentLoadedWithErrorWithArray(true, {});
    });
}

ItemRecordList FolderContentOfGDrive::recordsFromItems(const std::vector<GDriveFile>& items) {
    ItemRecordList records;
    for (const auto& item : items) {
        // An item a replace holds for a while is the program's, not the person's.
        if (item.explicitlyTrashed || ReplaceJournal::isScratchName(item.title)) continue;
        // Counted from the records kept, not from the items, so row numbers have no gaps: with the
        // second of three items trashed, the others get rows 0 and 1.
        const int row = static_cast<int>(records.size());
        ItemRecord record;
        if (item.isFolder()) {
            record[folderKey(row)] = item.title;
        } else {
            // A file listed without a size counts as 0 and reads "0/bytes"; without a date, its
            // text ends in the space.
            const std::int64_t bytes = item.fileSize.value_or(0);
            record[fileKey(row)] = item.title;
            record[fileSizeKey(row)] = FileSizeClass::stringSizeForFileWithBytes(bytes) + " " + modifiedText(item);
            record["fileSize"] = bytes;
            if (item.downloadUrl) record["downloadUrl"] = *item.downloadUrl;
            if (item.webContentLink) record["webContentLink"] = *item.webContentLink;
        }
        record["ObjectID"] = item.identifier;
        record[kListedIdKey] = item.identifier;
        // Without a checksum the key is left out rather than stored empty.
        if (item.md5Checksum) record[kListedRevisionKey] = *item.md5Checksum;
        records.push_back(std::move(record));
    }
    return records;
}
