#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// One row of a folder listing: "Folder%d" or "File%d" with the name and "FileSize%d" with the size and
// modified text, plus the per-storage identifiers ("objectId", "ObjectID", "downloadUrl", "fileSize",
// "webContentLink"). A listing is the rows in order.
using ItemRecord = platform::foundation::Value::Dictionary;
using ItemRecordList = std::vector<ItemRecord>;

// The row keys with their position formatted in, as every listing writes them.
inline std::string folderKey(int row) { return "Folder" + std::to_string(row); }
inline std::string fileKey(int row) { return "File" + std::to_string(row); }
inline std::string fileSizeKey(int row) { return "FileSize" + std::to_string(row); }
