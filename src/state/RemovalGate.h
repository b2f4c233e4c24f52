#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/DeviceItemState.h"
#include "state/ListedItem.h"
#include "state/RemovalOutcome.h"
#include "state/ScratchPlan.h"
#include "state/WrittenRecord.h"

// The one way anything among the person's items on this device is removed, renamed over or trashed:
// the program's own scratch, aside, new and emptied items included. It acts only on
//   - a ListedItem, the record the person saw: only while the entry is still that item; a folder with
//     what it holds that is older than the listing (or, asked so, only while it is empty), or
//   - a WrittenRecord, the record of exactly what the program wrote there: entry by entry, deepest
//     first, each only while it is still as written, then each folder only once empty (rmdir), so
//     what another device or the person saved into it stays, or
//   - a ScratchPlan, the record of a scratch folder of the program's own whose writing was stopped
//     before what it wrote was read back: what it set out to write, as planned, and the folders once
//     empty,
// and answers with a RemovalOutcome naming what it left; the caller's message names it.
//
// How to use it: keep the ListedItem the person chose, or the WrittenRecord the writing code made
// (WrittenRecord::Writing), until the removal, and call remove or replace here with it. Device items
// are named below Documents (`address.folder` + `address.name`). Cloud items go through
// StorageRequests::remove with the same two records: its storage arms are the only code that sends a
// service's delete, trash, move-over or upload-over request, but for those of the workers a layer below
// (services/DropboxRecordedRequests.h, services/DriveListedRemoval.h), which take the same records. No
// other code removes, renames over or empties anything of the person's: the tests run with a check of
// the system's calls preloaded (tests/support/RemovalCheck.c) that, switched on, fails on one landing
// below Documents or the photo library unless this gate opened it (GateOpening), and the emulated
// services can fail a test on a delete or an upload over an item sent without the version condition the
// service offers. The census (cmake/CheckRemovals.cmake) is a quicker first look at the source.
class RemovalGate {
public:
    enum class Folders { WithWhatItHolds, OnlyIfEmpty };

    // The device entry the person saw, only while it is still that item (kind, inode, birth time, for
    // anything but a folder size and modification time, and the change time where the record holds
    // one): otherwise it is left as Changed. A folder
    // goes with what it holds that was there before the listing; what arrived since stays (Newer), and
    // the folders holding it. OnlyIfEmpty: a folder goes only while it holds nothing at all.
    static RemovalOutcome remove(const ListedItem& item, Folders folders = Folders::WithWhatItHolds);
    // What the program wrote at the record's place, as recorded: an entry no longer as written is left
    // (Changed), a folder holding anything else is left with that named (NotWritten); a folder the
    // program was making when stopped goes only while empty.
    static RemovalOutcome remove(const WrittenRecord& written);
    // The scratch folder the plan names, only while it is still the folder made: inside it a file only
    // while it is as planned and came there after the folder was made, a folder only once empty, the
    // folder itself last, once empty. Anything else is left: a file at a planned path but not as
    // planned as Changed, the rest as NotWritten (a folder nothing was planned for, whole).
    static RemovalOutcome remove(const ScratchPlan& plan);

    // The program's own scratch file `own` takes the place of the device entry the person saw, only
    // while that entry is still that item: else it is left (Changed). The two names are swapped in one
    // step and what came out looked at, so that a save made just before the step is swapped back, never
    // lost.
    static RemovalOutcome replace(const std::filesystem::path& own, const ListedItem& replaced);
    // The same over a file the program wrote, while it is still as written (a one-entry record).
    static RemovalOutcome replace(const std::filesystem::path& own, const WrittenRecord& replaced);

private:
    // The raw calls, reachable only through the checks above. Each answers 0 or the errno it failed with.
    static int unlinkEntry(const std::filesystem::path& path);
    static int removeEmptyFolder(const std::filesystem::path& path);
    // Swaps the two names in one step; EINVAL where the file system can't.
    static int exchange(const std::filesystem::path& own, const std::filesystem::path& target);
    // Renames `from` to `target` only while that name is free.
    static int putBack(const std::filesystem::path& from, const std::filesystem::path& target);

    static RemovalOutcome takePlace(const std::filesystem::path& own, const std::filesystem::path& target, const std::string& shown,
                                    const std::function<bool(const platform::foundation::DeviceItemState&)>& isMeant);
    static RemovalOutcome takePlaceSetAside(const std::filesystem::path& own, const std::filesystem::path& target,
                                            const std::string& shown,
                                            const std::function<bool(const platform::foundation::DeviceItemState&)>& isMeant);
};
