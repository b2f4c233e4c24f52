#pragma once

#include <functional>
#include <string>

#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/foundation/Error.h"
#include "state/ListedItem.h"

// The Google Drive arm of the removal gate for the layers below the file actions' requests: an item
// goes only while it is still the one the person was listed (a ListedItem), never by its identifier
// alone. Drive names an item by an identifier that stays while its content, folder or trash change,
// so the item is read just before: its identifier, its folder, its kind, that it is out of the trash
// and a file's checksum; a folder goes only while nothing at any depth in it was made or saved after
// the listing (what is written into a folder by its identifier reaches it wherever it lies). What no
// longer matches stays, refused with a message that names it. StorageRequests compares with the same
// rules.
namespace drive_listed_removal {

// Sends one query, its answer coming on the main run loop (a caller's own client, its waits told).
using Ask = std::function<void(platform::clouds::gdrive::GDriveQuery, platform::clouds::gdrive::GDriveService::Completion)>;

// Whether `now`, the item as read just now, is still `item` as listed in the folder `folderId` (the
// real identifier of the folder listed, which a listing of the top names "root"): by its version as
// well, or (`toVersion` false) by its identity and place alone.
bool stillListed(const platform::clouds::gdrive::GDriveFile& now, const ListedItem& item, const std::string& folderId,
                 bool toVersion);

// Whether anything at any depth in the folder `folderId` was made or saved after `listedAt`.
void savedSince(const Ask& ask, const std::string& folderId, platform::foundation::WallTime listedAt,
                std::function<void(platform::foundation::Result<bool>)> told);

// Deletes `item` for good while it is still as listed (see above); a refusal's error is
// isChangedSinceListed and its message names the item. Never answers inside the call.
void remove(const Ask& ask, const ListedItem& item, std::function<void(platform::foundation::Status)> done);
bool isChangedSinceListed(const platform::foundation::Error& error);

}  // namespace drive_listed_removal
