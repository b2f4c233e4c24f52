#include "transfer/UnzipArrival.h"

#include <filesystem>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Log.h"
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

constexpr const char* kDomain = "UnzipArrival";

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

// An unzip into a folder that stands, taken back before any of its items moved: the failure it ends
// with, or why it stays.
Status takenBack(const ReplaceRecord& record, Status failure) {
    const auto outcome = unzip_placement::settle(record, unzip_placement::Way::TakeBack);
    if (!outcome.settled) return Error{kDomain, 1, notSettledText(outcome.notes)};
    return failure;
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

}  // namespace

void run(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& parent, const std::string& name,
         const std::string& archiveName, Done done) {
    ReplaceRecord record = unzipRecord(parent, name, archiveName);
    const auto documents = platform::foundation::AppHome::current().documents();
    const auto arriving = (parent.empty() ? documents : documents / parent) / record.arrivingName();
    recordPlan(record, reader->plan(arriving));
    // Without its record a stop would leave a partial folder nobody explains: nothing starts then.
    if (auto made = makeScratchFolder(record, arriving); !made) {
        reader->close();
        return done(made, {});
    }
    const Status extracted = reader->extractTo(arriving);
    reader->close();
    bool whole = extractedTheRest(extracted);
    if (whole) {
        record.step = ReplaceRecord::Step::Complete;
        // A whole folder the record can't call whole is taken away: stopped as it took its name, it
        // would be taken for a partial one.
        auto recorded = ReplaceJournal::record(record);
        if (!recorded) platform::foundation::log("unzip: the whole folder could not be recorded: " + recorded.error().message);
        whole = recorded.ok();
    }
    ReplaceSettle::run(record, whole ? ReplaceSettle::Way::Finish : ReplaceSettle::Way::PutBack,
                       [done = std::move(done), extracted, whole, name](const ReplaceSettle::Outcome& outcome) {
                           if (!outcome.settled) return done(Error{kDomain, 1, notSettledText(outcome.notes)}, {});
                           if (outcome.nameTaken)
                               return done(Error{kDomain, 2, "an item named \"" + name +
                                                                 "\" came in meanwhile; it was left as it is and the unzipped folder taken away."},
                                           {});
                           if (!extracted.ok() || whole) return done(extracted, {});
                           done(Error{kDomain, 3, "the unzipped folder could not be recorded whole, and was taken away."}, {});
                       });
}

void spread(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& folder,
            const std::string& archiveName, std::vector<UnzipSeenFile> seen, Done done) {
    ReplaceRecord record = unzipRecord(folder, archiveName, archiveName);
    record.spreads = true;
    const fs::path into = unzip_placement::folderOf(record);
    // Decided from the archive's listing and the folder's before anything is extracted.
    const auto plan = reader->plan(into);
    if (const auto inTheWay = unzip_placement::itemsInTheWay(into, pathsOf(plan.files), pathsOf(plan.folders));
        !inTheWay.empty()) {
        reader->close();
        return done(Error{kDomain, 5, itemsInTheWayText(inTheWay)}, {});
    }
    const fs::path scratch = into / record.arrivingName();
    recordPlan(record, plan);
    if (auto made = makeScratchFolder(record, scratch); !made) {
        reader->close();
        return done(made, {});
    }
    const Status extracted = reader->extractTo(scratch);
    reader->close();
    if (!extractedTheRest(extracted)) return done(takenBack(record, extracted), {});

    if (auto read = readTree(scratch, record.unzipWritten); !read) {
        record.unzipWritten.clear();
        return done(takenBack(record, read), {});
    }
    record.unzipSeen = std::move(seen);
    record.step = ReplaceRecord::Step::Complete;
    // A whole tree the record can't call whole is taken away: stopped while its items took their
    // names, it would be taken for a partial one.
    if (auto recorded = ReplaceJournal::record(record); !recorded) {
        platform::foundation::log("unzip: the whole tree could not be recorded: " + recorded.error().message);
        record.step = ReplaceRecord::Step::Building;
        record.unzipWritten.clear();
        return done(takenBack(record, Error{kDomain, 3, "what was unzipped could not be recorded whole, and was taken away."}), {});
    }
    const auto outcome = unzip_placement::settle(record, unzip_placement::Way::Finish);
    if (!outcome.settled) return done(Error{kDomain, 1, notSettledText(outcome.notes)}, {});
    if (outcome.way == unzip_placement::Way::TakeBack) {
        std::string told = outcome.turnedBackBecause + ", so nothing of the archive was put in place.";
        if (!outcome.kept.empty()) told += " " + keptWhileTakenBackText(outcome.kept);
        if (!outcome.leftStanding.empty()) told += " " + leftStandingText(outcome.leftStanding);
        return done(Error{kDomain, 7, told}, {});
    }
    std::string told = outcome.kept.empty() ? std::string() : keptBesideText(outcome.kept);
    if (!outcome.leftStanding.empty()) told += (told.empty() ? "" : " ") + leftStandingText(outcome.leftStanding);
    done(extracted, told);
}

}  // namespace unzip_arrival
