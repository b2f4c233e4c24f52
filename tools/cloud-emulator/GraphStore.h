#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud-emulator/IndexLog.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

struct GraphItem {
    std::string id;
    std::uint64_t sequence = 0;  // names the content file on disk
    std::string name;
    std::string parentId;        // empty for the root
    bool isFolder = false;
    bool isAlbum = false;        // a folder carrying the "bundle" facet with an album
    std::uint64_t size = 0;      // files only; a folder's size is the total of its contents
    std::int64_t createdMs = 0;  // milliseconds since the epoch
    std::int64_t modifiedMs = 0;
    std::uint64_t version = 1;   // grows with every change; feeds eTag
    // Grows with a change of the content only (a file's bytes; for a folder, anything below it), not
    // with a rename or a move of the item itself, as the service's cTag does; feeds cTag.
    std::uint64_t contentVersion = 1;
    // Set on an entry that stands for an item of another drive shared with this drive's owner.
    std::string remoteDriveId;
    std::string remoteId;
    std::string quickXorHash;    // files only, computed when the content is stored
};

// The items of one emulated OneDrive: metadata in "index.json" and each file's bytes in
// "content/<sequence>" below the service root. Bytes are stored by number, never by the item's
// name, so no name can reach outside the root. Every change is appended at once to "index.log" as
// one line holding the items it touched (see IndexLog), so the drive survives a restart and a kill
// leaves it as it was before or after the change, never between: new content takes a new number and
// the bytes a change replaces or deletes go only once its line is written; bytes no item names are
// removed when the store is opened. Not thread-safe: its owner
// serialises access.
class GraphStore {
public:
    // Item ids are `idPrefix` followed by a number, so ids of two drives never meet.
    explicit GraphStore(std::filesystem::path root, std::string idPrefix = "0A1B2C3D4E5F6071!");

    const std::string& rootId() const { return m_rootId; }
    const GraphItem* find(const std::string& id) const;
    // Sorted by name without regard to case, as the service's web view lists them.
    std::vector<const GraphItem*> children(const std::string& folderId) const;
    const GraphItem* childNamed(const std::string& folderId, const std::string& name) const;
    // The first free name of the "name 1.ext" series when `name` is taken in the folder.
    std::string freeName(const std::string& folderId, const std::string& name, bool isFolder) const;
    std::uint64_t totalSize(const GraphItem& item) const;
    std::size_t childCount(const std::string& folderId) const;
    bool isInside(const std::string& id, const std::string& ancestorId) const;
    std::filesystem::path contentPath(const GraphItem& item) const;
    // A scratch file in the store's own folder, so that moving it into place is a rename. Those left
    // by an earlier process are removed when the store is opened.
    std::filesystem::path scratchPath(const std::string& tag) const;

    platform::foundation::Result<std::string> createFolder(const std::string& parentId, const std::string& name,
                                                           std::int64_t nowMs);
    // Moves `bytesFile` in as the item's content: a new file, or new content for `replaceId`.
    platform::foundation::Result<std::string> storeFile(const std::string& parentId, const std::string& name,
                                                        const std::filesystem::path& bytesFile, std::int64_t nowMs,
                                                        const std::optional<std::string>& replaceId = std::nullopt);
    platform::foundation::Status update(const std::string& id, const std::string& newParentId,
                                        const std::string& newName, std::int64_t nowMs);
    platform::foundation::Result<std::string> copy(const std::string& id, const std::string& destinationId,
                                                   const std::string& name, std::int64_t nowMs);
    // An entry in `parentId` standing for item `remoteId` of drive `remoteDriveId`.
    platform::foundation::Result<std::string> addRemoteItem(const std::string& parentId, const std::string& name,
                                                            const std::string& remoteDriveId,
                                                            const std::string& remoteId, std::int64_t nowMs);
    platform::foundation::Status remove(const std::string& id);
    platform::foundation::Status setAlbum(const std::string& id, bool isAlbum);

    // Access and refresh tokens the service has issued; kept with the index so a restart keeps sign-ins.
    std::vector<std::string>& accessTokens() { return m_accessTokens; }
    std::vector<std::string>& refreshTokens() { return m_refreshTokens; }
    // The scopes each issued token (access or refresh) was granted, space-separated.
    std::map<std::string, std::string>& tokenScopes() { return m_tokenScopes; }
    // Records the items changed since the last save and the tokens, when they changed.
    platform::foundation::Status save();

private:
    struct Tokens {
        std::vector<std::string> access;
        std::vector<std::string> refresh;
        std::map<std::string, std::string> scopes;
    };

    void load();
    void replay(const std::string& line);
    platform::foundation::Status writeIndex();
    Tokens tokens() const { return {m_accessTokens, m_refreshTokens, m_tokenScopes}; }
    bool tokensChanged() const {
        return m_accessTokens != m_savedTokens.access || m_refreshTokens != m_savedTokens.refresh ||
               m_tokenScopes != m_savedTokens.scopes;
    }
    GraphItem& newItem(const std::string& parentId, const std::string& name, bool isFolder, std::int64_t nowMs);
    // A new version for `id` and every folder above it; a new content version for the folders above
    // it, whose content changed with it, and for `id` itself when `ownContentChanged`.
    void touchAncestors(const std::string& id, std::int64_t nowMs, bool ownContentChanged);
    // Makes a copy of `source` and of all below it, its ids in `made` (the copy's own first), in
    // memory only.
    platform::foundation::Status copyTree(const GraphItem& source, const std::string& destinationId,
                                          const std::string& name, std::int64_t nowMs, std::vector<std::string>& made);
    // Marks the item (present or removed) for the next save.
    void changed(const std::string& id) { m_changed.insert(id); }

    std::filesystem::path m_root;
    std::string m_idPrefix;
    std::map<std::string, GraphItem> m_items;
    std::string m_rootId;
    std::uint64_t m_nextSequence = 101;
    std::vector<std::string> m_accessTokens;
    std::vector<std::string> m_refreshTokens;
    std::map<std::string, std::string> m_tokenScopes;
    IndexLog m_log;
    std::set<std::string> m_changed;
    // The tokens as the index and the log hold them.
    Tokens m_savedTokens;
};

}  // namespace cloud_emulator
