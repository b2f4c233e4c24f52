#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/ReplaceTexts.h"
#include "actions/StorageRequests.h"
#include "state/RemovalOutcome.h"
#include "state/ReplaceJournal.h"
#include "state/WrittenRecord.h"

// Brings a destination folder that a replace has begun to change back to one whole item under the
// name: either the new one (finishing the replace) or the old one (putting it back). It reads the
// folder first and acts on what it finds under the replace's own names, so it is right whatever
// step the replace had reached: it serves a run that failed or was cancelled, and the start after a
// run that was stopped outright. It touches only what its record knows: the old item while it is the
// one listed, in the version listed (set aside, put back or removed bound to that version), and the
// new one by the identity the storage answered for it (on Dropbox wherever a folder moved or renamed
// meanwhile took it), removed only as the record of what the replace wrote says (WrittenLog: each
// item in the version written; one saved over meanwhile stays and is named). Whatever else stands under the name or the scratch names came from someone
// else and stays; an old item saved over, replaced or moved meanwhile is left alone (one kept beside
// the name only leaves its scratch name for a free name of its own), and the outcome says so. What a replace removes on Google Drive goes to the trash under the item's own name. Once the
// folder is settled the record is forgotten; a step that fails keeps the record for the next start.
// It owns its requests; a pending request keeps it alive until it has answered once.
class ReplaceSettle : public std::enable_shared_from_this<ReplaceSettle> {
public:
    enum class Way { Finish, PutBack };
    struct Outcome {
        // Whether the folder now holds one whole item under the name and nothing of the replace beside
        // it, save an old item kept that could not be given a name of its own (`keptUnnamedBecause`).
        bool settled = false;
        // The way taken: a put-back asked for finishes instead when the new item is a moved source
        // that already stands under the name (it is never removed).
        Way way = Way::PutBack;
        // Whether anything needed doing (a stop before the replace touched the folder needs nothing),
        // or the old item was found kept under its scratch name.
        bool changedAnything = false;
        // The old item is no longer the one listed (changed, moved away, removed, or another item has
        // its name): the new one was taken away again and nothing of the old one touched.
        bool changedSinceListed = false;
        // A new item with no old one to replace found its name taken by another item that came in
        // meanwhile: that one was left as it is and the new one taken away.
        bool nameTaken = false;
        // The old item, the one listed, was kept beside the name: another item has its name now, which
        // is not the replace's to remove, or it holds what was saved in it after the listing (keptNewer).
        // It is then given a free name of its own beside the name, `keptAs` ("B (old)"), bound to its
        // identity; a scratch name is the program's, hidden from its lists and never shown.
        bool keptOld = false;
        std::string keptAs;
        KeptOld kept() const { return {keptAs, keptUnnamedBecause}; }
        // Why the old item kept could not be given its name (in the person's words, never naming the
        // scratch name): it stays under its scratch name, and the record with it, for the next start.
        std::string keptUnnamedBecause;
        // The new item took the name, but the old one, a folder, held something saved in it after the
        // person's listing: it was kept (on the device with only what is newer).
        bool keptNewer = false;
        // The new folder, a copy the service made, held what another device saved into it meanwhile: only
        // what the copy wrote was taken out of it, and it stays under the name with the rest, which this
        // names (the old one is kept beside it: keptOld).
        std::string newKeptBecause;
        // The name it stands under then (empty when it could not be given one, or is where someone moved it).
        std::string newKeptAs;
        // Stopped by stop() before every step was taken: the record stays for a put-back.
        bool stopped = false;
        // The folder the replace was in is no longer where the record says (removed, or moved away
        // with all it holds): nothing of the replace is left there to settle, and the record stays for
        // its owner to forget.
        bool folderGone = false;
        // The record as the settle leaves it (a SkyDrive item set aside has the version its rename gave it).
        ReplaceRecord record;
        // What could not be done, in the person's words.
        std::vector<std::string> notes;
    };
    using Done = std::function<void(const Outcome&)>;
    // Whether a settled folder's record goes: it stays while something of the replace may still come
    // into the folder (an upload a Cancel left to answer), for whoever learns its end to forget.
    enum class Record { ForgetWhenSettled, Keep };

    // The way a stopped replace is settled at the next start: undone while the new item may be
    // partial, finished once it was complete.
    static Way wayAfterStop(const ReplaceRecord& record);
    // Its requests belong to `signIns`: a run's settle gives those the run began under. The settle
    // returned is for stop() alone; it keeps itself alive until it has answered.
    static std::shared_ptr<ReplaceSettle> run(const ReplaceRecord& record, Way way, Done done,
                                              Record keep = Record::ForgetWhenSettled,
                                              CloudSignIns signIns = CloudSignIns::current());
    // A Cancel: no step is begun after the one on its way, whose answer is still heard; the answer
    // then says `stopped`, and the record stays. A step waiting to be sent again (a wait told to
    // whenWaiting) had its last attempt answered, so nothing of it is on its way: it is dropped, and
    // the answer comes at once.
    void stop();
    // Told of a wait of the settle's requests that the person should be shown, as a run's are.
    void whenWaiting(StorageRequests::Waiting waiting) { m_waiting = std::move(waiting); }
    // A rename gives a SkyDrive item a new eTag. Once a replace's own rename has set the old item
    // aside there, the version it has now is read at once and recorded: `done` hears the record with
    // it (elsewhere, where a rename keeps the version, with nothing asked). A version saved over the
    // item under its scratch name while that one listing is on its way would be taken for the old one's.
    static void recordAsideVersion(const std::shared_ptr<StorageRequests>& requests, ReplaceRecord record,
                                   std::function<void(platform::foundation::Result<ReplaceRecord>)> done);

private:
    using Next = std::function<void()>;

    ReplaceSettle(ReplaceRecord record, Way way, Done done, Record keep, CloudSignIns signIns);
    void start();
    // Reads the folder and decides from what it holds.
    void readFolder();
    void listed(const std::vector<StorageRequests::Entry>& entries);
    void finish(std::vector<StorageRequests::Entry> entries);
    // A new item with no old one: it takes its name only while the name is free.
    void arrive(const std::vector<StorageRequests::Entry>& entries);
    void putBack(std::vector<StorageRequests::Entry> entries);
    void renameItem(const StorageRequests::Entry& entry, const std::string& newName, const std::string& note, Next then);
    // The program's own item (the new one, or what an unanswered upload left), by the record of what
    // the replace wrote there; a folder a service's copy made, by what the copy wrote into it
    // (ReplaceRecord::arrivingFiles).
    void removeOwnItem(const StorageRequests::Entry& entry, const std::string& note, Next then);
    // A cloud item the replace wrote (WrittenLog: a file it sent up, a file a service copied): a file
    // only while it is still the version recorded, a folder as removeRecorded goes. A file whose answer
    // a stop cut off is recorded first if it holds what was sent (`m_sentFile`); anything else stays,
    // and is named (keepWhatOthersSavedInCloud).
    void removeWrittenItem(const StorageRequests::Entry& entry, const std::string& note, Next then);
    void removeAsWritten(const StorageRequests::Entry& entry, const WrittenRecord& written, const std::string& note, Next then);
    // The new item takes `newName`; a SkyDrive file's record of what was written takes the version the
    // rename gave it, while its content is still the one written.
    void renameOwnFile(const StorageRequests::Entry& entry, const std::string& newName, const std::string& note, Next then);
    // A cloud folder the replace's walk built under its scratch name: by the record of what it wrote
    // there (WrittenLog), each item only while it is as written, the folder only once nothing else is
    // in it.
    void removeWrittenInCloud(const StorageRequests::Entry& entry, const std::string& note, Next then);
    // What a stop cut off on its way into that folder (`cutOff`: each path below it, with the file
    // sent there), found again from the `index`-th on, a folder before what it holds, and recorded as
    // written: a folder it was making (which goes only once empty), a file whose content is the sent
    // file's. Anything else there stays.
    using CutOff = std::vector<std::pair<std::string, std::optional<FileAddress>>>;
    void adoptCutOff(const StorageRequests::Entry& top, const std::shared_ptr<CutOff>& cutOff, std::size_t index, Next then);
    // The content of `from` as it is now, in a file `read` is given (a cloud file's fetched into a scratch
    // folder of the program's, gone once `read` returns); an empty path when it can't be read.
    void readSentFile(const FileAddress& from, std::function<void(const std::filesystem::path&)> read);
    // Removes what the record of that folder names.
    void removeRecorded(const StorageRequests::Entry& entry, const std::string& note, Next then);
    // What another device saved into that cloud folder, or over that file, stays, and the item with it,
    // under the name when that is free (or it stands there already), else under a numbered name beside
    // it, which `newKeptBecause` tells; nothing more of the replace is done, and the old item, if set
    // aside, is kept beside it.
    void keepWhatOthersSavedInCloud(const StorageRequests::Entry& entry, const RemovalOutcome& removal, Next then);
    // What tells the person of that item, now called `name`: a file saved over; for a folder, what stays
    // in it, and apart from the rest what was on its way there when the copy was stopped.
    std::string keptInCloudText(const StorageRequests::Entry& entry, const std::string& name, const RemovalOutcome& removal) const;
    // The device's: by the record of what the replace wrote there (WrittenLog; an unzip's by what it
    // planned to write), through RemovalGate.
    void removeWrittenOnDevice(const StorageRequests::Entry& entry, const std::string& note, Next then);
    // What another device or the person saved into the new device item stays, and the item with it:
    // under the name when that is free, else under a numbered name beside it, which `newKeptBecause`
    // tells; nothing more of the replace is done, and the old item, if set aside, is kept beside it.
    void keepWhatOthersSaved(const StorageRequests::Entry& entry, const RemovalOutcome& removal);
    // The old item, as the person's listing showed it: a folder holding anything newer than that
    // listing is kept instead (`keptNewer`, else `then`, runs next; nameKept names it at the end).
    void removeOld(const StorageRequests::Entry& entry, const std::string& note, Next then, Next keptNewer = {});
    // The old item steps aside under its scratch name, and its version there is recorded. One changed
    // since this settle read the folder is not set aside: what to do is decided once more from the
    // folder as it stands then.
    void setAside(const StorageRequests::Entry& entry, Next then);
    // The old item found aside in another version than the one the record knows, or another item
    // under the name beside the old one set aside: nothing more is done to either, save that the old
    // one takes a name of its own (nameKept).
    void keepAside();
    // The old item kept, found afresh by its identity (under its scratch name, or on Google Drive under
    // the name beside the new one), takes the first free name of keptOldName's beside the name; one that
    // can't keeps its scratch name and its record. One someone renamed meanwhile keeps that name, told.
    void nameKept(Next then);
    // The old item kept stays under its scratch name: `why` is told, with the scratch name left out.
    void keptUnnamed(std::string why);
    // An old item saved over meanwhile under its scratch name: it takes its name back while that is free.
    void returnChangedAside(const std::vector<StorageRequests::Entry>& entries);
    // The new item on Dropbox, carried off with a folder above it moved or renamed meanwhile: found by
    // its identifier wherever it lies, and removed while it still has its scratch name.
    void removeArrivingElsewhere(Next then);
    // Finds the old item under its scratch name afresh and removes it.
    void removeAside(const std::string& note, Next then);
    void runSteps();
    void end();
    // Whether an entry is the old item as the person's listing showed it, in the version listed (or
    // the one its setting aside gave it).
    bool isOld(const StorageRequests::Entry& entry) const;
    // Whether an entry is the old item, in whatever version.
    bool isOldItem(const StorageRequests::Entry& entry) const;
    // Whether an entry is the new item, as the storage answered for it.
    bool isArriving(const StorageRequests::Entry& entry) const;
    // An item under the new one's scratch name while no answer ever named what the replace made there
    // (a stop or Cancel cut it off): that name carries a tag this replace alone made up, so what bears
    // it may be what the replace sent, partial or whole. Only ever removed by a put-back, and then only
    // as what was sent (a file while it holds the sent content), never put in place.
    bool isUnansweredArrival(const StorageRequests::Entry& entry) const;

    ReplaceRecord m_record;
    Way m_way;
    Done m_done;
    Record m_keep;
    Outcome m_outcome;
    std::vector<std::function<void(Next)>> m_steps;
    std::size_t m_nextStep = 0;
    bool m_stopping = false;
    std::shared_ptr<StorageRequests> m_requests;
    StorageRequests::Waiting m_waiting;
    // The requests now waiting to be sent again, as their waits were told.
    int m_waits = 0;
    // Whether the step naming the old item kept is among the steps already.
    bool m_namingKept = false;
    // The old item kept still stands under its scratch name, which only its record tells apart.
    bool m_keptUnderScratch = false;
    // Whether the folder was read again for an old item changed since the first reading.
    bool m_readAgain = false;
    // The file a new one under its scratch name was sent from, while the answer to that upload is not
    // recorded (WrittenLog::cutOff), as the log said when the folder was read.
    std::optional<FileAddress> m_sentFile;
};
