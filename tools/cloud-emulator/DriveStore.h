#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cloud-emulator/IndexLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

inline constexpr const char* kDriveFolderType = "application/vnd.google-apps.folder";
inline constexpr const char* kDriveNativePrefix = "application/vnd.google-apps.";

// One grant of access to an item (permissions.create), beside the owner's own.
struct DrivePermission {
    std::string id;
    std::string type;          // user, group, domain, anyone
    std::string role;          // writer, commenter, reader, ...
    std::string emailAddress;  // user and group
    std::string domain;        // domain
    bool allowFileDiscovery = false;
};

struct DriveItem {
    std::string id;
    std::string name;
    std::string mimeType;
    std::vector<std::string> parents;
    bool trashed = false;
    bool explicitlyTrashed = false;
    std::string createdTime;
    std::string modifiedTime;
    // Present for blobs only: folders and native documents have no content to count.
    std::optional<std::uint64_t> size;
    // The MD5 of the content, lowercase hex; blobs only.
    std::string md5Checksum;
    std::vector<DrivePermission> permissions;

    bool isFolder() const { return mimeType == kDriveFolderType; }
    // Folders and native documents (Docs, Sheets, ...) have no bytes that alt=media could send.
    bool hasContent() const { return mimeType.rfind(kDriveNativePrefix, 0) != 0; }
};

// The items of one emulated Drive: metadata in index.json, each blob's bytes in blobs/<id>. Blobs are
// stored by id, never by name, so a name from a client cannot reach outside the service root. Each
// save appends the items changed since the last one to index.log as one line (see IndexLog), so the
// Drive survives a restart and a kill leaves it as it was before or after a request, never between:
// a change's new bytes wait in incoming/ under a name of their own and the bytes it deletes stay until its line is written,
// and a start after a kill between the two moves in or deletes those of the last line.
class DriveStore {
public:
    using Now = std::function<platform::foundation::WallTime()>;

    explicit DriveStore(std::filesystem::path root);

    platform::foundation::Status load();
    void setNow(Now now) { m_now = std::move(now); }

    const std::string& rootId() const { return m_rootId; }
    // "root" is accepted wherever an id is.
    std::string resolve(const std::string& id) const { return id == "root" ? m_rootId : id; }
    const DriveItem* find(const std::string& id) const;
    // The item, to be changed before the next save(), which records it.
    DriveItem* findMutable(const std::string& id);
    // Every item but the root, oldest first: the order a listing shows without orderBy.
    std::vector<const DriveItem*> allItems() const;
    bool isDescendant(const std::string& id, const std::string& ancestorId) const;

    std::filesystem::path blobPath(const std::string& id) const { return m_root / "blobs" / id; }
    std::filesystem::path scratchPath(const std::string& name) const { return m_root / "uploads" / name; }

    // The mutations below change memory only; save() records them once the request is done.
    // Adds an item; when `content` is given that file is moved in as its bytes.
    platform::foundation::Result<DriveItem> create(DriveItem item, const std::optional<std::filesystem::path>& content);
    // Moves `content` in as the item's new bytes.
    platform::foundation::Status replaceContent(DriveItem& item, const std::filesystem::path& content);
    platform::foundation::Result<DriveItem> copy(const DriveItem& source, std::string name, std::vector<std::string> parents);
    void setTrashed(const std::string& id, bool trashed);
    // Removes the item and every item below it.
    void remove(const std::string& id);
    void touch(DriveItem& item);
    platform::foundation::Status save();

    std::string newId();
    platform::foundation::WallTime now() const { return m_now(); }
    std::string nowText() const;

private:
    std::vector<std::string> childrenOf(const std::string& id) const;
    // Takes in an item read from the index or the log, in the order the items were made.
    void adopt(DriveItem item);
    void replay(const std::string& line);
    // A fresh name in incoming/ for the item's new bytes, which the next save moves in.
    std::filesystem::path stage(const std::string& id);
    // Where the item's bytes are now: waiting for the next save, or in place.
    std::filesystem::path bytesOf(const std::string& id) const;
    // Once the log holds a change: its new bytes are moved in and those of the items it dropped deleted.
    void moveBytes();
    platform::foundation::Status writeIndex();
    // Marks the item (present or removed) for the next save.
    void changed(const std::string& id) { m_changed.push_back(id); }

    std::filesystem::path m_root;
    std::string m_rootId;
    std::map<std::string, DriveItem> m_items;
    std::vector<std::string> m_order;
    IndexLog m_log;
    // In the order of the changes, so that the log makes new items in the order they were made.
    std::vector<std::string> m_changed;
    // The items whose new bytes wait in incoming/ (by id, their names there), and the dropped items
    // whose bytes go, at the next save; while the log is read, those of its last line.
    std::map<std::string, std::string> m_staged;
    std::vector<std::string> m_doomed;
    Now m_now;
    std::mt19937_64 m_random;
};

std::string formatRfc3339(platform::foundation::WallTime t);

}  // namespace cloud_emulator
