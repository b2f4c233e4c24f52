#pragma once

#include <string>
#include <vector>

// What the transfer destination screen hears from a Google Drive folder or file download: exactly
// once per job. `notDownloaded` holds the Google Drive identifiers of every item that did not arrive
// (skipped or failed files, and each chosen folder that lost any of them), so that a move deletes
// only the sources whose copies are on the device.
class gDriveDownLoadOperation {
public:
    virtual ~gDriveDownLoadOperation() = default;
    virtual void gDriveDownloadOperationComplete(bool /*succeeded*/, const std::vector<std::string>& /*notDownloaded*/) {}
};
