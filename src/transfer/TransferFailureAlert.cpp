#include "transfer/TransferFailureAlert.h"

#include "actions/FailureCause.h"
#include "actions/StorageRequests.h"

namespace {

constexpr const char* kSkyDriveFailure = "Operation failed.Please Try again latet.";

AlertText wordsFor(Storage source, Storage destination, TransferRun::Kind kind, const TransferRun::Outcome& outcome) {
    const auto& cause = outcome.clientError;
    // Where the program itself refused (changed since listed, a name taken, a folder gone) its words
    // say why, whatever the pair: a general failure would have the person try again, and so replace
    // what another device saved.
    if (!cause) return {outcome.title.empty() ? "Error" : outcome.title, outcome.message};
    // Where a service, the line or this device failed, the pair's own words, and the cause on a line of
    // its own after them: a wait longer than a person waits, a stalled or unanswered transfer too, so
    // that the cause says trying later may work. SkyDrive's words are for its own failures: one of
    // this device is told in the run's words.
    const bool move = kind == TransferRun::Kind::Move;
    const bool serviceFailed = cause->systemCode == 0 && !StorageRequests::isOwnWords(*cause);
    if ((source == Storage::SkyDrive || destination == Storage::SkyDrive) && serviceFailed)
        return {"Message", withCause(kSkyDriveFailure, cause)};
    if (source == destination && outcome.relocationFailed) {
        if (source == Storage::Dropbox) return {"Error", withCause(move ? "Moving failed" : "Copying failed", cause)};
        if (source == Storage::GoogleDrive) return {"Error", withCause(move ? "Can't move file" : "Can't copy file", cause)};
    }
    if (destination == Storage::GoogleDrive && outcome.message == "File uploading failed")
        return {"Message", withCause("Can't upload photo", cause)};
    if (source == Storage::GoogleDrive && destination == Storage::Device && outcome.message == "File loading failed")
        return {"Message", withCause(outcome.message, cause)};
    return {outcome.title.empty() ? "Error" : outcome.title, withCause(outcome.message, cause)};
}

}  // namespace

AlertText transferFailureAlert(Storage source, Storage destination, TransferRun::Kind kind,
                               const TransferRun::Outcome& outcome, std::size_t itemCount, const std::string& onlyItemName) {
    AlertText alert = wordsFor(source, destination, kind, outcome);
    const std::string& name = outcome.failedName;
    const bool nameTellsMore = itemCount > 1 || name != onlyItemName;
    const std::string quoted = "\"" + name + "\"";
    if (!name.empty() && nameTellsMore && alert.message.find(quoted) == std::string::npos)
        alert.message += "\n" + quoted;
    return alert;
}
