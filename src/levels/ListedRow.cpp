#include "levels/ListedRow.h"

using platform::foundation::DeviceItemState;
using platform::foundation::Value;

namespace {

std::string text(const ItemRecord& record, const std::string& key) {
    const auto found = record.find(key);
    return found == record.end() ? std::string() : found->second.asString();
}

std::int64_t number(const Value::Dictionary& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? 0 : found->second.asInteger();
}

}  // namespace

void keepDeviceState(ItemRecord& record, const DeviceItemState& state) {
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
    if (!id.empty()) record[kListedIdKey] = id;
    if (!revision.empty()) record[kListedRevisionKey] = revision;
}

void keepListedAt(ItemRecord& record, const std::optional<platform::foundation::WallTime>& listedAt) {
    if (!listedAt) return;
    record[kListedAtKey] = static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(listedAt->time_since_epoch()).count());
}

ListedItem listedItemOfRow(const ItemRecord& record, int row, const FolderAddress& folder) {
    ListedItem item;
    item.isFolder = record.contains(folderKey(row));
    item.address = {folder.storage, folder.folder, text(record, item.isFolder ? folderKey(row) : fileKey(row)), {}, {}};
    item.id = text(record, kListedIdKey);
    item.revision = text(record, kListedRevisionKey);
    if (const auto listedAt = record.find(kListedAtKey); listedAt != record.end() && listedAt->second.kind() == Value::Kind::Integer)
        item.listedAt = platform::foundation::WallTime(std::chrono::seconds(listedAt->second.asInteger()));
    if (!traits(folder.storage).namesByPath) item.address.itemId = item.id;
    if (folder.storage == Storage::GoogleDrive) item.address.downloadUrl = text(record, "downloadUrl");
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
