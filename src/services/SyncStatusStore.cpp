#include "services/SyncStatusStore.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "services/SyncPaths.h"
#include "state/UserDefaultKeys.h"

using namespace platform::foundation;

namespace sync_status_store {

namespace {

constexpr const char* kDate = "date";
constexpr const char* kSize = "size";
constexpr const char* kModified = "modified";  // nanoseconds since 1970: a stored date keeps microseconds only
constexpr const char* kRev = "rev";
constexpr const char* kContentHash = "contentHash";

WallTime dateIn(const Value& value) { return value.asDate() ? *value.asDate() : WallTime{}; }

SyncRecord recordFrom(const Value& stored) {
    if (stored.kind() != Value::Kind::Dictionary) return {dateIn(stored)};
    const auto& fields = stored.asDictionary();
    auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? Value() : found->second;
    };
    SyncRecord record{dateIn(field(kDate))};
    if (field(kRev).kind() != Value::Kind::String || field(kModified).kind() != Value::Kind::Integer) return record;
    record.exact = true;
    record.device.size = static_cast<std::uint64_t>(field(kSize).asInteger());
    record.device.modified = WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::nanoseconds(field(kModified).asInteger())));
    record.rev = field(kRev).asString();
    record.contentHash = field(kContentHash).asString();
    return record;
}

Value valueOf(const SyncRecord& record) {
    if (!record.exact) return Value(record.date);
    const auto modified = std::chrono::duration_cast<std::chrono::nanoseconds>(record.device.modified.time_since_epoch());
    return Value(Value::Dictionary{{kDate, Value(record.date)},
                                   {kSize, Value(static_cast<std::int64_t>(record.device.size))},
                                   {kModified, Value(static_cast<std::int64_t>(modified.count()))},
                                   {kRev, Value(record.rev)},
                                   {kContentHash, Value(record.contentHash)}});
}

template <typename Entry, typename Convert>
std::map<std::string, Entry> readEntries(const char* defaultsKey, const std::string& rootKey, Convert convert) {
    std::map<std::string, Entry> entries;
    for (const auto& [stored, value] : UserDefaults::standardUserDefaults().dictionaryForKey(defaultsKey)) {
        const std::string key = sync_paths::keyOf(stored);
        if (sync_paths::isBelow(key, rootKey)) entries[key.substr(rootKey.size() + 1)] = convert(value);
    }
    return entries;
}

template <typename Entry, typename Convert>
void writeEntries(const char* defaultsKey, const std::string& rootKey, const std::map<std::string, Entry>& entries,
                  Convert convert) {
    auto& defaults = UserDefaults::standardUserDefaults();
    Value::Dictionary status;
    for (const auto& [key, value] : defaults.dictionaryForKey(defaultsKey)) {
        if (!sync_paths::isBelow(sync_paths::keyOf(key), rootKey)) status[key] = value;
    }
    for (const auto& [key, entry] : entries) status[rootKey + "/" + key] = convert(entry);
    if (auto saved = defaults.setObject(std::move(status), defaultsKey); !saved) {
        log("Sync status not saved: " + saved.error().message);
    }
}

}  // namespace

SyncStatus read(const std::string& rootKey) {
    SyncStatus status;
    status.files = readEntries<SyncRecord>(user_default_keys::kDropboxSyncFiles, rootKey, recordFrom);
    status.folders = readEntries<WallTime>(user_default_keys::kDropboxSyncFolders, rootKey, dateIn);
    return status;
}

void save(const std::string& rootKey, const SyncStatus& status) {
    writeEntries(user_default_keys::kDropboxSyncFiles, rootKey, status.files, valueOf);
    writeEntries(user_default_keys::kDropboxSyncFolders, rootKey, status.folders, [](WallTime date) { return Value(date); });
    UserDefaults::standardUserDefaults().synchronize();
}

}  // namespace sync_status_store
