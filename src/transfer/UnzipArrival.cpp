#include "transfer/UnzipArrival.h"

#include <filesystem>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/zip/ZipError.h"
#include "state/RemovalGate.h"
#include "state/ReplaceJournal.h"
#include "transfer/ReplaceSettle.h"
#include "transfer/UnzipPlacement.h"
#include "transfer/UnzipTexts.h"

namespace unzip_arrival {

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

constexpr const char* kDomain = kErrorDomain;

// Whole but for what it names: the rest of the archive is there to keep.
bool extractedTheRest(const Status& extracted) {
    return extracted.ok() || (extracted.error().domain == platform::zip::kZipErrorDomain &&
                              extracted.error().code == static_cast<int>(platform::zip::ZipErrorCode::FailedEntries));
}

// The scratch folder the record names, made and then recorded by its state, so that the record knows
// it from any folder someone else puts under its names. A failed step leaves neither folder nor record.
Status makeScratchFolder(ReplaceRecord& record, const fs::path& folder) {
    if (auto recorded = ReplaceJournal::record(record); !recorded) return recorded;
    std::error_code made;
    fs::create_directory(folder, made);
    if (made) {
        ReplaceJournal::forget(record.tag);
        // Told by its kind: the system's own words name no folder and are not the person's.
        return Error{kDomain, 4, "the unzip's folder could not be made: " + made.message(), made.value()};
    }
    record.arrivingDevice = DeviceItemState::of(folder);
    auto recorded = ReplaceJournal::record(record);
    if (!recorded) {
        // Nothing extracted yet: the folder goes while it is as made and empty.
        if (const auto plan = record.unzipScratchPlan()) RemovalGate::remove(*plan);
        ReplaceJournal::forget(record.tag);
    }
    return recorded;
}

// What the extraction will write, kept with the record before it begins.
void recordPlan(ReplaceRecord& record, const platform::zip::ExtractionPlan& plan) {
    for (const auto& file : plan.files)
        record.unzipPlannedFiles.push_back({file.relative, file.size, static_cast<std::int64_t>(file.modified)});
    for (const auto& folder : plan.folders) record.unzipPlannedFolders.push_back(folder.relative);
}

// Every item the tree holds, each folder before what it holds, by its state as written.
Status readTree(const fs::path& scratch, std::vector<UnzipWrittenItem>& written) {
    std::error_code read;
    for (fs::recursive_directory_iterator it(scratch, read), end; !read && it != end; it.increment(read)) {
        const std::string path = it->path().lexically_relative(scratch).generic_string();
        const auto state = DeviceItemState::of(it->path());
        if (!state) return Error{kDomain, 6, "\"" + path + "\" could not be read"};
        written.push_back({path, *state});
    }
    if (read) return Error{kDomain, 6, "what was unzipped could not be read: " + read.message(), read.value()};
    return Status::success();
}

// The record of an unzip into the device folder `folder`, growing under the scratch form of `name`.
ReplaceRecord unzipRecord(const std::string& folder, const std::string& name, const std::string& archiveName) {
    ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, folder, name);
    record.tag = ReplaceJournal::freshTag();
    record.unzippedFrom = archiveName;
    return record;
}

// The paths an extraction plan writes, files and folders apart.
std::vector<std::string> pathsOf(const std::vector<platform::zip::PlannedFile>& files) {
    std::vector<std::string> paths;
    for (const auto& file : files) paths.push_back(file.relative);
    return paths;
}
std::vector<std::string> pathsOf(const std::vector<platform::zip::PlannedFolder>& folders) {
    std::vector<std::string> paths;
    for (const auto& folder : folders) paths.push_back(folder.relative);
    return paths;
}

// The extraction stops once `cancel` is set.
platform::zip::ZipProgress cancelledBy(std::atomic<bool>& cancel) {
    platform::zip::ZipProgress progress;
    progress.cancel = &cancel;
    return progress;
}

Error cancelledError() { return platform::zip::zipError(platform::zip::ZipErrorCode::Cancelled, "the unzip was cancelled"); }

// What an unzip into a folder that stands ended with, handed from the thread that did it to the main one.
struct Ending {
    Status result = Status::success();
    std::string told;
};

// What a take-back left for the person to read: files kept beside their names, what was saved there since.
std::string toldOfTakeBack(const unzip_placement::Outcome& outcome) {
    std::string told;
    if (!outcome.kept.empty()) told = keptWhileTakenBackText(outcome.kept);
    if (!outcome.leftStanding.empty()) told += (told.empty() ? "" : " ") + leftStandingText(outcome.leftStanding);
    return told;
}

// The whole of an unzip into a folder that stands, off the main loop: see spread.
Ending spreadInto(platform::zip::ZipArchiveReader& reader, const std::string& folder, const std::string& archiveName,
                  std::vector<UnzipSeenFile> seen, std::atomic<bool>& cancel) {
    ReplaceRecord record = unzipRecord(folder, archiveName, archiveName);
    record.spreads = true;
    const fs::path into = unzip_placement::folderOf(record);
    // Decided from the archive's listing and the folder's before anything is extracted.
    const auto plan = reader.plan(into);
    // A link in the way is told as one, also where it leads out of the folder.
    if (const auto inTheWay = unzip_placement::itemsInTheWay(into, pathsOf(plan.files), pathsOf(plan.folders), plan.throughLinks);
        !inTheWay.empty())
        return {Error{kDomain, 5, itemsInTheWayText(inTheWay)}, {}};
    if (auto checked = reader.checkEntries(into); !checked) return {checked, {}};
    // Only what the unzip adds: the archive is read where it stands.
    if (auto room = platform::zip::checkRoom(into, plan.totalBytes); !room) return {room, {}};
    if (cancel.load()) return {cancelledError(), {}};
    const fs::path scratch = into / record.arrivingName();
    recordPlan(record, plan);
    if (auto made = makeScratchFolder(record, scratch); !made) return {made, {}};
    const Status extracted = reader.extractTo(scratch, cancelledBy(cancel));
    const auto takenBackWith = [&](Status failure) {
        const auto outcome = unzip_placement::settle(record, unzip_placement::Way::TakeBack);
        if (!outcome.settled) return Ending{Error{kDomain, 1, notSettledText(outcome.notes)}, {}};
        return Ending{std::move(failure), toldOfTakeBack(outcome)};
    };
    if (!extractedTheRest(extracted)) return takenBackWith(extracted);
    if (auto read = readTree(scratch, record.unzipWritten); !read) {
        record.unzipWritten.clear();
        return takenBackWith(read);
    }
    if (cancel.load()) return takenBackWith(cancelledError());
    record.unzipSeen = std::move(seen);
    record.step = ReplaceRecord::Step::Complete;
    // A whole tree the record can't call whole is taken away: stopped while its items took their
    // names, it would be taken for a partial one.
    if (auto recorded = ReplaceJournal::record(record); !recorded) {
        platform::foundation::log("unzip: the whole tree could not be recorded: " + recorded.error().message);
        record.step = ReplaceRecord::Step::Building;
        record.unzipWritten.clear();
        return takenBackWith(Error{kDomain, 3, "what was unzipped could not be recorded whole, and was taken away."});
    }
    const auto outcome = unzip_placement::settle(record, unzip_placement::Way::Finish, &cancel);
    if (!outcome.settled) return {Error{kDomain, 1, notSettledText(outcome.notes)}, {}};
    if (outcome.cancelled) return {cancelledError(), toldOfTakeBack(outcome)};
    if (outcome.way == unzip_placement::Way::TakeBack) {
        std::string told = outcome.turnedBackBecause + ", so nothing of the archive was put in place.";
        if (const std::string after = toldOfTakeBack(outcome); !after.empty()) told += " " + after;
        return {Error{kDomain, 7, told}, {}};
    }
    std::string told = outcome.kept.empty() ? std::string() : keptBesideText(outcome.kept);
    if (!outcome.leftStanding.empty()) told += (told.empty() ? "" : " ") + leftStandingText(outcome.leftStanding);
    return {extracted, told};
}

}  // namespace

void run(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& parent, const std::string& name,
         const std::string& archiveName, Cancel cancel, Done done) {
    // What the extraction off the main loop hands to the settle on it.
    struct Extraction {
        ReplaceRecord record;
        Status started = Status::success();
        Status extracted = Status::success();
        bool whole = false;
    };
    auto extraction = std::make_shared<Extraction>(Extraction{unzipRecord(parent, name, archiveName)});
    const auto documents = platform::foundation::AppHome::current().documents();
    const auto arriving = (parent.empty() ? documents : documents / parent) / extraction->record.arrivingName();
    platform::foundation::RunLoop::main().runInBackground(
        [reader, arriving, cancel, extraction] {
            ReplaceRecord& record = extraction->record;
            const auto plan = reader->plan(arriving);
            recordPlan(record, plan);
            // Told before anything is written; without its record a stop would leave a partial folder
            // nobody explains: nothing starts then.
            extraction->started = platform::zip::checkRoom(arriving, plan.totalBytes);
            if (extraction->started) extraction->started = makeScratchFolder(record, arriving);
            if (!extraction->started) return reader->close();
            extraction->extracted = reader->extractTo(arriving, cancelledBy(*cancel));
            reader->close();
            extraction->whole = extractedTheRest(extraction->extracted);
            if (extraction->whole) {
                record.step = ReplaceRecord::Step::Complete;
                // A whole folder the record can't call whole is taken away: stopped as it took its name, it
                // would be taken for a partial one.
                auto recorded = ReplaceJournal::record(record);
                if (!recorded) platform::foundation::log("unzip: the whole folder could not be recorded: " + recorded.error().message);
                extraction->whole = recorded.ok();
            }
        },
        [extraction, cancel, done = std::move(done), name] {
            if (!extraction->started) return done(extraction->started, {});
            // Cancelled once whole, before its folder took its name: it is taken away all the same.
            const bool cancelled = cancel->load();
            const bool finish = extraction->whole && !cancelled;
            ReplaceSettle::run(extraction->record, finish ? ReplaceSettle::Way::Finish : ReplaceSettle::Way::PutBack,
                               [done, extraction, finish, cancelled, name](const ReplaceSettle::Outcome& outcome) {
                                   if (!outcome.settled) return done(Error{kDomain, 1, notSettledText(outcome.notes)}, {});
                                   if (cancelled) return done(cancelledError(), {});
                                   if (outcome.nameTaken)
                                       return done(Error{kDomain, 2, "an item named \"" + name +
                                                                         "\" came in meanwhile; it was left as it is and the unzipped folder taken away."},
                                                   {});
                                   if (!extraction->extracted.ok() || finish) return done(extraction->extracted, {});
                                   done(Error{kDomain, 3, "the unzipped folder could not be recorded whole, and was taken away."}, {});
                               });
        },
        "unzip into a new folder");
}

void spread(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& folder,
            const std::string& archiveName, std::vector<UnzipSeenFile> seen, Cancel cancel, Done done) {
    auto ending = std::make_shared<Ending>();
    platform::foundation::RunLoop::main().runInBackground(
        [reader, folder, archiveName, seen = std::move(seen), cancel, ending]() mutable {
            *ending = spreadInto(*reader, folder, archiveName, std::move(seen), *cancel);
            reader->close();
        },
        [ending, done = std::move(done)] { done(ending->result, ending->told); }, "unzip into a folder that stands");
}

}  // namespace unzip_arrival
