#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/FailureWords.h"
#include "actions/FolderAddress.h"
#include "actions/ListedChangeTexts.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/Error.h"

namespace platform::media {
class PhotoAsset;
}
class ScratchFolder;

// Copies chosen photos, each its own file unchanged under its own name, into one folder of any storage.
// Each photo is copied into the run's own scratch folder just before it is stored, so only one copy is
// on disk at a time. A device folder never loses a file: a photo whose name is taken there
// is left out and reported. A cloud folder chosen from a listing must still stand as chosen before the
// first photo goes and after each one arrived (StorageRequests::confirmFolder): one that does not ends
// the run, naming the photo that may lie elsewhere and those not sent. The first other failure ends the
// run; cancel() ends it without an answer. The screen owns the run; its pending request keeps it alive.
class PhotoCopyRun : public std::enable_shared_from_this<PhotoCopyRun> {
public:
    struct Outcome {
        bool succeeded = false;
        std::vector<std::string> stored;
        // Device only: photos whose name the folder already holds.
        std::vector<std::string> alreadyThere;
        std::string message;
        // For a failure of a request (a photo's upload or write, a check of the folder chosen): what the
        // storage's client said, and which request it was, by which the screen chooses its words.
        std::optional<platform::foundation::Error> clientError;
        std::optional<FailedRequest> failedRequest;
        // For a failure: whether it was the folder chosen that no longer stood as listed (the message
        // says so), or could not be checked after `failedName` stood in it (the photo arrived). With
        // either, or a check before the first photo, `notSent` names the photos that were not sent.
        enum class FolderCheck { Passed, Changed, UncheckedAfter };
        FolderCheck folderCheck = FolderCheck::Passed;
        std::string failedName;
        std::string notSent;
    };
    using Progress = std::function<void(double fraction)>;
    using Finished = std::function<void(const Outcome&)>;

    static std::shared_ptr<PhotoCopyRun> create(std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos,
                                                FolderAddress destination);
    ~PhotoCopyRun();

    void start(Progress progress, Finished finished);
    void cancel();
    bool isRunning() const { return m_running; }

private:
    PhotoCopyRun(std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos, FolderAddress destination);
    void next();
    // `then` runs while the folder chosen still stands as chosen; otherwise the run ends saying so.
    // `storedName`: the photo just stored, whose arrival the check follows.
    void whileFolderStands(DestinationChange when, std::function<void()> then, std::string storedName = {});
    void endOnFolderCheck(const platform::foundation::Error& error, DestinationChange when, const std::string& storedName);
    void end(bool succeeded, std::string message);

    std::vector<std::shared_ptr<platform::media::PhotoAsset>> m_photos;
    FolderAddress m_destination;
    std::size_t m_index = 0;
    bool m_running = false;
    Outcome m_outcome;
    std::shared_ptr<ScratchFolder> m_scratch;
    std::shared_ptr<StorageRequests> m_requests = StorageRequests::create();
    Progress m_progress;
    Finished m_finished;
};
