#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/FolderAddress.h"
#include "actions/SingleFileTransfer.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "state/MovedSourceJournal.h"
#include "state/ReplaceJournal.h"

class CancelledUploadLanding;
class MovedSourceCleanup;
class ReplaceSettle;
class ScratchFolder;

// One multi-item copy or move into one destination folder, between any two storages. The items, the
// destination and the kind are fixed when the run is made, so later browsing never changes where the
// run writes. Items go one at a time: a file through a single-file transfer, a folder as a whole by
// the service when it can move or copy it within itself, else folder by folder, a few files in flight
// at once while the next folders are made and read (a tree of small files is mostly waiting on
// answers). A move removes an item's source only after every file of it has arrived, recording the
// removal in the application home until it has ended (MovedSourceJournal), so that a stop in its
// middle is explained at the next start, while a Cancel in its middle ends the record and is explained
// in the run's answer; the first failure or a cancel ends the run, and no source is removed after
// that. A file that replaces a file
// on the device or Dropbox does so in the destination's own one-step replace, which leaves the old one
// untouched until the new one is complete and checked. Any other replace is recorded in the
// application home before each step (ReplaceJournal): a folder copied file by file, or a file uploaded
// to SkyDrive or Google Drive, grows under a scratch name and, once whole (and, for a file, checked by
// the service's size and hash), takes the old one's place, which then goes; an item a service copies
// or moves within itself comes in once the old one has stepped aside under a scratch name. A folder
// copied file by file where nothing has its name is recorded and grows under a scratch name the same
// way, taking its name once whole. A failure or cancel before the new item is
// whole puts the folder back as it was, and a run stopped outright is settled at the next start; a
// file upload whose every byte had gone when a cancel came is left to answer, and the file it made
// removed by the identifier the service gives (CancelledUploadLanding). Nothing counts as arrived, and
// no source goes, unless the destination folder still stands as the person chose it. The
// screen that started the run owns it; its pending request keeps it alive until it answers, exactly
// once and never after cancel(), or until the program's end lets go of it: a run stopped so takes no
// further step, and what it left half done is settled at the next start.
class TransferRun : public std::enable_shared_from_this<TransferRun> {
public:
    using Kind = SingleFileTransfer::Kind;

    struct Item {
        // The device or Dropbox path, or the cloud identifier, and the name it keeps at the destination,
        // as listed when the person chose it: a move removes a file's source only while it is still that.
        ListedItem source;
        // A destination entry of the same name the person agreed to replace.
        std::optional<StorageRequests::Entry> replaces;
    };
    struct Outcome {
        bool succeeded = false;
        // Items whose every file arrived (and, for a move, whose source is gone), in order.
        std::vector<std::string> arrived;
        // Google Drive documents in the service's own format: there is no content to copy, so they stay.
        std::vector<std::string> skipped;
        // Items of the folders copied that their listings could not read, a line each: they stay too.
        std::vector<std::string> notCopied;
        // A failure's alert, and the name of the file or item it concerns (empty when none). Where a
        // request failed (`failedRequest`, `arrivedUnchecked`) the screen words it: no title, and the
        // cause's own text as the message, for the log.
        std::string title;
        std::string message;
        std::string failedName;
        // For a failure a client reported (a file's download or upload refused): what it said.
        std::optional<platform::foundation::Error> clientError;
        // For a failure a client reported: the request that failed, by which the screen chooses its words.
        std::optional<FailedRequest> failedRequest;
        // For a failure: the item stands in the folder chosen, but the check of that folder after it
        // could not be made (`clientError` says why). A move between two storages kept its source.
        bool arrivedUnchecked = false;
        // Replaces that could not be finished or undone now (the next start settles them), and old
        // items kept because the new one is not complete.
        std::vector<std::string> notes;
        // Moved items whose source stayed, wholly or in part (a note says which and why): their move
        // did not wholly happen.
        std::vector<std::string> sourcesKept;
        // After a Cancel, what became of the item in hand: nothing of it counts as arrived; the old
        // item it was to replace stands under its name again as it was; or the new one already stood
        // whole in the old one's place (a note says so, and where a move's source is).
        enum class Cancelled { NothingOfItArrived, OldPutBack, AlreadyArrived };
        std::optional<Cancelled> cancelled;
        // The identifiers the destination gave what the run made there (none on the device): by them a
        // Cancel's report tells the run's own items from what another device saved under their names.
        std::vector<std::string> storedIds;
        // Items whose sending a Cancel cut after it had gone out, its answer never heard: each may have
        // arrived all the same.
        std::vector<std::string> unanswered;
        // Items whose file the destination had answered as stored when a Cancel came (the run was
        // checking the folder chosen, or removing a move's source): each had arrived.
        std::vector<std::string> answered;
        // New items kept standing, under these names, for what another device saved into them meanwhile:
        // only what the run wrote was taken out of them, and none of them counts as arrived.
        std::vector<std::string> keptForOthers;
    };
    // The whole run's fraction and the name of the item in hand.
    using Progress = std::function<void(double fraction, const std::string& itemName)>;
    using Finished = std::function<void(const Outcome&)>;
    // After a cancel: what could not be put back as it was (empty when nothing).
    using Settled = std::function<void(const std::vector<std::string>& notes)>;

    // `signIns`: those the run's requests belong to (by default those of its start).
    static std::shared_ptr<TransferRun> create(std::vector<Item> items, FolderAddress destination, Kind kind,
                                               CloudSignIns signIns = CloudSignIns::current());
    ~TransferRun();

    void start(Progress progress, Finished finished);
    // Told, until the run ends, of a wait of its file transfers that the person should be shown.
    void whenWaiting(StorageRequests::Waiting waiting) { m_waiting = std::move(waiting); }
    // Stops the run without an answer; an item being replaced is put back first, then `settled` runs.
    void cancel(Settled settled = {});
    // Also while a cancelled or failed run still puts a replaced item back.
    bool isRunning() const { return m_phase == Phase::Running || m_phase == Phase::Restoring; }
    Kind kind() const { return m_kind; }
    // What the run has done so far; after a Cancel has settled, what it left.
    const Outcome& outcome() const { return m_outcome; }

private:
    enum class Phase { Ready, Running, Restoring, Ended };
    using Next = std::function<void()>;

    TransferRun(std::vector<Item> items, FolderAddress destination, Kind kind, CloudSignIns signIns);

    void nextItem();
    void replaceThenSend(const Item& item);
    // A folder copied file by file where no item has its name is built under a scratch name too, with
    // a record that has no old item, and takes its name only once whole and while the name is free.
    void arriveUnderScratchName(const Item& item);
    void send(const Item& item);
    // The new item is complete: it takes the old one's place, and the old one goes (or, when the new
    // one is partial, the old one is put back).
    void completeReplace(Next then);
    // A service's own copy under the name: the identity of what it made, read before the settle acts;
    // `then` runs whatever the reading found.
    void learnArrived(Next then);
    void finishReplace(Next then);
    // The new item's identifier as the service gave it, kept in the replace's record.
    void keepArrivingId(const std::string& id);
    // Notes the identifier of an item a service moves within itself, as what arrives is that item.
    void keepMovedItemsId(const Item& item);
    // A Cancel that came once the new item stood whole in the old one's place: the run's answer says so.
    void cancelledOnceReplaced(const ReplaceRecord& record);
    // A moved item's source stays, wholly or in part: `note` tells the person why.
    void keepSource(const Item& item, std::string note);
    // A step of the replace on its own requests has answered; true when the run was stopped meanwhile
    // (the answer is then the stop's to follow up).
    bool stepAnswered();
    // The name the item's folder is made under: a replace builds it under a scratch name.
    std::string topFolderName(const Item& item) const;
    // Stops every request, and takes fresh ones for putting a replaced item back.
    void stopWork();
    // A file going up under its replace's scratch name whose every byte has gone is left to answer,
    // and what it made removed then; one cut off on its way keeps the replace's record for the next
    // start, as the service may, at the very edge, have made the file all the same.
    void leaveUploadToLand();
    // Ends the work of a failed or cancelled run; once the replaced item is back (or its setting
    // aside has answered and it is back), `then` runs.
    void stopAndPutBack(Next then);
    // Removes what of the new item arrived and gives the replaced one its name again.
    void putBackReplaced(Next then);
    // Tells where the moves cut off while their sources were removed left them, as a look finds their
    // old places, and then runs `then`.
    void lookAtCutSources(const Next& then);
    void itemArrived(const Item& item, bool whole);
    // TransferRun_Folders.cpp
    // Dropbox makes the folders of an upload's path that are missing: a file of a folder growing under
    // its replace's scratch name, taken up by the service after the put-back took the folder away, would
    // bring it back under a new identifier. Each such upload whose every byte has gone is left to answer,
    // as a step of the replace the put-back waits for.
    void leaveFolderFilesToLand();
    // Whether the item in hand is a folder growing in a cloud under its replace's scratch name: what the
    // walk writes there is recorded as the service answers for it (WrittenLog), and a put-back, now or at
    // the next start, removes only that, so what another device saved into it stays.
    bool recordsWrittenInCloud() const;
    // `made`, as the service answered for it, made in `into` (`top`: the folder itself); a record that
    // can't be written fails the run, whose put-back leaves what it does not know.
    void recordWritten(const FolderAddress& into, const StorageRequests::Entry& made, bool top = false);
    // A file a service copied into `into` under `name`, answered with its name alone: its identity read
    // there, and recorded at `path`.
    void recordCopied(const FolderAddress& into, const std::string& name, const std::string& path);
    void keepWritten(const std::string& tag, const std::string& path, const StorageRequests::Entry& made);
    // A file or folder `name` about to be sent into (or made in) `into`, recorded before it goes; false
    // when the record could not be written, and the run failed.
    // `from`: the file it is sent from.
    bool recordSending(const FolderAddress& into, const std::string& name, const std::optional<FileAddress>& from = std::nullopt);
    bool serviceTakesWholeFolder() const;
    void sendFolderWhole(const Item& item);
    // A replace's copy made by the service in one request: what it will write is read and recorded first.
    void recordFilesToCopy(const Item& item);
    void folderRelocated(const Item& item, const platform::foundation::Result<std::string>& result);
    // `done` runs once every file below the folder has arrived.
    // `item` is the source folder as the item names it.
    void copyFolder(const ListedItem& item, const FolderAddress& source, const FolderAddress& parent,
                    const std::string& name, Next done);
    // A file replacing one of the destination goes up under the replace's scratch name, and takes the
    // old one's place once the service has it whole and checked.
    void sendFileUnderScratchName(const Item& item);
    // A folder copied file by file into Dropbox, whose files name their folders by path: `then` runs
    // only while the folder the run made still stands where it was made, else the run fails, since a
    // folder above it moved, renamed or deleted meanwhile took what arrived before, and what came after
    // went into a folder Dropbox made again at the old place.
    void checkFolderStillMade(const Item& item, Next then);
    // `then` runs only while the folder the person chose still stands as listed (on Dropbox at its
    // path, on Google Drive out of the trash); else the run fails, naming the item and saying what of
    // it may have gone there (`when`). A file item is checked by its own transfer.
    void confirmDestination(const Item& item, DestinationChange when, Next then);
    // A moved file's source, once the new file stands under its name.
    void removeMovedFile(const Item& item);
    // A moved folder's source, once every file arrived: only what was copied goes.
    void removeMovedSource(const Item& item);
    // A move's removal of its source is recorded before it begins, so that a stop in its middle is
    // explained at the next start; false when the run failed for want of the record.
    bool recordSourceRemoval(const Item& item);
    // The removal has answered, or was cut off: its record goes.
    void endSourceRemoval();
    struct Walk;
    using Subfolders = std::shared_ptr<std::vector<std::pair<FolderAddress, std::string>>>;
    // `walked` runs once the folder and those below it are made and their files queued.
    void walkFolder(const FolderAddress& source, const FolderAddress& parent, const std::string& name,
                    const std::shared_ptr<Walk>& walk, Next walked, bool top = false);
    void queueEntries(const FolderAddress& source, const FolderAddress& into, const std::vector<StorageRequests::Entry>& entries,
                      const std::shared_ptr<Walk>& walk, Next walked);
    void walkFolders(Subfolders folders, FolderAddress into, std::size_t index, const std::shared_ptr<Walk>& walk, Next walked);
    void settle(const std::shared_ptr<Walk>& walk);
    void sendFiles();
    // `replacing`: the destination's file the new one takes the place of, in the destination's own one step.
    // `storeAs`: the name it takes there, when not its own. `progress`: how far the file has come, when
    // it is one of a folder's; else the file is the item, and its fraction the item's. `recordStored`:
    // the file as stored is recorded as written (recordsWrittenInCloud).
    void copyFile(const ListedItem& file, const FolderAddress& into, Kind kind, Next done,
                  std::optional<StorageRequests::Entry> replacing = std::nullopt, std::string storeAs = {},
                  SingleFileTransfer::Progress progress = {}, bool recordStored = false);
    // The folder's item has come as far as its files found so far together, and never seems to go back.
    void showFolderProgress(Walk& walk);
    // TransferRun_Downloads.cpp
    bool fetchesOntoDevice(const FileAddress& file, const FolderAddress& into) const;
    void fetchOntoDevice(const FileAddress& file, const FolderAddress& into, SingleFileTransfer::Progress progress, Next done);
    std::shared_ptr<StorageRequests> fileRequests();
    void cancelFiles();

    // The program's end: the files and requests in flight go with what waits on them (which keeps this
    // run), and no further step is taken, a put-back included: the next start settles what is left.
    void letGoAtProgramEnd();
    void reportFileProgress(double fraction);
    // What a Cancel knows of the item in hand: its file answered as stored, or sent with no answer yet.
    void noteItemInHandAtCancel(const Item& item);
    void fail(std::string title, std::string message, std::string failedName = {},
              std::optional<platform::foundation::Error> clientError = std::nullopt);
    // `request` failed with `cause` on the item `failedName`: the screen tells it in its words for that request.
    void failOn(FailedRequest request, platform::foundation::Error cause, std::string failedName);
    // The check of the folder chosen after `item` came in could not be made: what a replace or a
    // scratch name was building is taken away, so only an item that came in under its own name, with
    // nothing to put back, stands there.
    void failOnCheckAfter(platform::foundation::Error cause, std::string failedName);
    void end();
    void finish();
    bool stillRunning() const { return m_phase == Phase::Running; }

    std::vector<Item> m_items;
    FolderAddress m_destination;
    Kind m_kind;
    // The sign-ins the run began under: every request of the run, its files' and its clean-up's
    // included, belongs to them, so nothing of it goes on once an account is signed in again.
    CloudSignIns m_signIns;
    Phase m_phase = Phase::Ready;
    std::size_t m_index = 0;
    // Whether every file of the item in hand has arrived so far (a skipped document makes it partial).
    bool m_itemWhole = true;
    // The replace of the item in hand, as recorded in the application home, until it is settled.
    std::optional<ReplaceRecord> m_replace;
    // The settle finishing that replace, while it goes: a Cancel stops it after its step in flight.
    std::shared_ptr<ReplaceSettle> m_finishing;
    // Whether the item in hand's replace (if any) ended with the new item in place.
    bool m_replaceSettled = true;
    // Setting aside, making the new folder and settling go on their own requests, which a failure or
    // cancel never stops: the run must know what its replace did to the folder before it ends.
    std::shared_ptr<StorageRequests> m_asideRequests = StorageRequests::create(m_signIns);
    int m_stepsInFlight = 0;
    // What runs once a failed or cancelled run has put the replaced item back.
    Next m_whenPutBack;
    // Whether the put-back keeps the replace's record: an upload under its scratch name may still land.
    bool m_uploadMayLand = false;
    // The upload left to answer after a stop, told when the put-back has ended.
    std::shared_ptr<CancelledUploadLanding> m_landing;
    // What a folder move copied from its source, to remove once the folder arrived.
    std::shared_ptr<MovedSourceCleanup> m_movedSource;
    // The removal of the item in hand's source, as recorded in the application home while it goes.
    std::optional<MovedSourceRecord> m_sourceRemoval;
    // What the run says of the item in hand that a stop before its move's source goes would leave the
    // next start to tell: the old item a replace kept aside.
    std::vector<std::string> m_itemNotes;
    // Moves a stop cut off while their sources were removed: told as a look finds their old places.
    std::vector<MovedSourceRecord> m_cutSources;
    // The top folder the item in hand's walk made at the destination, as the service answered.
    struct MadeFolder {
        FolderAddress parent;
        std::string name, id;
    };
    std::optional<MadeFolder> m_madeFolder;
    // Each folder the walk made under a scratch name whose content is recorded (by its path or
    // identifier, as files are sent into it), with its path below the top folder ("" for the top).
    std::map<std::string, std::string> m_writtenBelow;
    Outcome m_outcome;
    std::shared_ptr<StorageRequests> m_requests = StorageRequests::create(m_signIns);
    // The files in flight.
    std::vector<std::shared_ptr<SingleFileTransfer>> m_files;
    // A folder sent whole to the service's own copy or move, its answer not yet come.
    bool m_wholeFolderSent = false;
    // Files of folders already read, waiting for one of the few places in flight.
    struct QueuedFile {
        FileAddress file;
        FolderAddress into;
        std::shared_ptr<Walk> walk;
    };
    std::deque<QueuedFile> m_queue;
    std::size_t m_filesInFlight = 0;
    // The last number given to a folder's file sent, which keys its fraction in its walk.
    std::uint64_t m_folderFilesSent = 0;
    // A folder's files fetched from a cloud onto the device pass through this run's one scratch folder,
    // each on a request object of its own that the next file reuses.
    std::shared_ptr<ScratchFolder> m_scratch;
    std::uint64_t m_fetched = 0;
    std::vector<std::shared_ptr<StorageRequests>> m_busyRequests;
    std::vector<std::shared_ptr<StorageRequests>> m_idleRequests;
    Progress m_progress;
    StorageRequests::Waiting m_waiting;
    Finished m_finished;
    platform::foundation::TaskHandle m_letGoAtEnd;
};
