/*
 * Stores what a listing learned about an item in its row's record, and later turns that record
 * back into a ListedItem. The three keep functions each write under their own keys, and
 * listedItemOfRow reads the same keys, so a key or stored type changed on one side must change on
 * the other. Absent keys give empty text, zero or an unset part rather than an error.
 */
#include "levels/ListedRow.h"

using platform::foundation::DeviceItemState;
using platform::foundation::Value;

namespace {

std::string text(const ItemRecord& record, const std::string& key) {
    const auto found = record.find(key);
    return found == record.end() ? std::string() : found->second.asString();
}

// A missing key and a stored 0 both come back as 0, so the caller cannot tell them apart.
std::int64_t number(const Value::Dictionary& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? 0 : found->second.asInteger();
}

}  // namespace

void keepDeviceState(ItemRecord& record, const DeviceItemState& state) {
    // The whole state is replaced at once, so no field of an earlier one survives. Unsigned values
    // pass through a signed 64-bit integer and are cast back on reading: a size of 2^64 - 1 is
    // kept as -1.
    record[kListedDeviceKey] = Value::Dictionary{
        {"kind", static_cast<std::int64_t>(state.kind)},
        {"device", static_cast<std::int64_t>(state.device)},
        {"inode", static_cast<std::int64_t>(state.inode)},
        {"size", static_cast<std::int64_t>(state.size)},
        {"seconds", state.modifiedSeconds},
        {"nanoseconds", static_cast<std::int64_t>(state.modifiedNanoseconds)},
        {"born", state.bornNanoseconds},
    };
}

void keepServiceRecord(ItemRecord& record, const std::string& id, const std::string& revision) {
    // An empty id or revision writes nothing, so a value already in the record stays.
    if (!id.empty()) record[kListedIdKey] = id;
    if (!revision.empty()) record[kListedRevisionKey] = revision;
}

void keepListedAt(ItemRecord& record, platform::foundation::WallTime listedAt) {
    // Kept as whole nanoseconds since the clock's epoch: one second after it is 1000000000.
    record[kListedAtKey] = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(listedAt.time_since_epoch()).count());
}

ListedItem listedItemOfRow(const ItemRecord& record, int row, const FolderAddress& folder) {
    // The key that is present decides the kind, and the name is then read from that same key.
    const bool isFolder = record.contains(folderKey(row));
    // Every listing gives its rows their time; a row without one gives the earliest, by which no
    // folder is removed.
    platform::foundation::WallTime listedAt{};
    if (const auto kept = record.find(kListedAtKey); kept != record.end() && kept->second.kind() == Value::Kind::Integer)
        listedAt = platform::foundation::WallTime(
            std::chrono::duration_cast<platform::foundation::WallTime::duration>(std::chrono::nanoseconds(kept->second.asInteger())));
    ListedItem item({folder.storage, folder.folder, text(record, isFolder ? folderKey(row) : fileKey(row)), {}, {}}, isFolder,
                    listedAt);
    item.id = text(record, kListedIdKey);
    item.revision = text(record, kListedRevisionKey);
    // Where names do not serve as paths, the address needs the identifier too; item.id holds it
    // for either sort of storage.
    if (!traits(folder.storage).namesByPath) item.address.itemId = item.id;
    if (folder.storage == Storage::GoogleDrive) item.address.downloadUrl = text(record, "downloadUrl");
    // Without a kept dictionary item.device is left as constructed, not filled with zeros.
    if (const auto device = record.find(kListedDeviceKey); device != record.end() && device->second.kind() == Value::Kind::Dictionary) {
        const Value::Dictionary& values = device->second.asDictionary();
        DeviceItemState state;
        state.kind = static_cast<DeviceItemState::Kind>(number(values, "kind"));
        state.device = static_cast<dev_t>(number(values, "device"));
        state.inode = static_cast<ino_t>(number(values, "inode"));
        state.size = static_cast<std::uint64_t>(number(values, "size"));
        state.modifiedSeconds = number(values, "seconds");
        state.modifiedNanoseconds = static_cast<long>(number(values, "nanoseconds"));
        state.bornNanoseconds = number(values, "born");
        item.device = state;
    }
    return item;
}
