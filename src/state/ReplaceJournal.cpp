/*
 * Turns replace records into JSON and back, and keeps each under its tag in the journal folder. A
 * record is written by record(), read back through recordFrom by pending(), and dropped together
 * with its written log by forget(). The scratch names are not stored: they are worked out from the
 * name and the tag each time, so the tag must be set before a name is asked for and must not
 * change afterwards. Nothing is cached in memory, so isScratchName reads the journal again when a
 * name has the right form.
 */
#include "state/ReplaceJournal.h"

#include <algorithm>
#include <random>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NameWithin.h"
#include "state/DeviceStateJson.h"
#include "state/FileAddressJson.h"
#include "state/JournalFolder.h"
#include "state/SyncedDeleteJournal.h"
#include "state/WrittenLog.h"

namespace fs = std::filesystem;
using nlohmann::json;
using platform::foundation::DeviceItemState;
using platform::foundation::Status;

namespace {

// Both markers are part of names already on disk. As scratch names are worked out afresh from a
// record, a changed marker would no longer find an item that was renamed under the old one.
constexpr const char* kAside = ".replacing-";
constexpr const char* kArriving = ".arriving-";
// Eight hex digits: enough that two replaces of one folder never meet, short enough to read.
constexpr std::size_t kTagLength = 8;

// Something must stand before the marker. With ".replacing-" the tail is 11 + 8 = 19 characters,
// so ".replacing-0123abcd" alone is refused and "a.replacing-0123abcd" is accepted.
bool endsWithTagAfter(std::string_view name, std::string_view marker) {
    const std::size_t tail = marker.size() + kTagLength;
    if (name.size() <= tail) return false;
    const std::string_view end = name.substr(name.size() - tail);
    return end.substr(0, marker.size()) == marker && ReplaceJournal::isTag(end.substr(marker.size()));
}

// An unzip's file set aside whose name had to be cut carries its place among the files set aside
// after the tag (".replacing-<tag>.<n>"): the name without it.
std::string_view withoutPlace(std::string_view name) {
    // "a.replacing-0123abcd.12" loses its ".12". Without a place, the last dot is the marker's own
    // and letters follow it, so even a tag made of digits alone stays on the name.
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return name;
    const std::string_view place = name.substr(dot + 1);
    return place.find_first_not_of("0123456789") == std::string_view::npos ? name.substr(0, dot) : name;
}

const char* styleText(ReplaceRecord::Style style) { return style == ReplaceRecord::Style::Scratch ? "scratch" : "inPlace"; }

const char* stepText(ReplaceRecord::Step step) {
    switch (step) {
        case ReplaceRecord::Step::Building: return "building";
        case ReplaceRecord::Step::Complete: return "complete";
        case ReplaceRecord::Step::Undoing: return "undoing";
    }
    // Reached only by a value outside the enum; it is then recorded as the step whose stop undoes
    // the replace.
    return "building";
}

std::optional<ReplaceRecord::Step> stepFrom(const std::string& text) {
    if (text == "building") return ReplaceRecord::Step::Building;
    if (text == "complete") return ReplaceRecord::Step::Complete;
    if (text == "undoing") return ReplaceRecord::Step::Undoing;
    // An unknown word is not taken for a step: recordFrom then refuses the record, since the step
    // decides between finishing and undoing.
    return std::nullopt;
}

// Each item of `key` as `make` takes its path, name kept and state; false when one can't be read.
template <typename Make>
bool eachUnzipItem(const json& data, const char* key, const char* pathKey, Make make) {
    // A missing key reads as an empty list, so a record without it stays readable; a key that
    // holds something other than a list makes the whole record unreadable.
    const json items = data.value(key, json::array());
    if (!items.is_array()) return false;
    for (const auto& item : items) {
        // The state is required, while a missing path or kept name merely reads as empty.
        const auto state = item.is_object() ? device_state_json::fromJson(item.value("state", json())) : std::nullopt;
        if (!state) return false;
        // Items are handed over as they are read, so a later bad one leaves the earlier ones in
        // the record. That does no harm because recordFrom drops the whole record on false.
        make(item.value(pathKey, std::string()), item.value("keptAs", std::string()), *state);
    }
    return true;
}

// An unzip's items. What it wrote is kept under the key of the records that knew only the items of
// the archive's top, whose paths are those items' names.
bool unzipItemsFrom(const json& data, ReplaceRecord& record) {
    // The keys and path names here must match those keepUnzipItems writes; note that "spreadItems"
    // holds its path under "name", the other two lists under "path".
    return eachUnzipItem(data, "spreadItems", "name",
                         [&](std::string path, std::string, DeviceItemState state) {
                             record.unzipWritten.push_back({std::move(path), state});
                         }) &&
           eachUnzipItem(data, "unzipSeen", "path",
                         [&](std::string path, std::string, DeviceItemState state) {
                             record.unzipSeen.push_back({std::move(path), state});
                         }) &&
           eachUnzipItem(data, "unzipKept", "path", [&](std::string path, std::string keptAs, DeviceItemState state) {
               record.unzipKept.push_back({std::move(path), std::move(keptAs), state});
           });
}

// What an unzip planned to write; false when it can't be read.
bool unzipPlanFrom(const json& data, ReplaceRecord& record) {
    // As with the items, missing lists read as empty. Within a file entry missing values fall back
    // to an empty path and zeros; only an entry of the wrong kind refuses the plan.
    const json files = data.value("unzipPlannedFiles", json::array());
    const json folders = data.value("unzipPlannedFolders", json::array());
    if (!files.is_array() || !folders.is_array()) return false;
    for (const auto& file : files) {
        if (!file.is_object()) return false;
        record.unzipPlannedFiles.push_back({file.value("path", std::string()), file.value("size", std::uint64_t(0)),
                                            file.value("modified", std::int64_t(0))});
    }
    for (const auto& folder : folders) {
        if (!folder.is_string()) return false;
        record.unzipPlannedFolders.push_back(folder.get<std::string>());
    }
    return true;
}

// The counterpart of unzipPlanFrom: the two must agree on the keys, among them "modified" for
// modifiedSeconds.
void keepUnzipPlan(const ReplaceRecord& record, json& data) {
    json files = json::array();
    for (const auto& file : record.unzipPlannedFiles)
        files.push_back({{"path", file.path}, {"size", file.size}, {"modified", file.modifiedSeconds}});
    data["unzipPlannedFiles"] = std::move(files);
    data["unzipPlannedFolders"] = record.unzipPlannedFolders;
}

void keepUnzipItems(const ReplaceRecord& record, json& data) {
    json written = json::array(), seen = json::array(), kept = json::array();
    for (const auto& item : record.unzipWritten) written.push_back({{"name", item.path}, {"state", device_state_json::toJson(item.state)}});
    for (const auto& file : record.unzipSeen) seen.push_back({{"path", file.path}, {"state", device_state_json::toJson(file.state)}});
    for (const auto& file : record.unzipKept)
        kept.push_back({{"path", file.path}, {"keptAs", file.keptAs}, {"state", device_state_json::toJson(file.state)}});
    // Called only for a record that spreads, so the flag can be a plain true: where the key is
    // missing, recordFrom reads false.
    data["spreads"] = true;
    data["spreadItems"] = std::move(written);
    data["unzipSeen"] = std::move(seen);
    data["unzipKept"] = std::move(kept);
}

// When the old item was listed; none in a record an older version wrote.
std::optional<platform::foundation::WallTime> listedAtFrom(const json& data) {
    // A missing time is told apart from a recorded zero here; asRecorded decides what a missing
    // one stands for.
    if (!data.contains("oldListedAt")) return std::nullopt;
    // The time is kept on disk in nanoseconds, whatever the tick of WallTime. record() converts to
    // the same unit, so the two must change together.
    return platform::foundation::WallTime(std::chrono::duration_cast<platform::foundation::WallTime::duration>(
        std::chrono::nanoseconds(data.value("oldListedAt", std::int64_t(0)))));
}

std::optional<ReplaceRecord> recordFrom(const json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto storage = storageFromMode(data.value("storage", std::string()));
    const auto step = stepFrom(data.value("step", std::string()));
    const std::string name = data.value("name", std::string());
    const std::string tag = data.value("tag", std::string());
    // Without these four a record can't be acted on: where it happened, how far it got, and the
    // two parts its scratch names are made of. An empty folder is no reason to refuse, as it
    // stands for the root.
    if (!storage || !step || name.empty() || !ReplaceJournal::isTag(tag)) return std::nullopt;
    const std::string folder = data.value("folder", std::string());
    // A record without "hasOld" is read as a replace of an old item, and one without "oldIsFolder"
    // as a replace of a folder.
    ReplaceRecord record =
        data.value("hasOld", true)
            ? ReplaceRecord(*storage, folder, name,
                            ReplacedItem::asRecorded(data.value("oldIsFolder", true), data.value("oldId", std::string()),
                                                     data.value("oldRevision", std::string()),
                                                     device_state_json::fromJson(data.value("oldDevice", json())),
                                                     data.value("oldContentRevision", std::string()), listedAtFrom(data)))
            : ReplaceRecord::arrival(*storage, folder, name);
    record.tag = tag;
    record.step = *step;
    record.asideRevision = data.value("asideRevision", std::string());
    record.arrivingId = data.value("arrivingId", std::string());
    record.arrivingDevice = device_state_json::fromJson(data.value("arrivingDevice", json()));
    // Unlike the step, an unknown or missing style does not refuse the record: it reads as
    // Scratch.
    record.style = data.value("style", std::string()) == "inPlace" ? ReplaceRecord::Style::InPlace : ReplaceRecord::Style::Scratch;
    record.move = data.value("move", false);
    record.byMove = data.value("byMove", false);
    record.movedFrom = storageFromMode(data.value("movedFrom", std::string()));
    record.movedSource = file_address_json::fromJson(data.value("movedSource", json()));
    record.syncedWith = data.value("syncedWith", std::string());
    record.unzippedFrom = data.value("unzippedFrom", std::string());
    record.spreads = data.value("spreads", false);
    // A half-read unzip would leave items nobody accounts for, so one unreadable entry drops the
    // record.
    if (!unzipItemsFrom(data, record) || !unzipPlanFrom(data, record)) return std::nullopt;
    // No list and an empty list differ: a missing key leaves arrivingFiles unset, while an empty
    // array sets it to a list of no files. record() keeps the same difference by leaving the key
    // out.
    if (const json files = data.value("arrivingFiles", json()); files.is_array()) {
        record.arrivingFiles.emplace();
        for (const auto& file : files) {
            if (!file.is_object()) return std::nullopt;
            record.arrivingFiles->push_back({file.value("path", std::string()), file.value("contentHash", std::string())});
        }
    }
    record.deleting = data.value("deleting", false);
    record.keptAs = data.value("keptAs", std::string());
    record.keptNewer = data.value("keptNewer", false);
    return record;
}

}  // namespace

// Lower-case digits only, and exactly eight: "0123ABCD" is refused. Such a text holds no dot or
// separator, so it can serve as a file's name in the journal folder.
bool ReplaceJournal::isTag(std::string_view text) {
    return text.size() == kTagLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Starts with an empty contentRevision, where asRecorded takes the one that was kept.
ReplacedItem::ReplacedItem(const ListedItem& listed)
    : ReplacedItem(listed.isFolder, listed.id, listed.revision, listed.device, {}, listed.listedAt) {}

ReplacedItem::ReplacedItem(bool isFolder, std::string id, std::string revision, std::optional<DeviceItemState> device,
                           std::string contentRevision, platform::foundation::WallTime listedAt)
    : isFolder(isFolder),
      id(std::move(id)),
      revision(std::move(revision)),
      device(std::move(device)),
      contentRevision(std::move(contentRevision)),
      m_listedAt(listedAt) {}

// The one way to make an item without knowing its listing time, which is why it is a named
// function and the constructor behind it is private.
ReplacedItem ReplacedItem::asRecorded(bool isFolder, std::string id, std::string revision, std::optional<DeviceItemState> device,
                                      std::string contentRevision, std::optional<platform::foundation::WallTime> listedAt) {
    return ReplacedItem(isFolder, std::move(id), std::move(revision), std::move(device), std::move(contentRevision),
                        listedAt.value_or(kListedAtOfAnOlderRecord));
}

// The old item is wrapped in an optional to reach the private constructor; passed on as it is, it
// would select this same constructor again.
ReplaceRecord::ReplaceRecord(Storage storage, std::string folder, std::string name, ReplacedItem old)
    : ReplaceRecord(storage, std::move(folder), std::move(name), std::optional<ReplacedItem>(std::move(old))) {}

ReplaceRecord::ReplaceRecord(Storage storage, std::string folder, std::string name, std::optional<ReplacedItem> old)
    : storage(storage), folder(std::move(folder)), name(std::move(name)), old(std::move(old)) {}

// Callers outside can't pass an empty old item to the public constructor, so a record with nothing
// to replace has to be asked for by this name.
ReplaceRecord ReplaceRecord::arrival(Storage storage, std::string folder, std::string name) {
    return ReplaceRecord(storage, std::move(folder), std::move(name), std::nullopt);
}

// "Album" with the tag "0123abcd" steps aside as "Album.replacing-0123abcd".
std::string ReplaceRecord::asideName() const { return platform::foundation::nameWithin(name, kAside + tag); }
std::string ReplaceRecord::arrivingName() const { return platform::foundation::nameWithin(name, kArriving + tag); }
std::string ReplaceRecord::asideNameOf(std::size_t seen) const {
    // Only the last part of the path is used: "Sub/a.txt" gives "a.txt.replacing-0123abcd". An
    // index past the end of unzipSeen throws.
    const std::string fileName = fs::path(unzipSeen.at(seen).path).filename().string();
    const std::string tail = kAside + tag;
    // Whole, the file's own name tells its scratch name from every other; cut, two names that differ
    // only at their ends would meet, so its place among the files set aside does, after the tag (a
    // whole one ends in the tag's digits, never in ".<n>").
    if (fileName.size() + tail.size() <= platform::foundation::kLongestName) return fileName + tail;
    // The place is the index in unzipSeen, whose order the array on disk keeps. Reordering that
    // list once files were set aside would give a cut name to another file.
    return platform::foundation::nameWithin(fileName, tail + "." + std::to_string(seen));
}

std::optional<ScratchPlan> ReplaceRecord::unzipScratchPlan() const {
    // Without the folder's recorded state there is nothing to know it by, so no plan is given even
    // when planned files are recorded.
    if (!arrivingDevice) return std::nullopt;
    return ScratchPlan{FileAddress{Storage::Device, folder, arrivingName()}, *arrivingDevice, unzipPlannedFiles, unzipPlannedFolders};
}

std::string ReplaceJournal::freshTag() {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string tag;
    // One digit for each draw gives 16^8, about 4.29 billion, possible tags. Existing records are
    // not looked up, so two tags differ by chance alone.
    for (std::size_t i = 0; i < kTagLength; ++i) tag += kDigits[random() % 16];
    return tag;
}

fs::path ReplaceJournal::folder() { return platform::foundation::AppHome::current().replaceJournal(); }

// Writes the whole record anew under its tag, so a caller changes the fields and calls this again
// before the next step. A key added here needs its reading in recordFrom, with a default that
// suits records without it.
Status ReplaceJournal::record(const ReplaceRecord& record) {
    json data{{"storage", std::string(modeText(record.storage))},
              {"folder", record.folder},
              {"name", record.name},
              {"hasOld", record.old.has_value()},
              {"asideRevision", record.asideRevision},
              {"arrivingId", record.arrivingId},
              {"arrivingDevice", device_state_json::toJson(record.arrivingDevice)},
              {"tag", record.tag},
              {"style", styleText(record.style)},
              {"move", record.move},
              {"byMove", record.byMove},
              {"syncedWith", record.syncedWith},
              {"unzippedFrom", record.unzippedFrom},
              {"deleting", record.deleting},
              {"keptAs", record.keptAs},
              {"keptNewer", record.keptNewer},
              {"step", stepText(record.step)}};
    // The old item's keys exist only along with it; "hasOld" tells the reader which kind of record
    // to make.
    if (record.old) {
        data["oldIsFolder"] = record.old->isFolder;
        data["oldId"] = record.old->id;
        data["oldRevision"] = record.old->revision;
        data["oldContentRevision"] = record.old->contentRevision;
        data["oldDevice"] = device_state_json::toJson(record.old->device);
        data["oldListedAt"] = static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(record.old->listedAt().time_since_epoch()).count());
    }
    if (record.movedFrom) data["movedFrom"] = std::string(modeText(*record.movedFrom));
    if (record.movedSource) data["movedSource"] = file_address_json::toJson(*record.movedSource);
    if (record.arrivingFiles) {
        json files = json::array();
        for (const auto& file : *record.arrivingFiles) files.push_back({{"path", file.path}, {"contentHash", file.contentHash}});
        data["arrivingFiles"] = std::move(files);
    }
    if (record.spreads) keepUnzipItems(record, data);
    // Asked by the archive and not by `spreads`, so that an unzip into a new folder keeps its plan
    // too.
    if (!record.unzippedFrom.empty()) keepUnzipPlan(record, data);
    auto written = journal_folder::write(folder(), record.tag, data, "ReplaceJournal", "The replace could not be recorded");
    // The new item the program writes on the device, under the scratch name or (one that comes in in one
    // step once the old one stepped aside) under the name, is recorded entry by entry as it is written;
    // an unzip's goes by its plan instead, and a moved source is the person's own.
    const bool writesOnDevice = record.storage == Storage::Device && !record.move && !record.deleting && record.unzippedFrom.empty();
    // The log is begun only once the record stands, so a failed write starts none. Rewriting the
    // record for a later step passes here too, and begins it again with the same tag.
    if (written.ok() && writesOnDevice) {
        // For "Album" in "Music" with the tag "0123abcd", the log is begun for
        // "Music/Album.arriving-0123abcd" below Documents when the style is Scratch, and for
        // "Music/Album" when it is InPlace.
        const fs::path documents = platform::foundation::AppHome::current().documents();
        const bool underScratchName = record.style == ReplaceRecord::Style::Scratch;
        WrittenLog::begin(record.tag, (record.folder.empty() ? documents : documents / record.folder) /
                                          (underScratchName ? record.arrivingName() : record.name));
    }
    return written;
}

void ReplaceJournal::forget(const std::string& tag) {
    // The tag becomes a file's name, so a text that is not one, an empty tag included, removes
    // nothing.
    if (!isTag(tag)) return;
    journal_folder::forget(folder(), tag);
    WrittenLog::forget(tag);
}

// Reads the folder at each call; a record for which recordFrom gives nothing is left out.
std::vector<ReplaceRecord> ReplaceJournal::pending() { return journal_folder::records<ReplaceRecord>(folder(), recordFrom); }

bool ReplaceJournal::isScratchName(const std::string& name) {
    if (SyncedDeleteJournal::isScratchName(name)) return true;
    // The form of the name is checked first, so that an ordinary name costs no reading of the
    // journal. Only a file set aside can carry a place after its tag, hence withoutPlace for that
    // marker alone.
    if (!endsWithTagAfter(withoutPlace(name), kAside) && !endsWithTagAfter(name, kArriving)) return false;
    // Anyone may name an item so: only one a replace's record names is the program's own.
    const auto records = pending();
    // Names are compared whole and without the record's folder, so a match counts wherever the
    // name is met.
    return std::any_of(records.begin(), records.end(), [&](const ReplaceRecord& record) {
        if (record.asideName() == name || record.arrivingName() == name) return true;
        // The cut names depend on the place in the list, so each file's scratch name is worked out
        // in turn.
        for (std::size_t seen = 0; seen < record.unzipSeen.size(); ++seen)
            if (record.asideNameOf(seen) == name) return true;
        return false;
    });
}
