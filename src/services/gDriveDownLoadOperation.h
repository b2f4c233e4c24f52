#pragma once

#include <string>
#include <vector>

// What the transfer destination screen hears from a Google Drive folder or file download: exactly
// once per job. `succeeded` is NO when the job failed or an item could not be placed on the device; a
// device file kept in place of a Drive file of the same name is no failure. `notDownloaded` holds the
// Google Drive identifiers of every item whose copy is not on the device (kept device files included,
// and each chosen folder that lost any of them), so that a move deletes only sources that were copied.
class gDriveDownLoadOperation {
public:
    virtual ~gDriveDownLoadOperation() = default;
    virtual void gDriveDownloadOperationComplete(bool /*succeeded*/, const std::vector<std::string>& /*notDownloaded*/) {}
};
