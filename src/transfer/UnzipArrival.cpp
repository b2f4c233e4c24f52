#include "transfer/UnzipArrival.h"

#include <filesystem>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Log.h"
#include "platform/zip/ZipError.h"
#include "state/ReplaceJournal.h"
#include "transfer/ReplaceSettle.h"

namespace unzip_arrival {

using platform::foundation::Error;
using platform::foundation::Status;

namespace {

constexpr const char* kDomain = "UnzipArrival";

// Whole but for what it names: the rest of the archive is there to keep.
bool extractedTheRest(const Status& extracted) {
    return extracted.ok() || (extracted.error().domain == platform::zip::kZipErrorDomain &&
                              extracted.error().code == static_cast<int>(platform::zip::ZipErrorCode::FailedEntries));
}

}  // namespace

void run(std::shared_ptr<platform::zip::ZipArchiveReader> reader, const std::string& parent, const std::string& name,
         const std::string& archiveName, Done done) {
    ReplaceRecord record;
    record.storage = Storage::Device;
    record.folder = parent;
    record.name = name;
    record.hasOld = false;
    record.tag = ReplaceJournal::freshTag();
    record.unzippedFrom = archiveName;
    // Without its record a stop would leave a partial folder nobody explains: nothing starts then.
    if (auto recorded = ReplaceJournal::record(record); !recorded) return done(recorded);

    const auto documents = platform::foundation::AppHome::current().documents();
    const auto arriving = (parent.empty() ? documents : documents / parent) / record.arrivingName();
    // Made here, so that the record knows it by its state from any folder someone else puts under its names.
    std::error_code made;
    std::filesystem::create_directory(arriving, made);
    record.arrivingDevice = platform::foundation::DeviceItemState::of(arriving);
    if (auto recorded = made ? Status(Error{kDomain, 4, made.message()}) : ReplaceJournal::record(record); !recorded) {
        reader->close();
        return done(recorded);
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
                           if (!outcome.settled) {
                               std::string why;
                               for (const auto& note : outcome.notes) why += (why.empty() ? "" : "; ") + note;
                               return done(Error{kDomain, 1, "what was unzipped can't be put right now (" + why +
                                                                 "). It will be tried again at the next start."});
                           }
                           if (outcome.nameTaken)
                               return done(Error{kDomain, 2, "an item named \"" + name +
                                                                 "\" came in meanwhile; it was left as it is and the unzipped folder taken away."});
                           if (!extracted.ok() || whole) return done(extracted);
                           done(Error{kDomain, 3, "the unzipped folder could not be recorded whole, and was taken away."});
                       });
}

}  // namespace unzip_arrival
