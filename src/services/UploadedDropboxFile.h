#pragma once

#include <string>

#include "platform/clouds/dropbox/DBMetadata.h"
#include "platform/clouds/dropbox/DBRestClient.h"

// A file this program uploaded to Dropbox, as the service answered the upload: its path and the rev
// that upload made. Made only from that answer, so its removal can name no file the program did not
// write, nor a later version of one that it did.
class UploadedDropboxFile {
public:
    static UploadedDropboxFile answeredWith(const platform::clouds::dropbox::DBMetadata& uploaded) {
        return UploadedDropboxFile(uploaded.path(), uploaded.rev());
    }

    const std::string& path() const { return m_path; }

    // Deletes the file only in the version uploaded: Dropbox refuses the delete (and keeps the file)
    // once another version stands at the path, someone else's save or upload. Answered through the
    // client's delegate as deletePath is.
    void deleteAsUploaded(platform::clouds::dropbox::DBRestClient& client) const;

private:
    UploadedDropboxFile(std::string path, std::string rev) : m_path(std::move(path)), m_rev(std::move(rev)) {}

    std::string m_path;
    std::string m_rev;
};
