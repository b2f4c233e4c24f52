#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/gdrive/GDriveFile.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::gdrive {

// The content of an upload: bytes in memory, or a file on disk for anything large (sent in chunks
// through a resumable session, never read whole).
struct GDriveUploadParameters {
    std::string data;
    std::filesystem::path fileURL;
    std::string MIMEType;
    // How much of the content has gone out so far, of how much, as its requests send it.
    std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
    // Told as the request carrying the content's last bytes begins: until then the service cannot
    // make the file, however the upload ends.
    std::function<void()> lastBytesGoing;

    static GDriveUploadParameters uploadParametersWithData(std::string data, std::string mimeType);
    static GDriveUploadParameters uploadParametersWithFileURL(std::filesystem::path file, std::string mimeType);
};

// Content in memory up to this size goes in one multipart request; larger content and files go
// through a resumable session.
inline constexpr std::size_t kGDriveMultipartLimit = 5 * 1024 * 1024;

enum class GDriveQueryKind {
    FilesList,       // every item matching q, over all pages
    FilesInsert,     // a new item, with or without content
    FilesPatch,      // a new title
    FilesDelete,     // permanent, not to the trash
    FilesUpdate,     // parents = [target]: the item leaves every other folder
    FilesCopy,       // a real copy of a file into the object's parent
    FilesUpdateContent,  // new content for an existing file, which keeps its identifier, name and folder
    FilesGet,        // one item's record as it is now
};

// One request of the Drive client, built by the queryFor... functions and filled with its setters.
class GDriveQuery {
public:
    static GDriveQuery queryForFilesList();
    static GDriveQuery queryForFilesInsertWithObject(GDriveFile object,
                                                     std::optional<GDriveUploadParameters> uploadParameters = {});
    static GDriveQuery queryForFilesPatchWithObject(GDriveFile object, std::string fileId);
    static GDriveQuery queryForFilesDeleteWithFileId(std::string fileId);
    // Puts the item (a folder with what it holds) in the trash, from where the person can take it back.
    static GDriveQuery queryForFilesTrashWithFileId(std::string fileId);
    static GDriveQuery queryForFilesGetWithFileId(std::string fileId);
    static GDriveQuery queryForFilesUpdateWithObject(GDriveFile object, std::string fileId);
    static GDriveQuery queryForFilesCopyWithObject(GDriveFile object, std::string fileId);
    // The file's content is replaced only when the whole upload has arrived; until then it keeps the old.
    static GDriveQuery queryForFilesUpdateContentWithFileId(std::string fileId, GDriveUploadParameters uploadParameters);

    GDriveQueryKind kind() const { return m_kind; }
    const std::string& q() const { return m_q; }
    void setQ(std::string q) { m_q = std::move(q); }
    // Items per page of a listing; the answer still holds every page.
    int pageSize() const { return m_pageSize; }
    void setPageSize(int pageSize) { m_pageSize = pageSize; }
    // The item acted on.
    const std::string& fileId() const { return m_fileId; }
    const GDriveFile& object() const { return m_object; }
    const std::optional<GDriveUploadParameters>& uploadParameters() const { return m_uploadParameters; }
    // Told of a pause of any of the query's requests that the person should be shown
    // (net::HttpCallbacks::waiting).
    using Waiting = std::function<void(const net::RetryWait&)>;
    const Waiting& waiting() const { return m_waiting; }
    void setWaiting(Waiting waiting) { m_waiting = std::move(waiting); }

private:
    explicit GDriveQuery(GDriveQueryKind kind, GDriveFile object = {}, std::string fileId = {})
        : m_kind(kind), m_fileId(std::move(fileId)), m_object(std::move(object)) {}

    GDriveQueryKind m_kind;
    std::string m_q;
    int m_pageSize = 1000;
    std::string m_fileId;
    GDriveFile m_object;
    std::optional<GDriveUploadParameters> m_uploadParameters;
    Waiting m_waiting;
};

// What executeQuery answers.
struct GDriveQueryResult {
    std::vector<GDriveFile> items;  // FilesList: every item of every page, in the service's order
    GDriveFile file;                // the new or changed item; empty for FilesList and FilesDelete
    // FilesList: the service's time as it answered the first page (its Date header), when it told it.
    std::optional<foundation::WallTime> answeredAt;
};

}  // namespace platform::clouds::gdrive
