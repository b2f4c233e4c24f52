#include "services/SyncStatusStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "services/SyncPaths.h"
#include "services/SyncStatusDocument.h"
#include "state/UserDefaultKeys.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace platform::foundation;

namespace {

constexpr int kFormat = 1;

std::int64_t nanosecondsOf(WallTime time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}
WallTime timeOf(std::int64_t nanoseconds) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(nanoseconds)));
}

// Keys at or below `rootKey`'s folder, never a folder whose name merely begins the same ("/trip2").
template <typename Map>
auto rangeBelow(Map& entries, const std::string& rootKey) {
    // '0' follows '/': every key beginning with "rootKey/" sorts before "rootKey0".
    return std::pair(entries.lower_bound(rootKey + "/"), entries.lower_bound(rootKey + "0"));
}

SyncRecord recordFrom(const json& entry) {
    SyncRecord record{timeOf(entry.value("date", std::int64_t{0}))};
    if (!entry.contains("rev") || !entry["rev"].is_string()) return record;
    record.exact = true;
    record.device.size = entry.value("size", std::uint64_t{0});
    record.device.modified = timeOf(entry.value("modified", std::int64_t{0}));
    // Missing from entries of versions that kept no change time: unset, it differs from any file's, so the
    // next run compares the file's bytes with the recorded ones before taking it for changed or not.
    record.device.changed = timeOf(entry.value("changed", std::int64_t{0}));
    record.rev = entry["rev"].get<std::string>();
    record.contentHash = entry.value("contentHash", std::string());
    return record;
}

// An entry the user defaults kept: a date alone, or a dictionary with the device file's state.
SyncRecord recordFromDefaults(const Value& stored) {
    auto dateIn = [](const Value& value) { return value.asDate() ? *value.asDate() : WallTime{}; };
    if (stored.kind() != Value::Kind::Dictionary) return {dateIn(stored)};
    const auto& fields = stored.asDictionary();
    auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? Value() : found->second;
    };
    SyncRecord record{dateIn(field("date"))};
    if (field("rev").kind() != Value::Kind::String || field("modified").kind() != Value::Kind::Integer) return record;
    record.exact = true;
    record.device.size = static_cast<std::uint64_t>(field("size").asInteger());
    record.device.modified = timeOf(field("modified").asInteger());
    record.rev = field("rev").asString();
    record.contentHash = field("contentHash").asString();
    return record;
}

// JSON text written as it goes, as a document's dump() would write it: members in the order given
// (the caller gives them sorted, as a document keeps them), no spaces, strings escaped alike.
class StatusText {
public:
    void open() {
        m_text += '{';
        m_first = true;
    }
    void close() {
        m_text += '}';
        m_first = false;
    }
    StatusText& member(const std::string& name) {
        if (!m_first) m_text += ',';
        m_first = false;
        string(name);
        m_text += ':';
        m_first = true;
        return *this;
    }
    StatusText& string(const std::string& value) {
        m_first = false;
        // Plain printable ASCII is written as it is; anything else as a document writes it. Keys are
        // Dropbox names, always Unicode; should one not be, it is written replaced rather than throwing.
        const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
            return c >= 0x20 && c != '"' && c != '\\' && (static_cast<unsigned char>(c) & 0x80) == 0;
        });
        if (plain) {
            m_text += '"';
            m_text += value;
            m_text += '"';
        } else {
            m_text += json(value).dump(-1, ' ', false, json::error_handler_t::replace);
        }
        return *this;
    }
    template <typename Integer>
    StatusText& number(Integer value) {
        m_first = false;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_text.append(digits, end);
        return *this;
    }
    const std::string& bytes() const { return m_text; }

private:
    std::string m_text;
    bool m_first = true;  // nothing written yet in the object open, or a member's name just written
};

// A record as recordFrom() reads it: the date alone unless exact; members in a document's order.
void writeRecord(StatusText& text, const SyncRecord& record) {
    text.open();
    if (record.exact) {
        text.member("changed").number(nanosecondsOf(record.device.changed));
        text.member("contentHash").string(record.contentHash);
    }
    text.member("date").number(nanosecondsOf(record.date));
    if (record.exact) {
        text.member("modified").number(nanosecondsOf(record.device.modified));
        text.member("rev").string(record.rev);
        text.member("size").number(record.device.size);
    }
    text.close();
}

}  // namespace

fs::path SyncStatusStore::location() { return AppHome::current().library() / "DropboxSyncStatus.json"; }
fs::path SyncStatusStore::journalLocation() { return AppHome::current().library() / "DropboxSyncStatus.journal"; }

SyncStatusStore::OnDisk SyncStatusStore::onDisk() { return {stampOf(location()), stampOf(journalLocation())}; }

SyncStatusStore SyncStatusStore::load() {
    SyncStatusStore store;
    store.readFile();
    if (!store.m_stamp.exists) store.migrateFromUserDefaults();
    return store;
}

void SyncStatusStore::forgetBelow(const std::string& folderKey) {
    SyncStatusStore store = load();
    if (folderKey.empty()) {
        store.m_files.clear();
        store.m_folders.clear();
        store.m_pairs.clear();
        store.m_devices.clear();
    } else {
        auto forget = [&](auto& entries) {
            const auto [first, last] = rangeBelow(entries, folderKey);
            entries.erase(first, last);
            entries.erase(folderKey);
        };
        forget(store.m_files);
        forget(store.m_folders);
        forget(store.m_pairs);
        forget(store.m_devices);
    }
    if (auto written = store.writeFile(); !written) log("Sync status not saved: " + written.error().message);
}

void SyncStatusStore::noteFile(const std::string& rootKey, const std::string& key, const SyncRecord* record,
                               const DeviceIdentity* device) {
    // A step per file a run moves: applied and written straight, as apply() would take it from its
    // line and as that line's document would be written, without a document between.
    const std::string fullKey = rootKey + "/" + key;
    if (!record || (device && device->inode == 0)) device = nullptr;
    // The record as read back: one that is not exact keeps its date alone.
    const std::optional<SyncRecord> readBack =
        record ? std::optional(record->exact ? *record : SyncRecord{record->date}) : std::nullopt;
    applyFile(fullKey, readBack ? &*readBack : nullptr, device);
    StatusText line;
    line.open();
    if (device && device->bornNanoseconds != 0) line.member("born").number(device->bornNanoseconds);
    if (device) line.member("deviceId").number(device->inode);
    line.member("generation").number(m_generation);
    line.member("key").string(fullKey);
    if (device && device->name) line.member("name").string(*device->name);
    line.member("op").string("file");
    if (record) writeRecord(line.member("record"), *record);
    line.close();
    appendLine(line.bytes() + "\n");
}

void SyncStatusStore::noteFolder(const std::string& rootKey, const std::string& key, WallTime date,
                                 const DeviceIdentity* device) {
    json step{{"op", "folder"}, {"key", rootKey + "/" + key}, {"date", nanosecondsOf(date)}};
    if (device && device->inode != 0) {
        step["deviceId"] = device->inode;
        if (device->bornNanoseconds != 0) step["born"] = device->bornNanoseconds;
        if (device->name) step["name"] = *device->name;
    }
    apply(step);
    append(std::move(step));
}

void SyncStatusStore::noteForgotten(const std::string& rootKey, const std::string& key, bool files, bool folders) {
    json step{{"op", "forget"}, {"key", rootKey + "/" + key}, {"files", files}, {"folders", folders}};
    apply(step);
    append(std::move(step));
}

void SyncStatusStore::notePair(const std::string& rootKey, const SyncPairIdentity& identity, bool anew) {
    json step{{"op", "pair"},         {"key", rootKey},        {"anew", anew},
              {"dropboxId", identity.dropboxId}, {"device", identity.device}, {"inode", identity.inode},
              {"born", identity.bornNanoseconds}};
    apply(step);
    append(std::move(step));
}

void SyncStatusStore::applyFile(const std::string& key, const SyncRecord* record, const DeviceIdentity* device) {
    if (device) m_devices[key] = *device;
    else m_devices.erase(key);
    if (record) m_files[key] = *record;
    else m_files.erase(key);
}

void SyncStatusStore::apply(const json& step) {
    const std::string op = step.value("op", std::string()), key = step.value("key", std::string());
    if (key.empty()) return;
    // Lines of earlier versions name the device item by its inode alone.
    std::optional<DeviceIdentity> device;
    if (step.contains("deviceId") && step["deviceId"].is_number_unsigned()) {
        device = DeviceIdentity{step["deviceId"].get<std::uint64_t>()};
        if (step.contains("born") && step["born"].is_number_integer()) device->bornNanoseconds = step["born"].get<std::int64_t>();
        if (step.contains("name") && step["name"].is_string()) device->name = step["name"].get<std::string>();
    }
    if (op == "file") {
        const bool withRecord = step.contains("record") && step["record"].is_object();
        const SyncRecord record = withRecord ? recordFrom(step["record"]) : SyncRecord{};
        applyFile(key, withRecord ? &record : nullptr, device ? &*device : nullptr);
    } else if (op == "folder") {
        if (device) m_devices[key] = *device;
        else m_devices.erase(key);
        m_folders[key] = timeOf(step.value("date", std::int64_t{0}));
    } else if (op == "pair") {
        if (step.value("anew", false)) {
            const auto [files, filesEnd] = rangeBelow(m_files, key);
            m_files.erase(files, filesEnd);
            const auto [folders, foldersEnd] = rangeBelow(m_folders, key);
            m_folders.erase(folders, foldersEnd);
            const auto [ids, idsEnd] = rangeBelow(m_devices, key);
            m_devices.erase(ids, idsEnd);
        }
        m_pairs[key] = {step.value("dropboxId", std::string()), step.value("device", std::uint64_t{0}),
                        step.value("inode", std::uint64_t{0}), step.value("born", std::int64_t{0})};
    } else if (op == "forget") {
        auto forget = [&](auto& entries) {
            const auto [first, last] = rangeBelow(entries, key);
            entries.erase(first, last);
            entries.erase(key);
        };
        if (step.value("files", false)) forget(m_files);
        if (step.value("folders", false)) forget(m_folders);
        if (step.value("files", false) || step.value("folders", false)) forget(m_devices);
    }
}

void SyncStatusStore::append(json step) {
    step["generation"] = m_generation;
    appendLine(step.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

void SyncStatusStore::appendLine(const std::string& line) {
    // One write of a whole line: a stop leaves it whole or cuts the last line, which the replay skips.
    const int fd = journalForAppending();
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        log("Sync status journal not written: " + std::string(std::strerror(errno)));
}

int SyncStatusStore::journalForAppending() {
    // Kept open from one step to the next: a run notes a step per file. Removed meanwhile (by a save
    // elsewhere, or with its folder), it is made anew, as the next load reads only what is at its name.
    struct stat info {};
    if (m_journal.valid() && (::fstat(m_journal.get(), &info) != 0 || info.st_nlink == 0)) m_journal.reset();
    if (!m_journal.valid()) {
        std::error_code ignored;
        fs::create_directories(journalLocation().parent_path(), ignored);
        m_journal.reset(::open(journalLocation().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    }
    return m_journal.get();
}

void SyncStatusStore::replayJournal() {
    auto bytes = AtomicFile::read(journalLocation());
    if (!bytes) return;
    std::size_t start = 0;
    const std::string& text = bytes.value();
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const json step = platform::foundation::parseJson(text.substr(start, end - start));
        if (!step.is_object()) break;
        if (step.value("generation", std::int64_t{-1}) == m_generation) apply(step);
    }
}

SyncStatus SyncStatusStore::statusBelow(const std::string& rootKey) const {
    SyncStatus status;
    const std::size_t cut = rootKey.size() + 1;
    const auto [files, filesEnd] = rangeBelow(m_files, rootKey);
    for (auto entry = files; entry != filesEnd; ++entry) status.files.emplace_hint(status.files.end(), entry->first.substr(cut), entry->second);
    const auto [folders, foldersEnd] = rangeBelow(m_folders, rootKey);
    for (auto entry = folders; entry != foldersEnd; ++entry)
        status.folders.emplace_hint(status.folders.end(), entry->first.substr(cut), entry->second);
    const auto [ids, idsEnd] = rangeBelow(m_devices, rootKey);
    for (auto entry = ids; entry != idsEnd; ++entry)
        status.devices.emplace_hint(status.devices.end(), entry->first.substr(cut), entry->second);
    return status;
}

SyncPairIdentity SyncStatusStore::identity(const std::string& rootKey) const {
    const auto found = m_pairs.find(rootKey);
    return found == m_pairs.end() ? SyncPairIdentity{} : found->second;
}

Status SyncStatusStore::save(const std::string& rootKey, const SyncStatus& status, const SyncPairIdentity& identity) {
    // Another run or a turned-off pair wrote the file since it was read: keep what it wrote for the others.
    if (stampOf(location()) != m_stamp) readFile();
    bool changed = identity != this->identity(rootKey);
    m_pairs[rootKey] = identity;
    auto replace = [&](auto& entries, const auto& below) {
        const auto [first, last] = rangeBelow(entries, rootKey);
        auto kept = first;
        auto given = below.begin();
        // Compared as they go: a run that changed nothing writes nothing.
        for (; kept != last && given != below.end(); ++kept, ++given) {
            if (kept->first.size() != rootKey.size() + 1 + given->first.size() ||
                kept->first.compare(rootKey.size() + 1, std::string::npos, given->first) != 0 || !(kept->second == given->second)) {
                changed = true;
                break;
            }
        }
        if (kept != last || given != below.end()) changed = true;
        if (!changed) return;
        entries.erase(first, last);
        for (const auto& [key, value] : below) entries.emplace(rootKey + "/" + key, value);
    };
    replace(m_files, status.files);
    replace(m_folders, status.folders);
    replace(m_devices, status.devices);
    std::error_code ignored;
    if (!changed && !fs::exists(journalLocation(), ignored)) return Status::success();
    return writeFile();
}

SyncStatusStore::Stamp SyncStatusStore::stampOf(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {true, static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void SyncStatusStore::readFile() {
    m_files.clear();
    m_folders.clear();
    m_pairs.clear();
    m_devices.clear();
    m_generation = 0;
    m_stamp = stampOf(location());
    if (!m_stamp.exists) {
        replayJournal();
        return;
    }
    auto bytes = AtomicFile::read(location());
    auto document = bytes ? SyncStatusDocument::read(bytes.value()) : std::nullopt;
    // Unreadable, the status knows nothing: the next run merges both sides and deletes nothing.
    if (!document || document->format != kFormat) {
        log("Sync status unreadable; every synced folder is merged anew");
        return;
    }
    m_generation = document->generation;
    m_files = std::move(document->files);
    m_folders = std::move(document->folders);
    m_pairs = std::move(document->pairs);
    m_devices = std::move(document->devices);
    replayJournal();
}

void SyncStatusStore::migrateFromUserDefaults() {
    auto& defaults = UserDefaults::standardUserDefaults();
    const auto files = defaults.dictionaryForKey(user_default_keys::kDropboxSyncFiles);
    const auto folders = defaults.dictionaryForKey(user_default_keys::kDropboxSyncFolders);
    if (files.empty() && folders.empty()) return;
    for (const auto& [key, value] : files) m_files[sync_paths::keyOf(key)] = recordFromDefaults(value);
    for (const auto& [key, value] : folders) m_folders[sync_paths::keyOf(key)] = value.asDate() ? *value.asDate() : WallTime{};
    // The old entries go only once the file holds them.
    if (auto written = writeFile(); !written) {
        log("Sync status not moved out of the user defaults: " + written.error().message);
        return;
    }
    defaults.removeObjectForKey(user_default_keys::kDropboxSyncFiles);
    defaults.removeObjectForKey(user_default_keys::kDropboxSyncFolders);
    defaults.synchronize();
}

Status SyncStatusStore::writeFile() {
    // Written straight to text, member by member: the same bytes a JSON document of the whole status
    // would give, without building that document of every entry first.
    StatusText text;
    text.open();
    // An item recorded by an earlier version, known by its inode alone, stays in that version's section.
    text.member("deviceIds");
    text.open();
    for (const auto& [key, device] : m_devices)
        if (!device.name) text.member(key).number(device.inode);
    text.close();
    text.member("devices");
    text.open();
    for (const auto& [key, device] : m_devices) {
        if (!device.name) continue;
        text.member(key).open();
        if (device.bornNanoseconds != 0) text.member("born").number(device.bornNanoseconds);
        text.member("inode").number(device.inode);
        text.member("name").string(*device.name);
        text.close();
    }
    text.close();
    text.member("files");
    text.open();
    for (const auto& [key, record] : m_files) writeRecord(text.member(key), record);
    text.close();
    text.member("folders");
    text.open();
    for (const auto& [key, date] : m_folders) text.member(key).number(nanosecondsOf(date));
    text.close();
    text.member("format").number(kFormat);
    text.member("generation").number(m_generation + 1);
    text.member("pairs");
    text.open();
    for (const auto& [key, pair] : m_pairs) {
        text.member(key).open();
        text.member("born").number(pair.bornNanoseconds);
        text.member("device").number(pair.device);
        text.member("dropboxId").string(pair.dropboxId);
        text.member("inode").number(pair.inode);
        text.close();
    }
    text.close();
    text.close();
    std::error_code ignored;
    fs::create_directories(location().parent_path(), ignored);
    // A save cut short by a stop leaves its temporary file beside the status; the status itself is whole.
    const std::string leftover = "." + location().filename().string() + ".tmp-";
    for (const auto& entry : fs::directory_iterator(location().parent_path(), ignored))
        if (entry.path().filename().string().starts_with(leftover)) fs::remove(entry.path(), ignored);
    auto written = AtomicFile::write(location(), text.bytes(), 0600);
    if (!written) return written;
    m_stamp = stampOf(location());
    // The file holds every step now; a journal left by a stop here is of the older number and is skipped.
    ++m_generation;
    m_journal.reset();
    fs::remove(journalLocation(), ignored);
    return written;
}
