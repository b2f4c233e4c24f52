/*
 * Turns records of Dropbox items into client requests tied to a revision, a folder id or a free
 * name.
 */
#include "services/DropboxRecordedRequests.h"

#include "platform/foundation/PathString.h"
#include "services/SyncPaths.h"

using platform::clouds::dropbox::DBRestClient;
using platform::foundation::PathString;

namespace dropbox_recorded {

std::optional<RecordedFile> RecordedFile::of(std::string path, std::string rev) {
    // The constructor is private, so callers get a record only through this check and must handle
    // the empty answer.
    if (rev.empty()) return std::nullopt;
    return RecordedFile(std::move(path), std::move(rev));
}

void deleteFile(DBRestClient& client, const RecordedFile& file) { client.deletePath(file.path(), file.rev()); }

void deleteFolder(DBRestClient& client, const ReadFolder& folder) { client.deleteItemWithId(folder.id); }

void uploadOver(DBRestClient& client, const RecordedFile& file, const std::string& from) {
    // The client takes name and parent folder apart; the recorded revision goes along to mark
    // which version may be replaced.
    client.uploadFile(PathString::lastPathComponent(file.path()), sync_paths::parentOf(file.path()), file.rev(), from,
                      DBRestClient::OnClash::Refuse);
}

void uploadNew(DBRestClient& client, const std::string& path, const std::string& from) {
    // With no revision to name, Refuse alone keeps a taken name untouched.
    client.uploadFile(PathString::lastPathComponent(path), sync_paths::parentOf(path), std::nullopt, from, DBRestClient::OnClash::Refuse);
}

}  // namespace dropbox_recorded
