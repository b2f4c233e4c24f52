#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// One row of a folder listing: "Folder%d" or "File%d" with the name and "FileSize%d" with the size and
// modified text, plus the per-storage identifiers ("objectId", "ObjectID", "downloadUrl", "fileSize",
// "webContentLink"). A listing is the rows in order.
using ItemRecord = platform::foundation::Value::Dictionary;
using ItemRecordList = std::vector<ItemRecord>;

// What a row keeps of the item as listed, for a destructive request to be bound to it: the service's
// identifier (Dropbox "id:…"; SkyDrive and Google Drive keep theirs under "objectId" / "ObjectID" too),
// the version listed (a Dropbox file's rev, a SkyDrive eTag, a Google Drive file's checksum), and for a
// device entry what it was on the disk (a dictionary of integers, see levels/ListedRow.h).
inline constexpr const char* kListedIdKey = "listedId";
inline constexpr const char* kListedRevisionKey = "listedRevision";
inline constexpr const char* kListedDeviceKey = "listedDevice";
// Nanoseconds since the epoch: when the listing was taken (see ListedItem::listedAt), which every
// listing, and every row appended for an item made, gives its rows.
inline constexpr const char* kListedAtKey = "listedAt";

// The row keys with their position formatted in, as every listing writes them.
inline std::string folderKey(int row) { return "Folder" + std::to_string(row); }
inline std::string fileKey(int row) { return "File" + std::to_string(row); }
inline std::string fileSizeKey(int row) { return "FileSize" + std::to_string(row); }
