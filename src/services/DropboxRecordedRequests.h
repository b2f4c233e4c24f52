#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/clouds/dropbox/DBRestClient.h"

// The one way the code below StorageRequests' layer (the two-way folder sync, the folder upload) deletes
// or uploads over anything on Dropbox: that layer's form of the removal gate. Each request takes the
// record of what it acts on and leaves anything else where it is:
//   - a file by the revision recorded (the sync's plan's listing or a folder aside's record, or the
//     answer to the program's own upload): a version saved since stays, and the request fails as a
//     conflict, on which the caller decides anew;
//   - a folder by its id (as the move aside answered, or the read found it), once the caller compared
//     what it holds with its record: never another folder that took its path since.
// A new file goes up only to a free name: a clash is refused, never stored over or beside.
namespace dropbox_recorded {

// A Dropbox file as recorded. None without a revision: a request by its path alone would act
// on whatever stands there.
class RecordedFile {
public:
    static std::optional<RecordedFile> of(std::string path, std::string rev);
    const std::string& path() const { return m_path; }
    const std::string& rev() const { return m_rev; }

private:
    RecordedFile(std::string path, std::string rev) : m_path(std::move(path)), m_rev(std::move(rev)) {}
    std::string m_path;
    std::string m_rev;
};

// A Dropbox folder the sync read and found holding only what its record says, by its id ("id:…"). An id
// that is not one (none was answered) is refused by the client as a failed delete.
struct ReadFolder {
    explicit ReadFolder(std::string id) : id(std::move(id)) {}
    std::string id;
};

// Answered as the client's deletePath.
void deleteFile(platform::clouds::dropbox::DBRestClient& client, const RecordedFile& file);
void deleteFolder(platform::clouds::dropbox::DBRestClient& client, const ReadFolder& folder);
// The device file at `from` as the next version of the one recorded; answered as the client's uploadFile.
void uploadOver(platform::clouds::dropbox::DBRestClient& client, const RecordedFile& file, const std::string& from);
// The device file at `from` as a new Dropbox file at `path`, refused when the name is taken.
void uploadNew(platform::clouds::dropbox::DBRestClient& client, const std::string& path, const std::string& from);

}  // namespace dropbox_recorded
