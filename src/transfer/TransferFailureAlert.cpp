#include "transfer/TransferFailureAlert.h"

#include "actions/FailureCause.h"
#include "actions/StorageRequests.h"

namespace {

constexpr const char* kSkyDriveFailure = "Operation failed.Please Try again latet.";

AlertText wordsFor(Storage source, Storage destination, TransferRun::Kind kind, const TransferRun::Outcome& outcome) {
    const auto& cause = outcome.clientError;
    const bool move = kind == TransferRun::Kind::Move;
    // A request that failed is told in this screen's words for it and the storage it asked: a relay's
    // download as a download from its source, whatever the run's other end.
    if (cause && outcome.arrivedUnchecked)
        return arrivedUncheckedAlert(outcome.failedName, source, destination, move, move && source != destination, *cause);
    if (cause && outcome.failedRequest)
        return failedRequestAlert(TransferScreen::Destination, *outcome.failedRequest, source, destination, move, *cause);
    // Where the program itself refused (changed since listed, a name taken, a folder gone) its words
    // say why, whatever the pair: a general failure would have the person try again, and so replace
    // what another device saved.
    if (!cause) return {outcome.title.empty() ? "Error" : outcome.title, outcome.message};
    // A folder's walk that failed (a folder read or made) says so in a sentence naming the folder, with
    // the cause in it; where a SkyDrive service failed that way, SkyDrive's words come first. One of
    // this device is told in the run's words.
    const bool serviceFailed = cause->systemCode == 0 && !StorageRequests::isOwnWords(*cause);
    if ((source == Storage::SkyDrive || destination == Storage::SkyDrive) && serviceFailed)
        return {"Message", withCause(kSkyDriveFailure, cause)};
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
