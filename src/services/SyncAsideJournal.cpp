/*
 * Keeps the records of folders set aside as JSON, one per tag, in a folder of the application's
 * library. The searches hold nothing in memory: each reads the records afresh through pending and
 * filters them, comparing paths by their sync_paths keys. SyncAsideSettle writes a record again
 * under its tag before moving a folder back, and forgets it once the folder is settled.
 */
#include "services/SyncAsideJournal.h"

#include <algorithm>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "services/SyncPaths.h"
#include "state/JournalFolder.h"
#include "state/ReplaceJournal.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

// Missing texts become empty, and only the three paths are required: an empty id is a valid state,
// from before the move was answered.
std::optional<SyncAsideRecord> asideRecordFrom(const json& data) {
    if (!data.is_object()) return std::nullopt;
    SyncAsideRecord record;
    record.tag = data.value("tag", std::string());
    record.pairFolder = data.value("pairFolder", std::string());
    record.original = data.value("original", std::string());
    record.aside = data.value("aside", std::string());
    record.id = data.value("id", std::string());
    record.puttingBackTo = data.value("puttingBackTo", std::string());
    // A record that cannot say which folder it is about is of no use to anyone: unreadable.
    if (record.original.empty() || record.aside.empty() || record.pairFolder.empty()) return std::nullopt;
    // A revision that is no string is left out, so the settling does not take that file for
    // synced.
    if (const auto files = data.find("files"); files != data.end() && files->is_object()) {
        for (const auto& [key, rev] : files->items())
            if (rev.is_string()) record.files[key] = rev.get<std::string>();
    }
    if (const auto folders = data.find("folders"); folders != data.end() && folders->is_array()) {
        for (const auto& key : *folders)
            if (key.is_string()) record.folders.insert(key.get<std::string>());
    }
    return record;
}

}  // namespace

fs::path SyncAsideJournal::folder() { return platform::foundation::AppHome::current().library() / "SyncAsides"; }

std::string SyncAsideJournal::freshTag() { return ReplaceJournal::freshTag(); }

Status SyncAsideJournal::record(const SyncAsideRecord& record) {
    // The tag is checked before it is used to store anything; forget passes over a bad one
    // silently, while here the caller must learn that nothing was recorded.
    if (!ReplaceJournal::isTag(record.tag)) return Error{"SyncAsideJournal", 0, "The sync could not record a folder it sets aside"};
    // Begun as an object so that a folder without files is written as {} and not as null.
    json files = json::object();
    for (const auto& [key, rev] : record.files) files[key] = rev;
    const json data{{"tag", record.tag},         {"pairFolder", record.pairFolder},
                    {"original", record.original}, {"aside", record.aside},
                    {"id", record.id},           {"files", std::move(files)},
                    {"folders", record.folders}, {"puttingBackTo", record.puttingBackTo}};
    return journal_folder::write(folder(), record.tag, data, "SyncAsideJournal",
                                 "The sync could not record a folder it sets aside");
}

void SyncAsideJournal::forget(const std::string& tag) {
    if (ReplaceJournal::isTag(tag)) journal_folder::forget(folder(), tag);
}

std::vector<SyncAsideRecord> SyncAsideJournal::pending() {
    return journal_folder::records<SyncAsideRecord>(folder(), asideRecordFrom);
}

std::vector<SyncAsideRecord> SyncAsideJournal::pendingBelow(const std::string& dropboxFolder) {
    const std::string folderKey = sync_paths::keyOf(sync_paths::withoutTrailingSlash(dropboxFolder));
    auto records = pending();
    // Judged by the path from before the move, not by where the folder stands now: "/Trip" keeps
    // the record whose original is "/Trip/Album".
    std::erase_if(records, [&](const SyncAsideRecord& record) {
        return !sync_paths::isAtOrBelow(sync_paths::keyOf(record.original), folderKey);
    });
    return records;
}

std::vector<SyncAsideRecord> SyncAsideJournal::pendingOfPair(const std::string& pairFolder) {
    const std::string pairKey = sync_paths::keyOf(sync_paths::withoutTrailingSlash(pairFolder));
    auto records = pending();
    // The pair's own folder must match exactly; a pair on a folder above or below it does not
    // count.
    std::erase_if(records, [&](const SyncAsideRecord& record) { return sync_paths::keyOf(record.pairFolder) != pairKey; });
    return records;
}

std::optional<SyncAsideRecord> SyncAsideJournal::recordTagged(const std::string& tag) {
    for (auto& record : pending())
        if (record.tag == tag) return record;
    return std::nullopt;
}

void SyncAsideJournal::forgetId(const std::string& id) {
    // Records whose move was not yet answered have an empty id too, so an empty one would match
    // and forget them all.
    if (id.empty()) return;
    // The loop runs over a list already read, so forgetting does not disturb it, and it goes on
    // after a match because several records may carry the id.
    for (const auto& record : pending())
        if (record.id == id) forget(record.tag);
}
