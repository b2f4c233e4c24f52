/*
 * Prepares Drive uploads: one check that a local file can be opened, and two builders that set
 * title, type and parent and return an insert query for the caller to send.
 */
#include "services/DriveRequests.h"

#include <fstream>

#include "platform/foundation/FileManager.h"
#include "services/MimeTypes.h"

namespace gdrive = platform::clouds::gdrive;

bool isReadableFile(const std::filesystem::path& path) {
    const auto attributes = platform::foundation::FileManager::attributesOfItem(path);
    // The type is tested before opening, because on some systems a stream opens on a directory
    // without an error.
    if (!attributes.ok() || attributes.value().type != platform::foundation::FileType::Regular) return false;
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

gdrive::GDriveQuery newFolderQuery(const std::string& title, const std::string& parentId) {
    gdrive::GDriveFile folder;
    folder.setTitle(title);
    folder.setMimeType(gdrive::kGDriveFolderMimeType);
    if (!parentId.empty() && parentId != "0") folder.setParents({{parentId}});
    return gdrive::GDriveQuery::queryForFilesInsertWithObject(folder);
}

gdrive::GDriveQuery fileUploadQuery(const std::filesystem::path& localPath, const std::string& title,
                                    const std::string& folderId) {
    // The type follows the title, not the local file's name, and the same value goes into the
    // metadata and the upload parameters so that the two agree.
    const std::string type = mimeTypeForFileName(title);
    gdrive::GDriveFile item;
    item.setTitle(title);
    item.setMimeType(type);
    item.setParents({{folderId}});
    return gdrive::GDriveQuery::queryForFilesInsertWithObject(
        item, gdrive::GDriveUploadParameters::uploadParametersWithFileURL(localPath, type));
}
