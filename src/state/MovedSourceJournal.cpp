/*
 * Translates records of moves and copies between storages to and from JSON, and leaves the files
 * themselves to journal_folder. A record is written under its tag, rewritten under the same tag as
 * the work advances, and dropped by forget; pending reads back what is left. Tags are checked on
 * the way in and out, because they name the files.
 */
#include "state/MovedSourceJournal.h"

#include <optional>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "state/FileAddressJson.h"
#include "state/JournalFolder.h"
#include "state/ReplaceJournal.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

std::optional<MovedSourceRecord::Step> movedSourceStepFrom(const json& data) {
    // Only a missing step reads as arrived. A step of an unknown name gives none, which makes the
    // whole record unreadable rather than guessing whether the source was still untouched.
    const std::string step = data.value("step", std::string("arrived"));
    if (step == "sending") return MovedSourceRecord::Step::Sending;
    if (step == "arrived") return MovedSourceRecord::Step::Arrived;
    return std::nullopt;
}

std::optional<MovedSourceRecord> movedSourceRecordFrom(const json& data) {
    if (!data.is_object()) return std::nullopt;
    MovedSourceRecord record;
    record.tag = data.value("tag", std::string());
    record.name = data.value("name", std::string());
    const auto from = storageFromMode(data.value("from", std::string()));
    const auto to = storageFromMode(data.value("to", std::string()));
    const auto step = movedSourceStepFrom(data);
    // Without these fields the record could not say what moved, from where and to where, so it is
    // refused. The ones read below have a fallback.
    if (!from || !to || !step || record.name.empty() || !ReplaceJournal::isTag(record.tag)) return std::nullopt;
    record.from = *from;
    record.to = *to;
    record.isFolder = data.value("isFolder", true);
    record.step = *step;
    // Unlike the step, a kind that is missing or unknown is taken as a move.
    record.kind = data.value("kind", std::string()) == "copy" ? MovedSourceRecord::Kind::Copy : MovedSourceRecord::Kind::Move;
    // A missing address reads as null, which fromJson turns into none, so the record stays
    // readable without it.
    record.source = file_address_json::fromJson(data.value("source", json()));
    record.arrival = file_address_json::fromJson(data.value("arrival", json()));
    if (const auto told = data.find("told"); told != data.end() && told->is_array())
        for (const auto& line : *told)
            if (line.is_string()) record.told.push_back(line.get<std::string>());
    return record;
}

}  // namespace

fs::path MovedSourceJournal::folder() { return platform::foundation::AppHome::current().movedSourceJournal(); }

Status MovedSourceJournal::record(const MovedSourceRecord& record) {
    // The tag becomes a file name, so it is checked before any path is built from it.
    if (!ReplaceJournal::isTag(record.tag)) return Error{"MovedSourceJournal", 0, "The move could not be recorded: its tag is not one of ours"};
    json data{{"tag", record.tag},
                    {"name", record.name},
                    {"from", std::string(modeText(record.from))},
                    {"to", std::string(modeText(record.to))},
                    {"isFolder", record.isFolder},
                    {"step", record.step == MovedSourceRecord::Step::Sending ? "sending" : "arrived"},
                    {"kind", record.kind == MovedSourceRecord::Kind::Copy ? "copy" : "move"}};
    // Empty optional parts are left out, and read back as none or as an empty list.
    if (record.source) data["source"] = file_address_json::toJson(*record.source);
    if (record.arrival) data["arrival"] = file_address_json::toJson(*record.arrival);
    if (!record.told.empty()) data["told"] = record.told;
    return journal_folder::write(folder(), record.tag, data, "MovedSourceJournal", "The move could not be recorded");
}

void MovedSourceJournal::forget(const std::string& tag) {
    // Any other tag is ignored without a word, so no file outside the journal's own naming is
    // removed.
    if (ReplaceJournal::isTag(tag)) journal_folder::forget(folder(), tag);
}

std::vector<MovedSourceRecord> MovedSourceJournal::pending() { return journal_folder::records<MovedSourceRecord>(folder(), movedSourceRecordFrom); }
