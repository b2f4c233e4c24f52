/*
 * Keeps a drive's tree in memory as a map from id to item, where each item names its parent, and
 * mirrors it on disk. A change checks its arguments first, then alters the map and marks the
 * touched ids, and save() turns the marked ids into one log line. When the log has outgrown the
 * number of items, writeIndex() folds everything into a fresh index and clears it. Opening runs
 * the other way: load() reads the index, replays the log over it, and only then are stray content
 * files cleared. File bytes sit apart from the metadata, under the item's current sequence number.
 */
#include "cloud-emulator/GraphStore.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "cloud-emulator/GraphNames.h"
#include "platform/foundation/Json.h"
#include "platform/net/QuickXorHash.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;

namespace {

constexpr const char* kDomain = "GraphStore";
constexpr const char* kGraphIndexFile = "index.json";
constexpr const char* kGraphLogFile = "index.log";
constexpr std::size_t kHashBuffer = 1 << 20;

Error storeError(int httpStatus, std::string message) { return Error{kDomain, httpStatus, std::move(message)}; }

// Hashes the file in chunks, so a large file never has to fit in memory. A file that cannot be
// opened gives the hash of no bytes.
std::string quickXorHashOf(const fs::path& file) {
    platform::net::QuickXorHash hash;
    std::ifstream in(file, std::ios::binary);
    // Sized to the file: zeroing a fresh 1 MiB for every small file's answer costs more than hashing it.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // The lower bound of 1 matters for an empty file: a read of zero characters succeeds without
    // reaching the end, so the loop below would never stop. A 3-byte file gets a 3-byte buffer, a
    // 5 MiB file the full 1 MiB.
    std::string buffer(ec ? kHashBuffer : static_cast<std::size_t>(std::clamp<std::uintmax_t>(size, 1, kHashBuffer)), '\0');
    // The last short read fails but still leaves its bytes in gcount(), hence the second test. For
    // 2.5 MiB the chunks are 1, 1 and 0.5 MiB; the next read on the failed stream yields 0 and
    // ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        hash.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    return hash.base64();
}

// The keys must match those itemFrom() reads, since the index and the log lines both use this
// form. A key renamed on one side alone would quietly load as its default.
nlohmann::json itemJson(const GraphItem& item) {
    return {{"id", item.id}, {"sequence", item.sequence}, {"name", item.name}, {"parentId", item.parentId},
            {"folder", item.isFolder}, {"album", item.isAlbum}, {"size", item.size}, {"created", item.createdMs},
            {"modified", item.modifiedMs}, {"version", item.version}, {"contentVersion", item.contentVersion}, {"remoteDrive", item.remoteDriveId},
            {"remoteId", item.remoteId}, {"quickXorHash", item.quickXorHash}};
}

// Absent keys fall back to the defaults here, so an entry without an id comes back with an empty
// one, and the callers skip it.
GraphItem itemFrom(const nlohmann::json& entry) {
    GraphItem item;
    item.id = entry.value("id", "");
    item.sequence = entry.value("sequence", std::uint64_t{0});
    item.name = entry.value("name", "");
    item.parentId = entry.value("parentId", "");
    item.isFolder = entry.value("folder", false);
    item.isAlbum = entry.value("album", false);
    item.size = entry.value("size", std::uint64_t{0});
    item.createdMs = entry.value("created", std::int64_t{0});
    item.modifiedMs = entry.value("modified", std::int64_t{0});
    item.version = entry.value("version", std::uint64_t{1});
    // Falls back to the version just read, so it has to come after it: an entry with version 7 and
    // no contentVersion gets 7 for both.
    item.contentVersion = entry.value("contentVersion", item.version);
    item.remoteDriveId = entry.value("remoteDrive", "");
    item.remoteId = entry.value("remoteId", "");
    item.quickXorHash = entry.value("quickXorHash", "");
    return item;
}

}  // namespace

// m_root is declared before m_log and so is initialised first, which the log's path depends on.
GraphStore::GraphStore(fs::path root, std::string idPrefix)
    : m_root(std::move(root)), m_idPrefix(std::move(idPrefix)), m_log(m_root / kGraphLogFile) {
    std::error_code ec;
    fs::create_directories(m_root / "content", ec);
    // Has to run before the clean-up below, which judges content files by the loaded items.
    load();
    // Uploads and their sessions live in memory only: a scratch file here was left by a run that
    // stopped while receiving it. Bytes no file item names were stored by a change a kill kept out
    // of the log, or replaced or deleted by one it cut off before they went. Each belongs to no one.
    // Only an index that was read tells which bytes are no one's.
    const bool indexRead = !m_rootId.empty();
    // Holds the current sequence numbers as text, the form in which content files are named. A
    // number an item had before its content was replaced is not among them.
    std::set<std::string> named;
    for (const auto& [id, item] : m_items)
        if (!item.isFolder) named.insert(std::to_string(item.sequence));
    for (const auto& entry : fs::directory_iterator(m_root / "content", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("scratch-") || (indexRead && !named.contains(name))) fs::remove(entry.path(), ec);
    }
    if (m_rootId.empty()) {
        // The root has an empty parentId, which is what ends every walk up the tree. In a new
        // store it takes number 101, the initial m_nextSequence.
        GraphItem& root = newItem("", "root", true, 0);
        m_rootId = root.id;
        // A full index is written rather than a log line, because lines do not carry rootId and
        // load() replays the log only when the index names a root.
        writeIndex();
    }
}

void GraphStore::load() {
    std::ifstream in(m_root / kGraphIndexFile);
    const nlohmann::json index = in ? platform::foundation::parseJson(in) : nlohmann::json();
    if (index.is_object()) {
        m_rootId = index.value("rootId", "");
        m_nextSequence = index.value("nextSequence", m_nextSequence);
        m_accessTokens = index.value("accessTokens", std::vector<std::string>{});
        m_refreshTokens = index.value("refreshTokens", std::vector<std::string>{});
        m_tokenScopes = index.value("tokenScopes", std::map<std::string, std::string>{});
        for (const auto& entry : index.value("items", nlohmann::json::array())) {
            GraphItem item = itemFrom(entry);
            if (!item.id.empty()) m_items[item.id] = item;
        }
    }
    // The log is only ever written after the index, which names the root.
    if (!m_rootId.empty()) m_log.replay([this](const std::string& line) { replay(line); });
    // Taken after the replay, so that tokens just read from disk do not count as changed at the
    // next save.
    m_savedTokens = tokens();
    // A root id without its item counts as no root at all: the constructor then spares the
    // numbered content files and makes a new root.
    if (!m_items.contains(m_rootId)) m_rootId.clear();
}

// Applies one line written by save(). Puts overwrite, drops ignore absent ids and the sequence
// only rises, so running the whole log again over an index that already holds it ends in the same
// state.
void GraphStore::replay(const std::string& line) {
    const nlohmann::json change = platform::foundation::parseJson(line);
    if (!change.is_object()) return;
    // Never goes back, or a number already in use could be handed out twice: with 120 from the
    // index, an older line saying 110 leaves it at 120.
    m_nextSequence = std::max(m_nextSequence, change.value("nextSequence", m_nextSequence));
    for (const auto& entry : change.value("put", nlohmann::json::array())) {
        GraphItem item = itemFrom(entry);
        if (!item.id.empty()) m_items[item.id] = item;
    }
    for (const auto& id : change.value("drop", nlohmann::json::array()))
        if (id.is_string()) m_items.erase(id.get<std::string>());
    // save() writes the three token keys together or not at all, so one of them tells for all. A
    // line without them leaves the tokens as they are.
    if (change.contains("tokenScopes")) {
        m_accessTokens = change.value("accessTokens", std::vector<std::string>{});
        m_refreshTokens = change.value("refreshTokens", std::vector<std::string>{});
        m_tokenScopes = change.value("tokenScopes", std::map<std::string, std::string>{});
    }
}

Status GraphStore::save() {
    const bool newTokens = tokensChanged();
    if (m_changed.empty() && !newTokens) return Status::success();
    nlohmann::json put = nlohmann::json::array(), drop = nlohmann::json::array();
    // The set holds each id once and the item is read as it stands now, so several touches within
    // one change make a single entry. An id no longer in the map was removed and becomes a drop.
    for (const std::string& id : m_changed) {
        if (const GraphItem* item = find(id)) {
            put.push_back(itemJson(*item));
        } else {
            drop.push_back(id);
        }
    }
    nlohmann::json change = {{"nextSequence", m_nextSequence}, {"put", std::move(put)}, {"drop", std::move(drop)}};
    if (newTokens) {
        change["accessTokens"] = m_accessTokens;
        change["refreshTokens"] = m_refreshTokens;
        change["tokenScopes"] = m_tokenScopes;
    }
    // On failure the marks and m_savedTokens stay as they were, so the next save tries the same
    // changes again along with its own. The items in memory keep the change.
    if (Status appended = m_log.append({change.dump()}); !appended)
        return storeError(500, "The drive index could not be written.");
    m_changed.clear();
    if (newTokens) m_savedTokens = tokens();
    return m_log.outgrows(m_items.size()) ? writeIndex() : Status::success();
}

// Writes the whole state beside the old index and then renames it into place, so the index's name
// never stands for a half-written file.
Status GraphStore::writeIndex() {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [id, item] : m_items) items.push_back(itemJson(item));
    const nlohmann::json index = {{"rootId", m_rootId}, {"nextSequence", m_nextSequence}, {"items", items},
                                  {"accessTokens", m_accessTokens}, {"refreshTokens", m_refreshTokens},
                                  {"tokenScopes", m_tokenScopes}};
    const fs::path temporary = m_root / (std::string(kGraphIndexFile) + ".tmp");
    {
        // The stream lives in a block of its own so that it is closed, and its buffer written out,
        // before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << index.dump();
        if (!out) return storeError(500, "The drive index could not be written.");
    }
    std::error_code ec;
    fs::rename(temporary, m_root / kGraphIndexFile, ec);
    if (ec) return storeError(500, "The drive index could not be written.");
    // The index now holds what the log held. Every change is in the log before a fold, so a kill
    // before the log goes replays changes that end with each item as the index has it.
    m_log.clear();
    // The index was built from the whole map and the current tokens, so nothing marked before this
    // point is still waiting for a save.
    m_changed.clear();
    m_savedTokens = tokens();
    return Status::success();
}

// The pointer leads into the map. Other items may be added or erased without harm to it, but it
// dies with its own item.
const GraphItem* GraphStore::find(const std::string& id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : &it->second;
}

std::vector<const GraphItem*> GraphStore::children(const std::string& folderId) const {
    std::vector<const GraphItem*> result;
    // Looks through all items, as there is no list of children to keep in step. The root is left
    // out by id because its empty parentId would match an empty folderId.
    for (const auto& [id, item] : m_items)
        if (item.parentId == folderId && id != m_rootId) result.push_back(&item);
    std::sort(result.begin(), result.end(), [](const GraphItem* a, const GraphItem* b) {
        const std::string fa = graphFoldedName(a->name), fb = graphFoldedName(b->name);
        // Names that fold alike are ordered by sequence, which keeps the order the same from call
        // to call.
        return fa != fb ? fa < fb : a->sequence < b->sequence;
    });
    return result;
}

// Both names are folded before comparing, so names differing only in what the folding removes
// count as the same. The checks for a taken name rest on this.
const GraphItem* GraphStore::childNamed(const std::string& folderId, const std::string& name) const {
    const std::string folded = graphFoldedName(name);
    for (const auto& [id, item] : m_items)
        if (item.parentId == folderId && id != m_rootId && graphFoldedName(item.name) == folded) return &item;
    return nullptr;
}

std::string GraphStore::freeName(const std::string& folderId, const std::string& name, bool isFolder) const {
    std::string candidate = name;
    // Each try numbers the original name, not the last candidate. If "a.txt" and "a 1.txt" are
    // taken, n = 2 is built from "a.txt" again.
    for (int n = 1; childNamed(folderId, candidate); ++n) candidate = graphNumberedName(name, n, isFolder);
    return candidate;
}

// Folder sizes are summed afresh at each call: files of 10 and 20 plus a subfolder holding 5 give
// 35. The recursion ends because update() refuses moves that would close a loop.
std::uint64_t GraphStore::totalSize(const GraphItem& item) const {
    if (!item.isFolder) return item.size;
    std::uint64_t total = 0;
    for (const GraphItem* child : children(item.id)) total += totalSize(*child);
    return total;
}

std::size_t GraphStore::childCount(const std::string& folderId) const { return children(folderId).size(); }

// An item counts as inside itself, which update(), copy() and remove() rely on. The walk stops
// above the root, whose empty parentId finds nothing; an unknown id gives false.
bool GraphStore::isInside(const std::string& id, const std::string& ancestorId) const {
    for (const GraphItem* item = find(id); item; item = find(item->parentId))
        if (item->id == ancestorId) return true;
    return false;
}

// Follows the item's current sequence, so a path needed after the number changes or the item is
// erased must be taken beforehand.
fs::path GraphStore::contentPath(const GraphItem& item) const {
    return m_root / "content" / std::to_string(item.sequence);
}

fs::path GraphStore::scratchPath(const std::string& tag) const { return m_root / "content" / ("scratch-" + tag); }

// Works in memory only and checks neither the parent nor the name; callers do that first and save
// afterwards. The returned reference is to the item in the map, so it can be filled in further.
GraphItem& GraphStore::newItem(const std::string& parentId, const std::string& name, bool isFolder,
                               std::int64_t nowMs) {
    GraphItem item;
    item.sequence = m_nextSequence++;
    item.id = m_idPrefix + std::to_string(item.sequence);
    item.name = name;
    item.parentId = parentId;
    item.isFolder = isFolder;
    item.createdMs = item.modifiedMs = nowMs;
    changed(item.id);
    return m_items[item.id] = item;
}

void GraphStore::touchAncestors(const std::string& id, std::int64_t nowMs, bool ownContentChanged) {
    for (auto it = m_items.find(id); it != m_items.end(); it = m_items.find(it->second.parentId)) {
        changed(it->first);
        ++it->second.version;
        // For a rename with both counters at 4, the item goes to version 5 and keeps
        // contentVersion 4, while each folder above gains one on both.
        if (it->first != id || ownContentChanged) ++it->second.contentVersion;
        // The starting item's own time is left to the caller. Folders above take the later time,
        // so an older nowMs cannot set them back.
        if (it->second.id != id) it->second.modifiedMs = std::max(it->second.modifiedMs, nowMs);
    }
}

Result<std::string> GraphStore::createFolder(const std::string& parentId, const std::string& name,
                                             std::int64_t nowMs) {
    const GraphItem* parent = find(parentId);
    if (!parent || !parent->isFolder) return storeError(404, "Item does not exist");
    if (auto problem = graphNameProblem(name, true)) return storeError(400, *problem);
    if (childNamed(parentId, name)) return storeError(409, "An item with the same name already exists under the parent");
    const std::string id = newItem(parentId, name, true, nowMs).id;
    // The new folder starts at version 1 and leaves here at version 2 with contentVersion still 1;
    // the folders above gain one on both.
    touchAncestors(id, nowMs, false);
    if (Status saved = save(); !saved) return saved.error();
    return id;
}

Result<std::string> GraphStore::storeFile(const std::string& parentId, const std::string& name,
                                          const fs::path& bytesFile, std::int64_t nowMs,
                                          const std::optional<std::string>& replaceId) {
    const GraphItem* parent = find(parentId);
    if (!parent || !parent->isFolder) return storeError(404, "Item does not exist");
    if (auto problem = graphNameProblem(name, false)) return storeError(400, *problem);
    const GraphItem* existing = childNamed(parentId, name);
    // A taken name is accepted only when it belongs to the very item to be replaced. When the name
    // is free, replaceId is not looked at and a new item is made.
    if (existing && (!replaceId || existing->id != *replaceId))
        return storeError(409, "An item with the same name already exists under the parent");
    if (existing && existing->isFolder) return storeError(409, "A folder with the same name already exists");
    GraphItem& item = existing ? m_items[existing->id] : newItem(parentId, name, false, nowMs);
    // New content goes under a number of its own: the version before stays whole until the log
    // holds the new one, so a kill in between leaves the item as it was.
    const std::optional<fs::path> replaced = existing ? std::optional(contentPath(item)) : std::nullopt;
    const std::uint64_t sequenceBefore = item.sequence;
    // The id stays while the number moves on: an item with sequence 105 and 120 next in line keeps
    // its id, gets its bytes in "content/120", and "content/105" remains until the save below.
    if (existing) item.sequence = m_nextSequence++;
    std::error_code ec;
    fs::rename(bytesFile, contentPath(item), ec);
    if (ec) {
        // A new item is taken out again. Its id stays marked, so the next save logs a drop for it,
        // which replay passes over as there is no such item.
        if (!existing) m_items.erase(item.id);
        else item.sequence = sequenceBefore;
        return storeError(500, "The content could not be stored.");
    }
    item.size = fs::file_size(contentPath(item), ec);
    item.quickXorHash = quickXorHashOf(contentPath(item));
    item.modifiedMs = nowMs;
    touchAncestors(item.id, nowMs, true);
    const std::string id = item.id;
    // Returning here leaves the replaced bytes in place, since the last version on disk may still
    // name them.
    if (Status saved = save(); !saved) return saved.error();
    if (replaced) fs::remove(*replaced, ec);
    return id;
}

Status GraphStore::update(const std::string& id, const std::string& newParentId, const std::string& newName,
                          std::int64_t nowMs) {
    auto it = m_items.find(id);
    const GraphItem* parent = find(newParentId);
    if (it == m_items.end() || id == m_rootId || !parent || !parent->isFolder)
        return storeError(404, "Item does not exist");
    if (auto problem = graphNameProblem(newName, it->second.isFolder)) return storeError(400, *problem);
    // Moving folder A into its own child B is caught as the walk from B reaches A; moving A into A
    // is caught at the first step. Either would cut the subtree off from the root.
    if (isInside(newParentId, id)) return storeError(400, "An item cannot be moved into itself.");
    const GraphItem* clash = childNamed(newParentId, newName);
    // A match with the item itself is no clash, so a name can change in case only, or stay the
    // same during a move.
    if (clash && clash->id != id)
        return storeError(409, "An item with the same name already exists under the parent");
    // Called before and after the change so that both the old and the new line of folders get new
    // versions. The item itself, and folders on both lines, go up by two: version 4 becomes 6.
    touchAncestors(id, nowMs, false);
    it->second.parentId = newParentId;
    it->second.name = newName;
    touchAncestors(id, nowMs, false);
    return save();
}

Result<std::string> GraphStore::copy(const std::string& id, const std::string& destinationId,
                                     const std::string& name, std::int64_t nowMs) {
    const GraphItem* source = find(id);
    const GraphItem* destination = find(destinationId);
    if (!source || id == m_rootId || !destination || !destination->isFolder)
        return storeError(404, "Item does not exist");
    // Without this the copy would appear among the children still to be copied, and copyTree()
    // would keep finding its own output.
    if (source->isFolder && isInside(destinationId, id)) return storeError(400, "A folder cannot be copied into itself.");
    if (childNamed(destinationId, name))
        return storeError(409, "An item with the same name already exists under the parent");
    // A folder's copy is logged whole in one line, so that a kill never leaves part of it.
    std::vector<std::string> made;
    if (Status copied = copyTree(*source, destinationId, name, nowMs, made); !copied) {
        // What was made of a copy that failed goes, so that no later change logs it.
        for (const std::string& madeId : made) {
            std::error_code ec;
            // The path is built from the item's sequence, so the file goes before the item is
            // erased. For a folder there is no such file, and the removal does nothing.
            fs::remove(contentPath(m_items[madeId]), ec);
            m_items.erase(madeId);
            m_changed.erase(madeId);
        }
        return copied.error();
    }
    // Only the top of the copy is touched: the items below it are new and already marked by
    // newItem(), and the walk up covers the destination and the folders above it.
    touchAncestors(made.front(), nowMs, false);
    if (Status saved = save(); !saved) return saved.error();
    return made.front();
}

// Copies an item and then its children, parents first, so each child has its new parent's id to
// hang on. Copies get fresh ids, numbers and times, while size and hash carry over with the bytes.
Status GraphStore::copyTree(const GraphItem& source, const std::string& destinationId, const std::string& name,
                            std::int64_t nowMs, std::vector<std::string>& made) {
    const GraphItem original = source;
    GraphItem& created = newItem(destinationId, name, original.isFolder, nowMs);
    created.isAlbum = original.isAlbum;
    created.size = original.size;
    created.quickXorHash = original.quickXorHash;
    const std::string createdId = created.id;
    // Listed before its bytes are copied, so that if the copy fails copy() undoes this item too.
    made.push_back(createdId);
    if (!original.isFolder) {
        std::error_code ec;
        fs::copy_file(contentPath(original), contentPath(created), fs::copy_options::overwrite_existing, ec);
        if (ec) return storeError(500, "The content could not be copied.");
    }
    std::vector<std::string> childIds;
    for (const GraphItem* child : children(original.id)) childIds.push_back(child->id);
    for (const std::string& childId : childIds) {
        const GraphItem child = *find(childId);
        if (Status copied = copyTree(child, createdId, child.name, nowMs, made); !copied) return copied;
    }
    return Status::success();
}

Result<std::string> GraphStore::addRemoteItem(const std::string& parentId, const std::string& name,
                                              const std::string& remoteDriveId, const std::string& remoteId,
                                              std::int64_t nowMs) {
    const GraphItem* parent = find(parentId);
    if (!parent || !parent->isFolder) return storeError(404, "Item does not exist");
    if (childNamed(parentId, name)) return storeError(409, "An item with the same name already exists under the parent");
    // The entry is a plain non-folder item with size 0 and no content file, so it adds nothing to
    // totalSize().
    GraphItem& entry = newItem(parentId, name, false, nowMs);
    entry.remoteDriveId = remoteDriveId;
    entry.remoteId = remoteId;
    const std::string id = entry.id;
    touchAncestors(id, nowMs, false);
    if (Status saved = save(); !saved) return saved.error();
    return id;
}

Status GraphStore::remove(const std::string& id) {
    const GraphItem* item = find(id);
    if (!item || id == m_rootId) return storeError(404, "Item does not exist");
    std::vector<std::string> doomed;
    // The whole subtree is gathered before anything is erased, because isInside() climbs through
    // parents that must still be in the map.
    for (const auto& [candidate, entry] : m_items)
        if (isInside(candidate, id)) doomed.push_back(candidate);
    // Runs while `item` is still in the map. Starting at the parent with its own content marked as
    // changed gives every folder above a new version and content version.
    touchAncestors(item->parentId, item->modifiedMs, true);
    std::vector<fs::path> bytes;
    for (const std::string& gone : doomed) {
        // The path is taken before the erase; afterwards the lookup would put an empty item back
        // under this id.
        if (!m_items[gone].isFolder) bytes.push_back(contentPath(m_items[gone]));
        m_items.erase(gone);
        changed(gone);
    }
    // The bytes go once the log no longer names them: a kill before that leaves the items whole.
    if (Status saved = save(); !saved) return saved;
    for (const fs::path& file : bytes) {
        std::error_code ec;
        fs::remove(file, ec);
    }
    return Status::success();
}

Status GraphStore::setAlbum(const std::string& id, bool isAlbum) {
    auto it = m_items.find(id);
    if (it == m_items.end() || !it->second.isFolder) return storeError(404, "Item does not exist");
    it->second.isAlbum = isAlbum;
    // Only the flag differs, so the folder is marked directly and the folders above it are not
    // touched.
    changed(id);
    return save();
}

}  // namespace cloud_emulator
