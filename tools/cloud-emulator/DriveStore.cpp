/*
 * Keeps the items of the folder tree in memory and makes each set of changes durable through a log
 * beside an index. Changing methods alter m_items and m_order, note ids in m_changed and put new
 * bytes under "incoming"; save() then appends one log line, after which moveBytes() moves those
 * bytes into place and deletes those of removed items. When the log outgrows the items,
 * writeIndex() folds the whole state into the index and clears the log. load() has to run first:
 * it reads the index, replays the log over it, finishes the last byte moves and makes a missing
 * root folder.
 */
#include "cloud-emulator/DriveStore.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/foundation/Json.h"
#include "platform/net/ContentDigest.h"

namespace cloud_emulator {

using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::Status;
using platform::foundation::WallTime;
using nlohmann::json;

namespace {

constexpr const char* kIndexFile = "index.json";
constexpr const char* kLogFile = "index.log";

Error storeError(const std::string& what, const std::error_code& ec) {
    return Error{"DriveStore", ec.value(), what + ": " + ec.message()};
}

json toJson(const DriveItem& item) {
    json j = {{"id", item.id},
              {"name", item.name},
              {"mimeType", item.mimeType},
              {"parents", item.parents},
              {"trashed", item.trashed},
              {"explicitlyTrashed", item.explicitlyTrashed},
              {"createdTime", item.createdTime},
              {"modifiedTime", item.modifiedTime}};
    // Left out when there is none, so that fromJson can tell an item without content from an empty
    // file, whose size is 0.
    if (item.size) j["size"] = *item.size;
    if (!item.md5Checksum.empty()) j["md5Checksum"] = item.md5Checksum;
    for (const auto& permission : item.permissions)
        j["permissions"].push_back({{"id", permission.id},
                                    {"type", permission.type},
                                    {"role", permission.role},
                                    {"emailAddress", permission.emailAddress},
                                    {"domain", permission.domain},
                                    {"allowFileDiscovery", permission.allowFileDiscovery}});
    return j;
}

DriveItem fromJson(const json& j) {
    DriveItem item;
    item.id = j.value("id", "");
    item.name = j.value("name", "");
    item.mimeType = j.value("mimeType", "");
    if (auto p = j.find("parents"); p != j.end() && p->is_array())
        for (const auto& parent : *p)
            if (parent.is_string()) item.parents.push_back(parent.get<std::string>());
    item.trashed = j.value("trashed", false);
    item.explicitlyTrashed = j.value("explicitlyTrashed", false);
    item.createdTime = j.value("createdTime", "");
    item.modifiedTime = j.value("modifiedTime", "");
    // A size that is negative, fractional or a string is ignored, and the item then loads as one
    // without content.
    if (auto s = j.find("size"); s != j.end() && s->is_number_unsigned()) item.size = s->get<std::uint64_t>();
    item.md5Checksum = j.value("md5Checksum", "");
    if (auto p = j.find("permissions"); p != j.end() && p->is_array())
        for (const auto& permission : *p)
            if (permission.is_object())
                item.permissions.push_back({permission.value("id", ""), permission.value("type", ""),
                                            permission.value("role", ""), permission.value("emailAddress", ""),
                                            permission.value("domain", ""), permission.value("allowFileDiscovery", false)});
    return item;
}

std::string md5OfFile(const std::filesystem::path& file) {
    platform::net::ContentDigest digest(platform::net::ContentDigest::Kind::Md5);
    std::ifstream in(file, std::ios::binary);
    char buffer[64 * 1024];
    // The last read usually comes up short and fails, yet gcount() still tells how much arrived. A
    // file of 100,000 bytes gives 65,536, then 34,464 from a failed read, then 0, which ends the
    // loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        digest.update(digest.counted(), buffer, static_cast<std::size_t>(in.gcount()));
    return digest.value();
}

}  // namespace

std::string formatRfc3339(WallTime t) {
    // For example, 1500 ms splits into second 1 and remainder 500 and gives
    // 1970-01-01T00:00:01.500Z.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// The log path is built from m_root, so m_root has to be declared before m_log in the class.
// Nothing is read from disk until load().
DriveStore::DriveStore(std::filesystem::path root)
    : m_root(std::move(root)), m_log(m_root / kLogFile), m_now([] { return std::chrono::system_clock::now(); }), m_random(std::random_device{}()) {}

Status DriveStore::load() {
    std::error_code ec;
    std::filesystem::create_directories(m_root / "blobs", ec);
    if (ec) return storeError("Cannot create " + (m_root / "blobs").string(), ec);
    // Upload sessions live in memory only; what they left behind belongs to no one after a restart.
    std::filesystem::remove_all(m_root / "uploads", ec);
    std::filesystem::create_directories(m_root / "uploads", ec);
    if (ec) return storeError("Cannot create " + (m_root / "uploads").string(), ec);

    m_items.clear();
    m_order.clear();
    m_changed.clear();
    m_staged.clear();
    m_doomed.clear();
    std::ifstream in(m_root / kIndexFile);
    if (in) {
        const json index = platform::foundation::parseJson(in);
        if (index.is_discarded() || !index.is_object())
            return Error{"DriveStore", 0, "The index " + (m_root / kIndexFile).string() + " is not valid JSON"};
        m_rootId = index.value("rootId", "");
        // The first of two index entries with the same id wins, whereas in the log a later entry
        // replaces an earlier one.
        if (auto items = index.find("items"); items != index.end() && items->is_array())
            for (const auto& entry : *items)
                if (!m_items.count(entry.value("id", ""))) adopt(fromJson(entry));
        // The log holds changes on top of an index, so it is replayed only when there is one.
        // Without an index a new root is made below, and writeIndex() clears the log.
        m_log.replay([this](const std::string& line) { replay(line); });
        // The last change's bytes, when a kill came before they were moved in or deleted.
        moveBytes();
    }
    // Bytes of a change that never reached the log belong to no one.
    std::filesystem::remove_all(m_root / "incoming", ec);
    std::filesystem::create_directories(m_root / "incoming", ec);
    if (ec) return storeError("Cannot create " + (m_root / "incoming").string(), ec);
    if (m_rootId.empty() || !m_items.count(m_rootId)) {
        DriveItem root;
        // An index that names a root but lacks its item keeps that id, so that children naming it
        // as their parent stay attached. Otherwise the id is "0A" and the first 17 characters of a
        // new id, 19 in all.
        root.id = m_rootId.empty() ? "0A" + newId().substr(0, 17) : m_rootId;
        root.name = "My Drive";
        root.mimeType = kDriveFolderType;
        root.createdTime = root.modifiedTime = nowText();
        m_rootId = root.id;
        m_order.insert(m_order.begin(), root.id);
        m_items.emplace(root.id, std::move(root));
        return writeIndex();
    }
    return Status::success();
}

void DriveStore::adopt(DriveItem item) {
    if (item.id.empty()) return;
    if (item.size && item.md5Checksum.empty()) item.md5Checksum = md5OfFile(blobPath(item.id));
    // A known id keeps its place in m_order, so replaying a change to an item does not move it
    // among its siblings.
    if (!m_items.count(item.id)) m_order.push_back(item.id);
    m_items[item.id] = std::move(item);
}

void DriveStore::replay(const std::string& line) {
    const json change = platform::foundation::parseJson(line);
    if (!change.is_object()) return;
    // Only the last line may have bytes left to move, because save() runs moveBytes() before
    // another line can be appended. What earlier lines named is therefore forgotten here.
    m_staged.clear();
    m_doomed.clear();
    if (auto bytes = change.find("bytes"); bytes != change.end() && bytes->is_object())
        for (const auto& [id, name] : bytes->items())
            if (name.is_string()) m_staged[id] = name.get<std::string>();
    if (auto put = change.find("put"); put != change.end() && put->is_array())
        for (const auto& entry : *put) adopt(fromJson(entry));
    if (auto drop = change.find("drop"); drop != change.end() && drop->is_array())
        for (const auto& id : *drop) {
            if (!id.is_string()) continue;
            // Noted even when the item is already absent from m_items, so that moveBytes() still
            // deletes any bytes left under its id.
            m_doomed.push_back(id.get<std::string>());
            if (!m_items.erase(id.get<std::string>())) continue;
            std::erase(m_order, id.get<std::string>());
        }
}

// Gives new bytes a random name under "incoming" and remembers it for the id, so the saved bytes
// stay untouched until the change is in the log. Staging the same id again makes the newer name
// the one that counts.
std::filesystem::path DriveStore::stage(const std::string& id) {
    return m_root / "incoming" / (m_staged[id] = newId());
}

// Prefers bytes staged but not yet saved, so a copy made in the same change as a replacement gets
// the new content.
std::filesystem::path DriveStore::bytesOf(const std::string& id) const {
    const auto staged = m_staged.find(id);
    return staged == m_staged.end() ? blobPath(id) : m_root / "incoming" / staged->second;
}

// Runs only once the log holds the change. Moves come before deletions, so an item created and
// removed in one change has its bytes moved in and then deleted. After a restart some moves may
// already be done, which is why a staged file that no longer exists is skipped.
void DriveStore::moveBytes() {
    std::error_code ec;
    for (const auto& [id, name] : m_staged)
        if (std::filesystem::exists(m_root / "incoming" / name, ec)) std::filesystem::rename(m_root / "incoming" / name, blobPath(id), ec);
    for (const auto& id : m_doomed)
        if (!m_items.count(id)) std::filesystem::remove(blobPath(id), ec);
    m_staged.clear();
    m_doomed.clear();
}

const DriveItem* DriveStore::find(const std::string& id) const {
    auto it = m_items.find(resolve(id));
    return it == m_items.end() ? nullptr : &it->second;
}

// Marks the item as changed when handing it out, before the caller has edited it. The mark lasts
// until the next save, so a pointer kept beyond that needs touch() or another findMutable() for
// later edits to be written.
DriveItem* DriveStore::findMutable(const std::string& id) {
    auto it = m_items.find(resolve(id));
    if (it == m_items.end()) return nullptr;
    changed(it->first);
    return &it->second;
}

std::vector<const DriveItem*> DriveStore::allItems() const {
    std::vector<const DriveItem*> items;
    for (const auto& id : m_order)
        if (id != m_rootId) items.push_back(&m_items.at(id));
    return items;
}

// Scans all items in m_order, trashed ones included, and compares the id as given, so it takes a
// real id and not an alias. It returns copies of the ids, which lets callers change parents or
// remove items while walking the result.
std::vector<std::string> DriveStore::childrenOf(const std::string& id) const {
    std::vector<std::string> children;
    for (const auto& childId : m_order) {
        const auto& parents = m_items.at(childId).parents;
        if (std::find(parents.begin(), parents.end(), id) != parents.end()) children.push_back(childId);
    }
    return children;
}

// Walks upwards through all parents. An item counts as its own descendant, so a check before a
// move also catches a folder put into itself. Only `id` is resolved; ancestorId is compared as
// given.
bool DriveStore::isDescendant(const std::string& id, const std::string& ancestorId) const {
    std::vector<std::string> pending{resolve(id)};
    // Parents form a tree in practice, but a bound keeps a damaged index from looping forever.
    for (std::size_t steps = 0; !pending.empty() && steps <= m_items.size(); ++steps) {
        const std::string current = pending.back();
        pending.pop_back();
        if (current == ancestorId) return true;
        if (const DriveItem* item = find(current)) pending.insert(pending.end(), item->parents.begin(), item->parents.end());
    }
    return false;
}

Result<DriveItem> DriveStore::create(DriveItem item, const std::optional<std::filesystem::path>& content) {
    if (item.id.empty()) item.id = newId();
    item.createdTime = nowText();
    // A modifiedTime set by the caller is kept; createdTime is not and comes from the store's
    // clock.
    if (item.modifiedTime.empty()) item.modifiedTime = item.createdTime;
    if (content) {
        std::error_code ec;
        item.size = std::filesystem::file_size(*content, ec);
        if (ec) return storeError("Cannot read the uploaded bytes", ec);
        const auto incoming = stage(item.id);
        // The rename takes the file away from the caller's path and needs it to be on the same
        // file system as the store.
        std::filesystem::rename(*content, incoming, ec);
        if (ec) return storeError("Cannot store the uploaded bytes", ec);
        item.md5Checksum = md5OfFile(incoming);
    } else if (item.hasContent()) {
        // A file created without bytes still gets an empty staged file, a size of 0 and a
        // checksum, so that later reads and copies find something to open.
        item.size = 0;
        const auto incoming = stage(item.id);
        std::ofstream(incoming, std::ios::binary | std::ios::trunc);
        item.md5Checksum = md5OfFile(incoming);
    }
    // m_order and m_items must hold the same ids, once each: the listing methods look up every id
    // of m_order with at(), which throws on a missing one.
    m_order.push_back(item.id);
    m_items[item.id] = item;
    changed(item.id);
    return item;
}

// The item's size and checksum change only after the bytes are staged, so a failed rename leaves
// both as they were. modifiedTime is not set here; that takes touch() or the caller.
Status DriveStore::replaceContent(DriveItem& item, const std::filesystem::path& content) {
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(content, ec);
    if (ec) return storeError("Cannot read the uploaded bytes", ec);
    const auto incoming = stage(item.id);
    std::filesystem::rename(content, incoming, ec);
    if (ec) return storeError("Cannot store the uploaded bytes", ec);
    item.size = size;
    item.md5Checksum = md5OfFile(incoming);
    changed(item.id);
    return Status::success();
}

Result<DriveItem> DriveStore::copy(const DriveItem& source, std::string name, std::vector<std::string> parents) {
    DriveItem item;
    item.id = newId();
    item.name = std::move(name);
    item.mimeType = source.mimeType;
    item.parents = std::move(parents);
    item.size = source.size;
    item.md5Checksum = source.md5Checksum;
    item.createdTime = item.modifiedTime = nowText();
    // Tests whether a size is present, not its value: an empty file has its bytes copied too,
    // while a folder has none to copy.
    if (source.size) {
        std::error_code ec;
        const auto from = bytesOf(source.id);
        std::filesystem::copy_file(from, stage(item.id), std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return storeError("Cannot copy the bytes of " + source.id, ec);
    }
    m_order.push_back(item.id);
    m_items[item.id] = item;
    changed(item.id);
    return item;
}

void DriveStore::setTrashed(const std::string& id, bool trashed) {
    DriveItem* item = findMutable(id);
    if (!item) return;
    item->trashed = trashed;
    item->explicitlyTrashed = trashed;
    changed(item->id);
    // Items below a trashed folder are trashed too, but not "explicitly": restoring the folder restores them.
    std::vector<std::string> pending = childrenOf(item->id);
    while (!pending.empty()) {
        DriveItem& child = m_items.at(pending.back());
        pending.pop_back();
        // An item trashed on its own keeps its state, and so does all that is reached through it.
        // With B inside A and B trashed first, trashing and then restoring A leaves B in the
        // trash.
        if (child.explicitlyTrashed) continue;
        child.trashed = trashed;
        changed(child.id);
        for (auto& grandChild : childrenOf(child.id)) pending.push_back(std::move(grandChild));
    }
}

// Removes the item and whatever is left without a parent by that, working through a list instead
// of recursing. If a file is in folders A and B, removing A only takes A out of its parents;
// removing B later deletes it. An unknown id does nothing.
void DriveStore::remove(const std::string& id) {
    std::vector<std::string> pending{resolve(id)};
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
        if (!m_items.count(current)) continue;
        for (auto& child : childrenOf(current)) {
            DriveItem& childItem = m_items.at(child);
            // An item that also lives in another folder survives there.
            std::erase(childItem.parents, current);
            changed(child);
            if (childItem.parents.empty()) pending.push_back(std::move(child));
        }
        // The bytes are only noted for deletion here, so they are still on disk if the change
        // never reaches the log.
        m_doomed.push_back(current);
        m_items.erase(current);
        std::erase(m_order, current);
        changed(current);
    }
}

void DriveStore::touch(DriveItem& item) {
    item.modifiedTime = nowText();
    changed(item.id);
}

// Writes all changes since the last save as one log line, so a restart sees them together. With no
// changed ids it writes nothing.
Status DriveStore::save() {
    if (m_changed.empty()) return Status::success();
    json put = json::array(), drop = json::array();
    std::set<std::string> written;
    for (const auto& id : m_changed) {
        if (!written.insert(id).second) continue;
        // Whether an id is put or dropped depends on the state now, not on what was done to it: an
        // item created and removed since the last save is written as a drop alone.
        if (const auto it = m_items.find(id); it != m_items.end()) {
            put.push_back(toJson(it->second));
        } else {
            drop.push_back(id);
        }
    }
    json change = {{"put", std::move(put)}, {"drop", std::move(drop)}};
    if (!m_staged.empty()) change["bytes"] = m_staged;
    // The append has to come before moveBytes(), or a kill between them could leave new bytes
    // under an item whose old size and checksum are still on record. When it fails, m_changed and
    // m_staged stay filled, so the next save() tries the same changes again.
    if (Status appended = m_log.append({change.dump()}); !appended) return appended;
    m_changed.clear();
    moveBytes();
    return m_log.outgrows(m_items.size()) ? writeIndex() : Status::success();
}

Status DriveStore::writeIndex() {
    json items = json::array();
    // Written in m_order, since load() rebuilds the order of the items from their place in this
    // array.
    for (const auto& id : m_order) items.push_back(toJson(m_items.at(id)));
    const json index = {{"rootId", m_rootId}, {"items", std::move(items)}};
    const auto target = m_root / kIndexFile;
    const auto temp = m_root / (std::string(kIndexFile) + ".tmp");
    {
        // The new index goes to a temporary file, closed at the end of this block and then renamed
        // over the old one, so a kill during the writing leaves the old index whole.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << index.dump();
        if (!out.flush()) return Error{"DriveStore", 0, "Cannot write " + temp.string()};
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) return storeError("Cannot replace " + target.string(), ec);
    // The index now holds what the log held. Every change is in the log before a fold, so a kill
    // before the log goes replays changes that end with each item as the index has it.
    m_log.clear();
    m_changed.clear();
    return Status::success();
}

// Builds "1" and 32 random characters, 33 in all. The bounds 0 and 63 are both included and match
// the 64 characters of the alphabet, none of which is a path separator, so an id can also serve as
// a file name in stage().
std::string DriveStore::newId() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string id = "1";
    std::uniform_int_distribution<int> pick(0, 63);
    while (id.size() < 33) id += kAlphabet[pick(m_random)];
    return id;
}

std::string DriveStore::nowText() const { return formatRfc3339(m_now()); }

}  // namespace cloud_emulator
