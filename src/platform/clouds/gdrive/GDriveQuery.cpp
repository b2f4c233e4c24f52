#include "platform/clouds/gdrive/GDriveQuery.h"

namespace platform::clouds::gdrive {

GDriveUploadParameters GDriveUploadParameters::uploadParametersWithData(std::string data, std::string mimeType) {
    return {std::move(data), {}, std::move(mimeType)};
}

GDriveUploadParameters GDriveUploadParameters::uploadParametersWithFileURL(std::filesystem::path file,
                                                                           std::string mimeType) {
    return {{}, std::move(file), std::move(mimeType)};
}

GDriveQuery GDriveQuery::queryForFilesList() { return GDriveQuery(GDriveQueryKind::FilesList); }

GDriveQuery GDriveQuery::queryForFilesInsertWithObject(GDriveFile object,
                                                       std::optional<GDriveUploadParameters> uploadParameters) {
    GDriveQuery query(GDriveQueryKind::FilesInsert);
    query.m_object = std::move(object);
    query.m_uploadParameters = std::move(uploadParameters);
    return query;
}

GDriveQuery GDriveQuery::queryForFilesPatchWithObject(GDriveFile object, std::string fileId) {
    GDriveQuery query(GDriveQueryKind::FilesPatch);
    query.m_object = std::move(object);
    query.m_fileId = std::move(fileId);
    return query;
}

GDriveQuery GDriveQuery::queryForFilesDeleteWithFileId(std::string fileId) {
    GDriveQuery query(GDriveQueryKind::FilesDelete);
    query.m_fileId = std::move(fileId);
    return query;
}

GDriveQuery GDriveQuery::queryForFilesUpdateWithObject(GDriveFile object, std::string fileId) {
    GDriveQuery query(GDriveQueryKind::FilesUpdate);
    query.m_object = std::move(object);
    query.m_fileId = std::move(fileId);
    return query;
}

GDriveQuery GDriveQuery::queryForFilesCopyWithObject(GDriveFile object, std::string fileId) {
    GDriveQuery query(GDriveQueryKind::FilesCopy);
    query.m_object = std::move(object);
    query.m_fileId = std::move(fileId);
    return query;
}

GDriveQuery GDriveQuery::queryForChildrenInsertWithObject(GDriveChildReference child, std::string folderId) {
    GDriveQuery query(GDriveQueryKind::ChildrenInsert);
    query.m_childIdentifier = std::move(child.identifier);
    query.m_fileId = std::move(folderId);
    return query;
}

}  // namespace platform::clouds::gdrive
