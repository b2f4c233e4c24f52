#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/Error.h"
#include "state/FileAddress.h"
#include "state/ListedItem.h"
#include "state/ScratchPlan.h"
#include "state/Storage.h"
#include "state/UnzipRecords.h"
#include "state/WrittenFile.h"

// The old item a replace sets aside, then removes or puts back: all of it as the person's listing
// showed it, by which the replace knows it is still that item in that version before it acts on it.
// Its kind, its identifier (Dropbox, SkyDrive, Google Drive) and the version listed (a Dropbox file's
// rev, a SkyDrive eTag, a Google Drive file's checksum), on the device its state (kind, inode, and for
// a file size and time). An item that differs in any of them is another's, or saved over since, and is
// left alone. It cannot be made without the time of that listing.
struct ReplacedItem {
    explicit ReplacedItem(const ListedItem& listed);

    // The listing time a record written by an older version, which kept none, is read with: the
    // earliest time there is, by which everything counts as newer and no old folder goes.
    static constexpr platform::foundation::WallTime kListedAtOfAnOlderRecord{};
    // The item as a record keeps it; `listedAt` is missing from one an older version wrote.
    static ReplacedItem asRecorded(bool isFolder, std::string id, std::string revision,
                                   std::optional<platform::foundation::DeviceItemState> device, std::string contentRevision,
                                   std::optional<platform::foundation::WallTime> listedAt);

    bool isFolder = true;
    std::string id;
    std::string revision;
    std::optional<platform::foundation::DeviceItemState> device;
    // A SkyDrive item's content version as listed, which the replace's own rename keeps: the old item
    // set aside is known by it whether or not a stop cut off the reading of its version there. Empty
    // elsewhere, and where the listing gave none.
    std::string contentRevision;
    // When the person's listing of it was taken (see ListedItem::listedAt): an old folder goes only
    // while nothing in it is newer than that; otherwise it is kept beside the name under a name of
    // its own, and the person is told. Set once, when the item is made: no settle resets it.
    platform::foundation::WallTime listedAt() const { return m_listedAt; }

private:
    ReplacedItem(bool isFolder, std::string id, std::string revision, std::optional<platform::foundation::DeviceItemState> device,
                 std::string contentRevision, platform::foundation::WallTime listedAt);

    platform::foundation::WallTime m_listedAt;
};

// What a replace in progress has done to its destination folder, kept in the application home so
// that a run stopped outright (a kill, a power cut) is finished or undone at the next start. The
// replace writes its record before each step it takes, and forgets it once the destination holds
// only the new item or only the old one. Each record is one small file, written whole or not at all.
//
// A replace uses two names of its own beside the item's: the old item steps aside under
// "<name>.replacing-<tag>", and a new item that must be checked whole before it takes the name (see
// Style) arrives under "<name>.arriving-<tag>". While a record names them they are the program's, and
// listings leave them out; an item so named that no record names is someone's, and shown.
// A folder copied file by file where no item of its name stood arrives the same way, with a record
// that has no old item: a stop before it is whole leaves nothing under its name. So does the folder
// an unzip makes.
struct ReplaceRecord {
    // How the new item comes in. A folder copied file by file, and a file brought from another
    // storage, arrive under the scratch name and are put in place once complete (a file once its size
    // and hash are checked); what a service copies or moves within itself comes straight in under the
    // name once the old item has stepped aside.
    enum class Style { Scratch, InPlace };
    // The step about to be taken, or being taken. Building: the new item may be partial, and a stop
    // undoes the replace. Complete: the new item is whole, and a stop finishes the replace. Undoing: a
    // failure or Cancel is putting the old item back.
    enum class Step { Building, Complete, Undoing };

    // A replace of `old`, the item under `name` in `folder` as the person's listing showed it.
    ReplaceRecord(Storage storage, std::string folder, std::string name, ReplacedItem old);
    // A new item arriving under `name` in `folder` where no item stood: nothing is replaced.
    static ReplaceRecord arrival(Storage storage, std::string folder, std::string name);

    Storage storage = Storage::Device;
    // The destination folder: a path below the root (device, Dropbox) or an identifier.
    std::string folder;
    std::string name;
    // The old item under the name, as listed. Without one, the new item takes the name only while
    // nothing else has it: what came there meanwhile is never overwritten.
    std::optional<ReplacedItem> old;
    // A rename gives a SkyDrive item a new eTag: the one the old item has under its scratch name, read
    // right after this replace set it aside (empty until then, and on the other storages, whose
    // versions a rename keeps).
    std::string asideRevision;
    // The new item as the storage answered for it: its identifier, or on the device its state (a
    // moved source's as listed). Without one, nothing of the new item is removed or renamed.
    std::string arrivingId;
    std::optional<platform::foundation::DeviceItemState> arrivingDevice;
    std::string tag;
    Style style = Style::Scratch;
    // A move whose new item is the person's own source: it is never removed to undo the replace.
    bool move = false;
    // The person's request was a move rather than a copy, as the next start's message tells it. Records
    // written before this was kept have none, and read as copies.
    bool byMove = false;
    // Of such a move, where its source lies: it goes only once the new item stands whole under its
    // name, so a stop before then leaves all of it in its old place. Records written before this was
    // kept have none.
    std::optional<Storage> movedFrom;
    // Where that source is (its folder, name and, on SkyDrive and Google Drive, identifier), by which
    // the start looks whether it still stands there before it says so. Records written before this
    // was kept have none.
    std::optional<FileAddress> movedSource;
    // A first sync's folder: the Dropbox folder it is paired with once it stands whole under its name
    // (empty for a copy). Its next start's message tells it as the sync it was.
    std::string syncedWith;
    // An unzip's folder: the archive it comes out of (empty otherwise). Its next start's message tells
    // it as the unzip it was.
    std::string unzippedFrom;
    // An unzip into a folder that stands (the folder shown, or one of the archive's name already
    // there), recorded under the archive's name: its tree grows in "<name>.arriving-<tag>" inside that
    // folder, and once whole it is placed entry by entry: a folder missing there takes its name with all
    // it holds, one that stands is merged into, a file that stands is replaced. What the unzip wrote,
    // what stood where its files go, and what it kept beside them are recorded before the first item
    // moves, so that a stop while they move is finished, or undone, from what the record knows.
    bool spreads = false;
    std::vector<UnzipWrittenItem> unzipWritten;
    std::vector<UnzipSeenFile> unzipSeen;
    std::vector<UnzipKeptFile> unzipKept;
    // What an unzip set out to write into its scratch folder ("<name>.arriving-<tag>"), recorded with
    // the folder before anything was extracted: the record its scratch folder goes by when the unzip
    // was stopped before its tree could be read back (unzipScratchPlan). Empty in records written before
    // this was kept, and for other work.
    std::vector<ScratchPlan::File> unzipPlannedFiles;
    std::vector<std::string> unzipPlannedFolders;
    // What a service's own copy of a folder writes (Dropbox's): the source's files as read just before
    // the copy was asked, by their paths below the folder and their content. A put-back removes from the
    // new folder only the files that still match one of them, and the folder only once nothing else is
    // in it: what another device saved into it meanwhile stays. None where the copy is not one request,
    // and in records written before this was kept.
    std::optional<std::vector<WrittenFile>> arrivingFiles;
    // A Dropbox folder delete's: the folder stepped aside while what it holds is read, and goes only
    // if nothing arrived in it after the person's listing. There is no new item; a stop puts it back.
    bool deleting = false;
    // The free name of its own an old item kept beside the name is being given (and whether it was kept
    // for what was saved in it after the listing), recorded before that rename is sent: a stop right
    // after it still finds the item there by its identity, and the person is told where it went.
    std::string keptAs;
    bool keptNewer = false;
    Step step = Step::Building;

    // Never longer than a name may be: a long name gives up the end of its own part, never the tag.
    std::string asideName() const;
    std::string arrivingName() const;
    // The scratch name the file unzipSeen[seen] steps aside under while its new one takes its name: one
    // of its own at any length of its name.
    std::string asideNameOf(std::size_t seen) const;
    // An unzip's scratch folder as made, with what the unzip planned to write into it; none before the
    // folder was recorded.
    std::optional<ScratchPlan> unzipScratchPlan() const;

private:
    ReplaceRecord(Storage storage, std::string folder, std::string name, std::optional<ReplacedItem> old);
};

class ReplaceJournal {
public:
    // A fresh tag no other replace of this home uses.
    static std::string freshTag();
    // Whether `text` is such a tag: only one names a record's file or a scratch name.
    static bool isTag(std::string_view text);
    // Writes (or rewrites) the record; an Error when the home can't take it.
    static platform::foundation::Status record(const ReplaceRecord& record);
    static void forget(const std::string& tag);
    // Every record left, in no particular order; unreadable ones are skipped and logged.
    static std::vector<ReplaceRecord> pending();
    static std::filesystem::path folder();
    // Whether a name is one a pending replace gives an item for a while ("<name>.replacing-<tag>",
    // "<name>.arriving-<tag>" of a record kept, and an unzip's files set aside).
    static bool isScratchName(const std::string& name);
};
