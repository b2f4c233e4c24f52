/*
 * Ties the delete to the rev recorded with the path.
 */
#include "services/UploadedDropboxFile.h"

void UploadedDropboxFile::deleteAsUploaded(platform::clouds::dropbox::DBRestClient& client) const {
    client.deletePath(m_path, m_rev);
}
