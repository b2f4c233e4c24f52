/*
 * Keeps one JSON record for each folder delete under way and reads the leftover ones back.
 * record() turns a SyncedDeleteRecord into named fields and hands them to journal_folder under the
 * record's tag; pending() takes the same fields back through syncedDeleteRecordFrom, so the two
 * must agree on key names and step texts. A delete keeps one tag through its steps, and forget()
 * drops the record by that tag. isScratchName() builds on pending() to tell a folder set aside by
 * a delete from one that merely looks alike.
 */
#include "state/SyncedDeleteJournal.h"

#include <algorithm>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NameWithin.h"
#include "state/DeviceStateJson.h"
#include "state/JournalFolder.h"
#include "state/ReplaceJournal.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

constexpr const char* kDeletingMark = ".deleting-";

// These texts are what the record stores and syncedDeleteStepFrom reads back, so a new step needs
// its text in both functions.
const char* syncedDeleteStepText(SyncedDeleteRecord::Step step) {
    switch (step) {
        case SyncedDeleteRecord::Step::TurningOff: return "turningOff";
        case SyncedDeleteRecord::Step::DeviceAside: return "deviceAside";
        case SyncedDeleteRecord::Step::OnDropbox: return "onDropbox";
    }
    // Reached only by a value outside the enumerators, which is then stored as the earliest step.
    return "turningOff";
}

std::optional<SyncedDeleteRecord::Step> syncedDeleteStepFrom(const std::string& text) {
    if (text == "turningOff") return SyncedDeleteRecord::Step::TurningOff;
    if (text == "deviceAside") return SyncedDeleteRecord::Step::DeviceAside;
    if (text == "onDropbox") return SyncedDeleteRecord::Step::OnDropbox;
    // An unknown or missing text gives none rather than a default step, and the whole record is
    // then dropped.
    return std::nullopt;
}

std::optional<SyncedDeleteRecord> syncedDeleteRecordFrom(const json& data) {
    if (!data.is_object()) return std::nullopt;
    SyncedDeleteRecord record;
    record.tag = data.value("tag", std::string());
    record.folder = data.value("folder", std::string());
    record.name = data.value("name", std::string());
    record.device = device_state_json::fromJson(data.value("device", json()));
    const auto listedAt = device_state_json::timeFromJson(data.value("listedAt", json()));
    const auto step = syncedDeleteStepFrom(data.value("step", std::string()));
    // Time, step, name and tag are required. A missing device state, Dropbox path or identifier
    // does not reject the record, since a delete may have none of them.
    if (!listedAt || !step || record.name.empty() || !ReplaceJournal::isTag(record.tag)) return std::nullopt;
    record.listedAt = *listedAt;
    record.step = *step;
    record.dropboxPath = data.value("dropboxPath", std::string());
    record.dropboxId = data.value("dropboxId", std::string());
    record.deviceKeptAs = data.value("deviceKeptAs", std::string());
    return record;
}

}  // namespace

std::string SyncedDeleteRecord::asideName() const { return platform::foundation::nameWithin(name, kDeletingMark + tag); }

fs::path SyncedDeleteJournal::folder() { return platform::foundation::AppHome::current().syncedDeleteJournal(); }

Status SyncedDeleteJournal::record(const SyncedDeleteRecord& record) {
    if (!ReplaceJournal::isTag(record.tag))
        return Error{"SyncedDeleteJournal", 0, "The delete could not be recorded: its tag is not one of ours"};
    const json data{{"tag", record.tag},
                    {"folder", record.folder},
                    {"name", record.name},
                    {"device", device_state_json::toJson(record.device)},
                    {"listedAt", device_state_json::timeToJson(record.listedAt)},
                    {"dropboxPath", record.dropboxPath},
                    {"dropboxId", record.dropboxId},
                    {"deviceKeptAs", record.deviceKeptAs},
                    {"step", syncedDeleteStepText(record.step)}};
    return journal_folder::write(folder(), record.tag, data, "SyncedDeleteJournal", "The delete could not be recorded");
}

void SyncedDeleteJournal::forget(const std::string& tag) {
    if (ReplaceJournal::isTag(tag)) journal_folder::forget(folder(), tag);
}

std::vector<SyncedDeleteRecord> SyncedDeleteJournal::pending() {
    return journal_folder::records<SyncedDeleteRecord>(folder(), syncedDeleteRecordFrom);
}

bool SyncedDeleteJournal::isScratchName(const std::string& name) {
    // The cheap test comes first: the journal is read only for names that hold the mark.
    if (name.find(kDeletingMark) == std::string::npos) return false;
    // Anyone may name an item so: only one a record names is the program's own.
    const auto records = pending();
    // Whole names are compared, each derived by asideName(), so a folder called "Trip.deleting-x"
    // that no record names is an ordinary one.
    return std::any_of(records.begin(), records.end(), [&](const SyncedDeleteRecord& record) { return record.asideName() == name; });
}
