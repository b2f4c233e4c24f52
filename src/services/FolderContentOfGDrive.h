#pragma once

#include <memory>
#include <string>
#include <vector>

#include "state/ItemRecord.h"
#include "platform/clouds/gdrive/GDriveFile.h"
#include "services/googleDriveFolderContent.h"

// Lists the children of one Google Drive folder as item records. A pending request keeps the worker,
// and the worker its delegate, alive until the one answer of that request, so callers may let go at
// once; a worker may serve several requests one after another.
class FolderContentOfGDrive : public std::enable_shared_from_this<FolderContentOfGDrive> {
public:
    static std::shared_ptr<FolderContentOfGDrive> create() {
        return std::shared_ptr<FolderContentOfGDrive>(new FolderContentOfGDrive);
    }

    const std::shared_ptr<googleDriveFolderContent>& gDriveDelegate() const { return m_gDriveDelegate; }
    void setGDriveDelegate(std::shared_ptr<googleDriveFolderContent> delegate) { m_gDriveDelegate = std::move(delegate); }

    // "root" for the top folder. Every request is answered exactly once, a failure included; only the
    // failure alert is shown at most once between two requests of the whole process.
    void getFolderContentWithFolderID(const std::string& folderId);

    // The rows of a listing answer: trashed items take no row and no number; files carry their size
    // and modified text, "ObjectID", "fileSize" (bytes) and, when the service gives them,
    // "downloadUrl" and "webContentLink"; folders carry "ObjectID" only.
    static ItemRecordList recordsFromItems(const std::vector<platform::clouds::gdrive::GDriveFile>& items);

private:
    FolderContentOfGDrive() = default;

    std::shared_ptr<googleDriveFolderContent> m_gDriveDelegate;
};
