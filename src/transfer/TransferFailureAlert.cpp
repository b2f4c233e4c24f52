#include "transfer/TransferFailureAlert.h"

#include "platform/net/HttpTransport.h"
#include "transfer/ClientErrorText.h"

namespace {

constexpr const char* kSkyDriveFailure = "Operation failed.Please Try again latet.";

// The service could not copy or move the item within itself.
bool relocationFailed(const TransferRun::Outcome& outcome) {
    const std::string& message = outcome.message;
    return message == "Error in copy operation" || message.starts_with("Moving \"") || message.starts_with("Copying \"");
}

AlertText wordsFor(Storage source, Storage destination, TransferRun::Kind kind, const TransferRun::Outcome& outcome) {
    // A service that would keep the person waiting is told as it is, whichever storages: a general
    // failure would hide that trying later may work.
    if (outcome.clientError && platform::net::isWaitTooLong(*outcome.clientError)) return {"Error", outcome.message};
    // A run with SkyDrive on either side fails as every SkyDrive request of the screen does.
    if (source == Storage::SkyDrive || destination == Storage::SkyDrive) return {"Message", kSkyDriveFailure};
    if (source == Storage::GoogleDrive && destination == Storage::GoogleDrive && relocationFailed(outcome))
        return {"Error", kind == TransferRun::Kind::Move ? "Can't move file" : "Can't copy file"};
    if (destination == Storage::GoogleDrive && outcome.message == "File uploading failed")
        return {"Message", "Can't upload photo"};
    // A file that did not come down from Google Drive, or go up to Dropbox, is told in the words the
    // client gave, as far as they are safe to show.
    if (outcome.clientError && source == Storage::GoogleDrive && destination == Storage::Device &&
        outcome.message == "File loading failed")
        return {"Message", clientErrorText(*outcome.clientError, outcome.message)};
    if (outcome.clientError && source == Storage::Device && destination == Storage::Dropbox &&
        outcome.message == "File uploading failed")
        return {"Error", clientErrorText(*outcome.clientError, outcome.message)};
    return {outcome.title.empty() ? "Error" : outcome.title, outcome.message};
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
