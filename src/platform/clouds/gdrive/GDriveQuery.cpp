/*
 * Builds the queries and upload contents that a GDriveQueryRun later carries out. Each queryFor...
 * function fixes the kind and fills in what that kind needs, while the other members keep their
 * defaults; listing options such as q and the page size are set on the query afterwards. Nothing
 * is sent or checked here, so the caller must supply a fileId that names an item.
 */
#include "platform/clouds/gdrive/GDriveQuery.h"

namespace platform::clouds::gdrive {

// The braces follow the struct's member order: data, fileURL, MIMEType, progress. The fileURL must
// stay empty, because the run takes a non-empty one as content on disk.
GDriveUploadParameters GDriveUploadParameters::uploadParametersWithData(std::string data, std::string mimeType) {
    return {std::move(data), {}, std::move(mimeType), {}};
}

GDriveUploadParameters GDriveUploadParameters::uploadParametersWithFileURL(std::filesystem::path file,
                                                                           std::string mimeType) {
    return {{}, std::move(file), std::move(mimeType), {}};
}

GDriveQuery GDriveQuery::queryForFilesList() { return GDriveQuery(GDriveQueryKind::FilesList); }

GDriveQuery GDriveQuery::queryForFilesInsertWithObject(GDriveFile object,
                                                       std::optional<GDriveUploadParameters> uploadParameters) {
    GDriveQuery query(GDriveQueryKind::FilesInsert, std::move(object));
    query.m_uploadParameters = std::move(uploadParameters);
    return query;
}

GDriveQuery GDriveQuery::queryForFilesPatchWithObject(GDriveFile object, std::string fileId) {
    return GDriveQuery(GDriveQueryKind::FilesPatch, std::move(object), std::move(fileId));
}

// Trashing is a patch whose object carries only the flag. Its title stays empty, so the run sends
// just "trashed": true and the item keeps its name.
GDriveQuery GDriveQuery::queryForFilesTrashWithFileId(std::string fileId) {
    GDriveFile trashed;
    trashed.explicitlyTrashed = true;
    return GDriveQuery(GDriveQueryKind::FilesPatch, std::move(trashed), std::move(fileId));
}

GDriveQuery GDriveQuery::queryForFilesDeleteWithFileId(std::string fileId) {
    return GDriveQuery(GDriveQueryKind::FilesDelete, {}, std::move(fileId));
}

GDriveQuery GDriveQuery::queryForFilesGetWithFileId(std::string fileId) {
    return GDriveQuery(GDriveQueryKind::FilesGet, {}, std::move(fileId));
}

GDriveQuery GDriveQuery::queryForFilesUpdateWithObject(GDriveFile object, std::string fileId) {
    return GDriveQuery(GDriveQueryKind::FilesUpdate, std::move(object), std::move(fileId));
}

GDriveQuery GDriveQuery::queryForFilesCopyWithObject(GDriveFile object, std::string fileId) {
    return GDriveQuery(GDriveQueryKind::FilesCopy, std::move(object), std::move(fileId));
}

// The run starts this kind through insert(), as it does a new file, and these parameters decide
// there how the content travels.
GDriveQuery GDriveQuery::queryForFilesUpdateContentWithFileId(std::string fileId, GDriveUploadParameters uploadParameters) {
    GDriveQuery query(GDriveQueryKind::FilesUpdateContent, {}, std::move(fileId));
    query.m_uploadParameters = std::move(uploadParameters);
    return query;
}

}  // namespace platform::clouds::gdrive
