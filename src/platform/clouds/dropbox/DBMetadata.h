#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform::clouds::dropbox {

// One file or folder as the screens read it. A listed folder carries its children in the service's order.
class DBMetadata {
public:
    // An entry of a listing that cannot be a row here (a name unusable on this device, a size no file
    // has, no path to place it by): it is there on Dropbox all the same.
    struct LeftOutEntry {
        // As listed: its display path, else its lower-cased one, else, in a folder's listing of its own
        // children, its name in that folder; empty when it gave none of these.
        std::string path;
        bool isDirectory = false;
        std::string why;
    };

    const std::string& path() const { return m_path; }
    void setPath(std::string path) { m_path = std::move(path); }
    // The service's lower-cased form of the path, by which it matches names; empty when not reported.
    const std::string& pathLower() const { return m_pathLower; }
    void setPathLower(std::string path) { m_pathLower = std::move(path); }
    // The service's id of the item: it stays with the item through renames and moves, and an item
    // made again under the same name has another. Empty when not reported.
    const std::string& id() const { return m_id; }
    void setId(std::string id) { m_id = std::move(id); }
    // The last component of the path.
    std::string filename() const;
    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool isDirectory) { m_isDirectory = isDirectory; }
    const std::vector<DBMetadata>& contents() const { return m_contents; }
    void setContents(std::vector<DBMetadata> contents) { m_contents = std::move(contents); }
    // A listed folder's entries that are missing from its contents because they could not be read.
    const std::vector<LeftOutEntry>& leftOut() const { return m_leftOut; }
    void setLeftOut(std::vector<LeftOutEntry> entries) { m_leftOut = std::move(entries); }
    // When the service last stored a new version; the epoch for folders, which have none.
    foundation::WallTime lastModifiedDate() const { return m_lastModifiedDate; }
    void setLastModifiedDate(foundation::WallTime date) { m_lastModifiedDate = date; }
    // Of a listed folder, or one just made: the service's own time when it answered (its Date header), to
    // which the times it gives its files compare; none when the answer carried none.
    const std::optional<foundation::WallTime>& listedAt() const { return m_listedAt; }
    void setListedAt(std::optional<foundation::WallTime> when) { m_listedAt = when; }
    // Changes with every new content of a file; empty for folders.
    const std::string& rev() const { return m_rev; }
    void setRev(std::string rev) { m_rev = std::move(rev); }
    // The service's hash of a file's content (see ContentDigest); empty for folders.
    const std::string& contentHash() const { return m_contentHash; }
    void setContentHash(std::string hash) { m_contentHash = std::move(hash); }
    std::int64_t totalBytes() const { return m_totalBytes; }
    void setTotalBytes(std::int64_t bytes) { m_totalBytes = bytes; }
    // "512 bytes", "1.5 KB", "20.0 MB", "1.2 GB".
    std::string humanReadableSize() const;

private:
    std::string m_path;
    std::string m_pathLower;
    std::string m_id;
    bool m_isDirectory = false;
    std::vector<DBMetadata> m_contents;
    std::vector<LeftOutEntry> m_leftOut;
    foundation::WallTime m_lastModifiedDate{};
    std::optional<foundation::WallTime> m_listedAt;
    std::string m_rev;
    std::string m_contentHash;
    std::int64_t m_totalBytes = 0;
};

}  // namespace platform::clouds::dropbox
