#include "transfer/UnzipArrival.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Log.h"
#include "platform/zip/ZipError.h"
#include "state/ReplaceJournal.h"
#include "transfer/ReplaceSettle.h"
#include "transfer/UnzipSpread.h"

namespace unzip_arrival {

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

constexpr const char* kDomain = "UnzipArrival";
// Names told when items stand in the way, before the rest are only counted.
constexpr std::size_t kNamesTold = 3;

// Whole but for what it names: the rest of the archive is there to keep.
bool extractedTheRest(const Status& extracted) {
    return extracted.ok() || (extracted.error().domain == platform::zip::kZipErrorDomain &&
                              extracted.error().code == static_cast<int>(platform::zip::ZipErrorCode::FailedEntries));
}

bool isThere(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// The scratch folder the record names, made and then recorded by its state, so that the record knows
// it from any folder someone else puts under its names. A failed step leaves neither folder nor record.
Status makeScratchFolder(ReplaceRecord& record, const fs::path& folder) {
    if (auto recorded = ReplaceJournal::record(record); !recorded) return recorded;
    std::error_code made;
    fs::create_directory(folder, made);
    if (made) {
        ReplaceJournal::forget(record.tag);
        return Error{kDomain, 4, made.message()};
    }
    record.arrivingDevice = DeviceItemState::of(folder);
    auto recorded = ReplaceJournal::record(record);
    if (!recorded) {
        std::error_code ignored;
        fs::remove(folder, ignored);
        ReplaceJournal::forget(record.tag);
    }
    return recorded;
}

std::string notSettledText(const std::vector<std::string>& notes) {
    std::string why;
    for (const auto& note : notes) why += (why.empty() ? "" : "; ") + note;
    return "what was unzipped can't be put right now (" + why + "). It will be tried again at the next start.";
}

std::string inTheWayText(const std::vector<std::string>& names) {
    std::string told;
    for (std::size_t i = 0; i < names.size() && i < kNamesTold; ++i) told += (i == 0 ? "\"" : ", \"") + names[i] + "\"";
    if (names.size() > kNamesTold) told += " and " + std::to_string(names.size() - kNamesTold) + " more";
    return (names.size() == 1 ? "an item named " + told + " is" : "items named " + told + " are") +
           " already here, and an unzip replaces nothing; nothing of the archive was put in place. Rename or move " +
           (names.size() == 1 ? "it" : "them") + ", then unzip again.";
}

// What the scratch folder holds at its top, each by its state, and which of those names `into` has already.
Status readTop(const fs::path& scratch, const fs::path& into, std::vector<ReplaceRecord::SpreadItem>& items,
               std::vector<std::string>& taken) {
    std::error_code read;
    for (fs::directory_iterator it(scratch, read), end; !read && it != end; it.increment(read)) {
        const std::string name = it->path().filename().string();
        const auto state = DeviceItemState::of(it->path());
        if (!state) return Error{kDomain, 6, "\"" + name + "\" could not be read"};
        items.push_back({name, *state});
        if (isThere(into / name)) taken.push_back(name);
    }
    if (read) return Error{kDomain, 6, "what was unzipped could not be read: " + read.message()};
    std::sort(taken.begin(), taken.end());
    return Status::success();
}

// The record of an unzip into the device folder `folder`, growing under the scratch form of `name`.
ReplaceRecord unzipRecord(const std::string& folder, const std::string& name, const std::string& archiveName) {
    ReplaceRecord record = ReplaceRecord::arrival(Storage::Device, folder, name);
    record.tag = ReplaceJournal::freshTag();
    record.unzippedFrom = archiveName;
    return record;
}

// A spread unzip taken back before any of its items moved: the failure it ends with, or why it stays.
Status takenBack(const ReplaceRecord& record, Status failure) {
    const auto outcome = unzip_spread::settle(record, unzip_spread::Way::TakeBack);
    if (!outcome.settled) return Error{kDomain, 1, notSettledText(outcome.notes)};
    return failure;
}

}  // namespace

void run(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& parent, const std::string& name,
         const std::string& archiveName, Done done) {
    ReplaceRecord record = unzipRecord(parent, name, archiveName);
    const auto documents = platform::foundation::AppHome::current().documents();
    const auto arriving = (parent.empty() ? documents : documents / parent) / record.arrivingName();
    // Without its record a stop would leave a partial folder nobody explains: nothing starts then.
    if (auto made = makeScratchFolder(record, arriving); !made) {
        reader->close();
        return done(made);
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
                           if (!outcome.settled) return done(Error{kDomain, 1, notSettledText(outcome.notes)});
                           if (outcome.nameTaken)
                               return done(Error{kDomain, 2, "an item named \"" + name +
                                                                 "\" came in meanwhile; it was left as it is and the unzipped folder taken away."});
                           if (!extracted.ok() || whole) return done(extracted);
                           done(Error{kDomain, 3, "the unzipped folder could not be recorded whole, and was taken away."});
                       });
}

void spread(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& folder,
            const std::string& archiveName, Done done) {
    ReplaceRecord record = unzipRecord(folder, archiveName, archiveName);
    record.spreads = true;
    const fs::path into = unzip_spread::folderOf(record);
    const fs::path scratch = into / record.arrivingName();
    if (auto made = makeScratchFolder(record, scratch); !made) {
        reader->close();
        return done(made);
    }
    const Status extracted = reader->extractTo(scratch);
    reader->close();
    if (!extractedTheRest(extracted)) return done(takenBack(record, extracted));

    std::vector<std::string> taken;
    if (auto read = readTop(scratch, into, record.spreadItems, taken); !read) return done(takenBack(record, read));
    if (!taken.empty()) return done(takenBack(record, Error{kDomain, 5, inTheWayText(taken)}));
    record.step = ReplaceRecord::Step::Complete;
    // A whole tree the record can't call whole is taken away: stopped while its items took their
    // names, it would be taken for a partial one.
    if (auto recorded = ReplaceJournal::record(record); !recorded) {
        platform::foundation::log("unzip: the whole tree could not be recorded: " + recorded.error().message);
        record.step = ReplaceRecord::Step::Building;
        return done(takenBack(record, Error{kDomain, 3, "what was unzipped could not be recorded whole, and was taken away."}));
    }
    const auto outcome = unzip_spread::settle(record, unzip_spread::Way::Finish);
    if (!outcome.settled) return done(Error{kDomain, 1, notSettledText(outcome.notes)});
    if (!outcome.nameTaken.empty())
        return done(Error{kDomain, 2, "an item named \"" + outcome.nameTaken +
                                          "\" came in meanwhile; it was left as it is and what was unzipped taken away."});
    if (!outcome.refused.empty()) return done(Error{kDomain, 7, outcome.refused + "; what was unzipped was taken away."});
    done(extracted);
}

}  // namespace unzip_arrival
