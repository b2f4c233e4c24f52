/*
 * Keeps one JSON record for each zip being placed and reads the leftover ones back. record()
 * writes all fields of a ZipPlacementRecord, with its list of items set aside, through
 * journal_folder under the record's tag; pending() passes each stored record to
 * zipPlacementRecordFrom, which rejects what lacks an essential part. The two mirror each other,
 * so a field added to one has to be added to the other under the same key.
 */
#include "state/ZipPlacementJournal.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "state/DeviceStateJson.h"
#include "state/JournalFolder.h"
#include "state/ReplaceJournal.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

constexpr std::string_view kArchiveExtension = ".zip";

std::optional<ZipPlacementRecord> zipPlacementRecordFrom(const json& data) {
    if (!data.is_object()) return std::nullopt;
    ZipPlacementRecord record;
    record.tag = data.value("tag", std::string());
    record.folder = data.value("folder", std::string());
    record.name = data.value("name", std::string());
    const auto archive = device_state_json::fromJson(data.value("archive", json()));
    const auto listedAt = device_state_json::timeFromJson(data.value("listedAt", json()));
    // The archive's state, the listing time, a name ending in ".zip" and a valid tag are required.
    // zipped() counts on that ending when it cuts the name.
    if (!archive || !listedAt || !record.name.ends_with(kArchiveExtension) || !ReplaceJournal::isTag(record.tag)) return std::nullopt;
    record.archive = *archive;
    record.listedAt = *listedAt;
    record.listed = device_state_json::fromJson(data.value("listed", json()));
    // record() stores null when this value is absent; null is not an integer, so the field then
    // stays unset instead of becoming 0.
    if (const auto changed = data.find("listedChanged"); changed != data.end() && changed->is_number_integer())
        record.listedChanged = changed->get<std::int64_t>();
    record.ownEarlier = device_state_json::fromJson(data.value("ownEarlier", json()));
    for (const auto& aside : data.value("setAside", json::array())) {
        const auto state = device_state_json::fromJson(aside.value("state", json()));
        const std::string keptAs = aside.value("keptAs", std::string());
        // One incomplete entry rejects the whole record, so nobody acts on a list that silently
        // lacks an item.
        if (!state || keptAs.empty()) return std::nullopt;
        record.setAside.push_back({keptAs, *state});
    }
    // A record without this key counts as not yet placed.
    record.placed = data.value("placed", false);
    return record;
}

}  // namespace

// Drops the last four characters, so "Trip.zip" gives "Trip" and "a.b.zip" gives "a.b".
std::string ZipPlacementRecord::zipped() const { return name.substr(0, name.size() - kArchiveExtension.size()); }

fs::path ZipPlacementJournal::folder() { return platform::foundation::AppHome::current().zipPlacementJournal(); }

Status ZipPlacementJournal::record(const ZipPlacementRecord& record) {
    // Checked before writing because zipPlacementRecordFrom drops a record with any other tag,
    // which would leave it unseen by pending().
    if (!ReplaceJournal::isTag(record.tag))
        return Error{"ZipPlacementJournal", 0, "The zip could not be recorded: its tag is not one of ours"};
    json setAside = json::array();
    for (const auto& aside : record.setAside)
        setAside.push_back({{"keptAs", aside.keptAs}, {"state", device_state_json::toJson(aside.state)}});
    const json data{{"tag", record.tag},
                    {"folder", record.folder},
                    {"name", record.name},
                    {"archive", device_state_json::toJson(record.archive)},
                    {"listed", device_state_json::toJson(record.listed)},
                    {"listedAt", device_state_json::timeToJson(record.listedAt)},
                    {"listedChanged", record.listedChanged ? json(*record.listedChanged) : json()},
                    {"ownEarlier", device_state_json::toJson(record.ownEarlier)},
                    {"setAside", setAside},
                    {"placed", record.placed}};
    return journal_folder::write(folder(), record.tag, data, "ZipPlacementJournal", "The zip could not be recorded");
}

void ZipPlacementJournal::forget(const std::string& tag) {
    // Unlike record(), this ignores a text that is not a tag without reporting an error.
    if (ReplaceJournal::isTag(tag)) journal_folder::forget(folder(), tag);
}

std::vector<ZipPlacementRecord> ZipPlacementJournal::pending() {
    return journal_folder::records<ZipPlacementRecord>(folder(), zipPlacementRecordFrom);
}
