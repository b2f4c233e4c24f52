#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/FailureWords.h"
#include "actions/FolderAddress.h"
#include "actions/ListedChangeTexts.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/Error.h"
#include "state/MovedSourceJournal.h"

class ScratchFolder;
namespace platform::net {
class GrowingFile;
}

// One copy or move of one file from any storage into a folder of any storage. Source, destination and
// kind are fixed when the run is made. Between two storages the content is relayed through a file in
// the run's own scratch folder; between two clouds the upload reads that file as the download writes
// it, so both run at once, and the upload can complete only once the download has been checked
// complete. Within one cloud the service copies or moves the file itself; such a move, as the device's
// rename, takes the file only while it is still the one listed (one changed meanwhile stays, and the
// run says so). A move between two storages removes
// its source only after the destination confirmed the complete file, and only while the source is
// still the file listed when the person chose it (on Google Drive into the trash, as a person's own
// delete there); one changed, replaced, moved or removed meanwhile stays, and the run says so. Such a
// move is recorded in the application home from before its file goes until the run ends
// (MovedSourceJournal), so that a stop in between, which may leave the file in both places, is
// explained at the next start; so is a copy of a file of its own (not a folder's), until it stands
// whole there. The run answers exactly once, and
// never after cancel(). A run that replaces a file of the destination gives it the new content in the
// destination's own one-step replace, so the old file stays as it was until the new one is complete
// and after any failure. A destination folder chosen from a listing is checked to stand as listed
// before anything is sent and again before the file counts as arrived (StorageRequests::confirmFolder). The screen that started it owns it; its pending request keeps it alive.
class SingleFileTransfer : public std::enable_shared_from_this<SingleFileTransfer> {
public:
    enum class Kind { Copy, Move };
    enum class Result { Succeeded, Failed };
    enum class Phase { Ready, Fetching, Storing, Relocating, ConfirmingDestination, DeletingSource, Ended };

    struct Outcome {
        Result result = Result::Failed;
        // What the destination calls the file (a cloud may have renamed it on a clash).
        std::string storedName;
        // The identifier the destination gave the file it stored (none for the device, nor for a
        // service's own copy or move).
        std::string storedId;
        // For a failure in the run's own words (a refusal, a change since the listing): the alert that
        // tells the person what happened. None where a request failed: the screen words that.
        std::string title;
        std::string message;
        // For a failure a client reported (the download or the upload refused): what it said.
        std::optional<platform::foundation::Error> clientError;
        // For such a failure: the request that failed, by which the screen chooses its words.
        std::optional<FailedRequest> failedRequest;
        // For a failure: the file stands in the folder chosen, but the check of that folder after it
        // could not be made (`clientError` says why). A move between two storages kept its source.
        bool arrivedUnchecked = false;
        // For a failure: the file was left alone as it changed after it was listed (the message names it).
        bool changedSinceListed = false;
        // For a move that succeeded: empty when the source is gone, else what tells the person that
        // it stayed, as it changed after it was listed.
        std::string sourceStayed;
        // For a failure: the folder chosen no longer stands as listed, and when that was found (the
        // message says so).
        std::optional<DestinationChange> destinationChanged;
    };
    using Progress = std::function<void(double fraction)>;
    using Finished = std::function<void(const Outcome&)>;

    // `source`: the file as listed when the person chose it; a copy needs only its address.
    // `replacing`: the destination's file, as listed, that the person agreed to replace. `storeAs`: the
    // name the file takes in a cloud destination, when not its own (a replace's scratch name).
    // `signIns`: those the work began under (a run's, for each of its files).
    static std::shared_ptr<SingleFileTransfer> create(ListedItem source, FolderAddress destination, Kind kind,
                                                      std::optional<StorageRequests::Entry> replacing = std::nullopt,
                                                      std::string storeAs = {},
                                                      CloudSignIns signIns = CloudSignIns::current());
    // Whether the storages of this pair replace `replaced` in one step of their own that leaves the old
    // file as it was until the new content is complete and checked: the device and Dropbox. Never a
    // folder, nor a service's own copy or move within itself. SkyDrive and Google Drive check an upload
    // only once it stands in the old file's place, so a file replacing one there goes up under a
    // scratch name first.
    static bool replacesInOneStep(const FileAddress& source, const FolderAddress& destination, const StorageRequests::Entry& replaced);
    ~SingleFileTransfer();

    // The fraction covers the whole run: a relay's download counts half, its upload the other half.
    void start(Progress progress, Finished finished);
    // Told, until the run ends, of a wait of its requests that the person should be shown. Before start().
    void whenWaiting(StorageRequests::Waiting waiting) { m_waiting = std::move(waiting); }
    // Before start(): told of the file as the destination answered its store, before the run takes its
    // next step (a folder's record of what it wrote keeps it); a service's own copy tells the name alone.
    // A landing's answer goes to its own `landed`.
    void whenStored(std::function<void(const StorageRequests::Entry&)> told) { m_whenStored = std::move(told); }
    // Stops the running request; the run ends without an answer, and a move's source stays. The record
    // of a move cut short once its file had arrived, while its source was being removed: the person is
    // told of it as a look finds its old place (cancelledMoveText); none otherwise.
    std::optional<MovedSourceRecord> cancel();
    // Whether the file's sending to the destination has begun (an upload, a service's own copy or
    // move) with no answer yet: cancelled now, it may arrive all the same.
    bool mayArriveUnanswered() const { return m_phase == Phase::Storing || m_phase == Phase::Relocating; }
    // Whether the destination has answered that the file stands there, and the run goes on with the
    // checks and removals after it: cancelled now, the file has arrived.
    bool storeAnswered() const { return m_phase == Phase::ConfirmingDestination || m_phase == Phase::DeletingSource; }
    // The program's end: stops as cancel() does, but what a move or a copy recorded stays for the next
    // start to tell.
    void letGoAtProgramEnd();
    // Before start(): a copy whose stop another record tells (its folder's, its replace's) keeps no
    // record of its own.
    void toldByAnotherRecord() { m_toldByAnotherRecord = true; }
    // What a cancel left of the run's upload.
    enum class Left {
        // Nothing was on its way to the destination, or nothing that could make a file there: the
        // request carrying the last bytes had not begun.
        Nothing,
        // The upload was cut off while its last bytes were going, before the run knew every one had
        // gone; at the very edge the service may yet have had them all and made the file.
        CutOff,
        // Every byte had gone, or the service's own copy was asked: the service may be making the file
        // now, so its answer is still heard.
        // Not while the upload waits to be sent again (a wait told to the person): the service has
        // answered its last attempt and nothing of it is on its way.
        Landing,
    };
    using Landed = StorageRequests::Made;
    // As cancel(), except that an upload whose every byte has gone is left to answer: `landed` then
    // hears the file the service made of it, or why none. The run's own answer never comes.
    Left cancelLeavingLanding(Landed landed);
    bool isRunning() const { return m_phase != Phase::Ready && m_phase != Phase::Ended; }
    Phase phase() const { return m_phase; }
    const FileAddress& source() const { return m_source.address; }
    const FolderAddress& destination() const { return m_destination; }
    Kind kind() const { return m_kind; }
    // The identifier the destination gave the file once its store answered (empty before, and where none).
    const std::string& storedId() const { return m_storedId; }

private:
    SingleFileTransfer(ListedItem source, FolderAddress destination, Kind kind,
                       std::optional<StorageRequests::Entry> replacing, std::string storeAs, CloudSignIns signIns);

    bool withinOneStorage() const;
    // A move between two storages, and a copy of a file of its own, is recorded before its file goes
    // (MovedSourceJournal); false when the home can't take the record: a move then fails, a copy goes
    // on untold.
    bool recordTransfer();
    // The file's name checked, and the folder chosen still standing as listed: the work begins.
    void begin();
    void relocate();
    void fetchIntoScratch();
    // Starts the upload of a relay between two clouds once the download has announced the length.
    void storeWhenBegun();
    void fetched(platform::foundation::Status status);
    void storeFrom(const std::string& path);
    void storeAnswered(platform::foundation::Result<StorageRequests::Entry> result);
    std::string nameAtDestination() const { return m_storeAs.empty() ? m_source.name() : m_storeAs; }
    void reportProgress();
    // The file stands in the destination: it counts as arrived, and a move's source goes, only while
    // the folder chosen still stands as listed. On Dropbox, which makes a folder named by a path again,
    // one renamed, moved or deleted meanwhile would hold the file at the old place; on Google Drive
    // one trashed meanwhile would hold it in the trash.
    void stored(const std::string& name);
    // `relocated`: the service's own move, which took the source with it.
    void arrived(const std::string& storedName, bool relocated);
    void deleteSource(const std::string& storedName);
    void succeed(const std::string& storedName, std::string sourceStayed = {});
    void fail(std::string title, std::string message, bool changedSinceListed = false,
              std::optional<DestinationChange> destinationChanged = std::nullopt,
              std::optional<platform::foundation::Error> clientError = std::nullopt);
    // The folder chosen could not be found standing as listed: before anything was sent, or once the
    // file stood there.
    void failOnDestinationCheck(platform::foundation::Status found, DestinationChange when);
    // `request` failed with `cause`: the screen tells it in its words for that request.
    void failOn(FailedRequest request, platform::foundation::Error cause);
    void answerFailure(Outcome outcome);
    // A failure found before the work began, answered from the run loop rather than within start().
    void failSoon(std::string title, std::string message, const char* label);
    void failSoon(FailedRequest request, platform::foundation::Error cause, const char* label);
    void end();

    ListedItem m_source;
    FolderAddress m_destination;
    Kind m_kind;
    std::optional<StorageRequests::Entry> m_replacing;
    std::string m_storeAs;
    std::string m_storedId;
    Phase m_phase = Phase::Ready;
    // A move between two storages, as recorded in the application home until the run ends.
    std::optional<MovedSourceRecord> m_moveRecord;
    bool m_toldByAnotherRecord = false;
    std::shared_ptr<StorageRequests> m_requests;
    std::shared_ptr<ScratchFolder> m_scratch;
    // The relay file between two clouds, followed by the upload while the download writes it.
    std::shared_ptr<platform::net::GrowingFile> m_relay;
    bool m_storing = false;
    // An empty file has no bytes to report going: it is wholly sent once its upload is asked for.
    bool m_storingNothing = false;
    // The store's request carrying the file's last bytes has begun (StorageRequests::whenLastBytesGo).
    bool m_lastBytesGoing = false;
    // Hears the answer of an upload a cancel left to land.
    Landed m_landed;
    StorageRequests::Waiting m_waiting;
    std::function<void(const StorageRequests::Entry&)> m_whenStored;
    // The destination's requests now waiting to be sent again, as their waits were told.
    int m_storeWaits = 0;
    // Of the run's progress: the download's share, and how far each side has come.
    double m_fetchShare = 0;
    double m_fetchedFraction = 0;
    double m_storedFraction = 0;
    Progress m_progress;
    Finished m_finished;
};
