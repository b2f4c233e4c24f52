#include "actions/FailureWords.h"

#include "actions/FailureCause.h"
#include "actions/StorageRequests.h"
#include "state/ClientErrorText.h"

namespace {

constexpr const char* kSkyDriveFailure = "Operation failed.Please Try again latet.";

// SkyDrive's words are for its service's failures; one of this device's is told in the run's own.
bool serviceFailed(const platform::foundation::Error& cause) {
    return cause.systemCode == 0 && !StorageRequests::isOwnWords(cause);
}

AlertText fetchWords(TransferScreen screen, Storage from, const platform::foundation::Error& cause) {
    switch (from) {
        case Storage::GoogleDrive:
            if (screen == TransferScreen::FileActions) return {"Error", "Can't download file"};
            return {"Message", "File loading failed"};
        case Storage::SkyDrive:
            if (screen != TransferScreen::FileActions && serviceFailed(cause)) return {"Message", kSkyDriveFailure};
            return {"Error", "File loading failed"};
        case Storage::Dropbox:
        case Storage::Device: break;
    }
    return {"Error", "File loading failed"};
}

AlertText storeWords(TransferScreen screen, Storage from, Storage into, const platform::foundation::Error& cause) {
    switch (into) {
        // Onto the device the file is coming down: its failure is the download's, whatever step failed.
        case Storage::Device: return fetchWords(screen, from, cause);
        case Storage::GoogleDrive:
            return {"Message", screen == TransferScreen::FileActions ? "Can't upload file" : "Can't upload photo"};
        case Storage::SkyDrive:
            if (screen != TransferScreen::FileActions && serviceFailed(cause)) return {"Message", kSkyDriveFailure};
            return {"Error", "File uploading failed"};
        case Storage::Dropbox:
            if (screen == TransferScreen::PhotoCopy) {
                // The photo copy shows what Dropbox itself said, made safe; words that are the cause itself
                // are told once, as its sentence.
                const std::string said = clientErrorText(cause, "File uploading failed");
                return {"Error", said == causeClause(cause) ? failureCause(cause) : said};
            }
            return {"Error", "File uploading failed"};
    }
    return {"Error", "File uploading failed"};
}

AlertText relocateWords(TransferScreen screen, Storage within, bool move, const platform::foundation::Error& cause) {
    switch (within) {
        case Storage::GoogleDrive: return {"Error", move ? "Can't move file" : "Can't copy file"};
        case Storage::SkyDrive:
            if (screen != TransferScreen::FileActions && serviceFailed(cause)) return {"Message", kSkyDriveFailure};
            break;
        case Storage::Dropbox:
            if (screen == TransferScreen::Destination) return {"Error", move ? "Moving failed" : "Copying failed"};
            break;
        case Storage::Device: break;
    }
    // A move is not called a copy.
    return {"Message", move ? "Moving failed" : "Error in copy operation"};
}

}  // namespace

AlertText failedRequestAlert(TransferScreen screen, FailedRequest request, Storage source, Storage destination, bool move,
                             const platform::foundation::Error& cause) {
    AlertText words;
    switch (request) {
        case FailedRequest::Fetch: words = fetchWords(screen, source, cause); break;
        case FailedRequest::Store: words = storeWords(screen, source, destination, cause); break;
        case FailedRequest::Relocate: words = relocateWords(screen, source, move, cause); break;
        case FailedRequest::FolderCheck:
            words = source == destination && screen != TransferScreen::PhotoCopy ? relocateWords(screen, source, move, cause)
                                                                                : storeWords(screen, source, destination, cause);
            break;
    }
    words.message = withCause(words.message, cause);
    return words;
}

AlertText arrivedUncheckedAlert(std::string_view name, Storage source, Storage destination, bool move, bool sourceKept,
                                const platform::foundation::Error& cause) {
    const std::string shown = "\"" + std::string(name) + "\"";
    const std::string unchecked = ", but the folder chosen for it could not be checked afterwards";
    std::string said;
    if (move && !sourceKept) said = shown + " was moved" + unchecked + ".";
    else said = shown + " was copied to " + std::string(traits(destination).place) + unchecked;
    if (move && sourceKept) said += ", so it was not removed from " + std::string(traits(source).place) + ".";
    else if (!move) said += ".";
    return {"Message", withCause(said, cause)};
}
