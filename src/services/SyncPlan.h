#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "services/SyncTask.h"

// The decision of a two-way sync, kept apart from the engine that carries it out so that every case
// can be checked from three plain pictures.
//
// Keys name an item by its path below the synced folder in the form Dropbox matches names by (folded
// case, composed accents; see sync_paths::keyOf), because Dropbox treats "Notes" and "notes" as one
// name: "notes/a.txt". Each side keeps the spelling it uses in `path`.

struct SyncItem {
    std::string path;  // below the synced folder, in this side's spelling: "Notes/a.txt"
    // Device: the file's modification time; Dropbox: when the service stored this version.
    platform::foundation::WallTime modified{};
    std::uint64_t size = 0;
    std::string rev;          // Dropbox files only
    // Dropbox files; device files only where the plan compares contents (see keysToCompareByContent).
    std::string contentHash;
    // A name beginning with "." somewhere in the path (the device hides such items), or a copy's or a
    // replace's scratch name: they only ever come from Dropbox and are never uploaded, deleted or recorded.
    bool hidden = false;
    platform::foundation::WallTime changed{};  // device files: the change time (see DeviceFileState)
    std::uint64_t deviceId = 0;  // device items: the inode, which a rename by the person keeps
    // Device items: when the item was made, where the file system keeps it (0 where not). A save that
    // writes a new file and renames it over the old one frees the old inode, and the next item made may
    // get it: only its birth time tells it from the item recorded.
    std::int64_t deviceBorn = 0;
    // Dropbox items: the service's id, which a move or rename keeps.
    std::string id;
};

// Which device item a record stands for, as it was when last in sync: its inode and birth time, and the
// name it had then in the device's own spelling. Records of earlier versions know the inode alone.
struct DeviceIdentity {
    std::uint64_t inode = 0;
    std::int64_t bornNanoseconds = 0;  // 0 where the file system keeps no birth times
    std::optional<std::string> name;   // none in records of earlier versions

    bool operator==(const DeviceIdentity&) const = default;
};

struct SyncTree {
    std::map<std::string, SyncItem> files, folders;
};

// What both sides held when a file was last in sync. Entries written by earlier versions carry only
// the date both sides had then, and are judged by it with a tolerance of kSyncDateTolerance.
struct SyncRecord {
    platform::foundation::WallTime date{};
    bool exact = false;
    DeviceFileState device;   // the device file's size and modification time
    std::string rev;          // Dropbox's revision and content hash
    std::string contentHash;

    bool operator==(const SyncRecord&) const = default;
};

// What both sides held after the last sync.
struct SyncStatus {
    std::map<std::string, SyncRecord> files;
    std::map<std::string, platform::foundation::WallTime> folders;
    // The device item each recorded file or folder was when last in sync: tells which of several spellings
    // of its name on the device goes on syncing, whatever each side spells it now.
    std::map<std::string, DeviceIdentity> devices;
};

struct SyncOptions {
    // Attaching a Dropbox folder to a device folder: only create and download. The status is not
    // trusted, so nothing on Dropbox can be taken for a deletion, and nothing on the device is
    // uploaded or deleted; a device file that differs from Dropbox's is set aside, never overwritten.
    // The status given then holds only what the attach's own earlier passes brought, which none fetches again.
    bool fillLocalOnly = false;
    // The local folder is named after the last component of the Dropbox folder rather than its whole path.
    bool localRootNamedAfterLastComponent = true;
};

// Status entries from earlier versions: date changes smaller than this were taken for clock noise.
inline constexpr double kSyncDateTolerance = 2.0;

// The record of a file both sides hold alike now.
SyncRecord exactRecord(const SyncItem& device, const SyncItem& dropbox);

// "report.txt" changed on both sides: the older copy becomes "report (conflicted copy 2026-12-14 171500).txt",
// dated by that copy's own modification time in the device's time zone.
std::string conflictedCopyName(const std::string& name, platform::foundation::WallTime olderCopyDate);

// The name a conflicted copy takes when `name` is held: "report 2.txt" for number 2; number 1 is the name itself.
std::string numberedName(const std::string& name, int number);

// Files whose device content the plan must compare with a content hash: with Dropbox's, where both sides
// hold the file (never synced, synced by an earlier version, or changed on both sides); with the recorded
// one, where the file was written since at the recorded size, or where Dropbox deleted a file written here
// since the record.
// The engine fills in their hashes.
std::set<std::string> keysToCompareByContent(const SyncTree& localTree, const SyncTree& remoteTree,
                                             const SyncStatus& lastStatus, const SyncOptions& options = {});

// The tasks of one run in the order they must run: what clears the way for an item replaced by one of
// the other kind, folder additions (enclosing folders first), file tasks, folder deletions (enclosed
// folders first).
std::vector<SyncTask> planSync(const SyncTree& localTree, const SyncTree& remoteTree, const SyncStatus& lastStatus,
                               const SyncOptions& options = {});

// The items of Dropbox's side (keyed below the synced folder) that were not there at the last sync or
// changed since, in the side's own spelling: what deleting the whole folder there would take without
// the person having seen it. Hidden items count as the plan counts them: never.
std::vector<std::string> dropboxItemsNewSince(const SyncTree& remoteTree, const SyncStatus& lastStatus);

// What the status already knows before any task runs: items both sides hold alike, and items gone from both.
SyncStatus agreedStatus(const SyncTree& localTree, const SyncTree& remoteTree, SyncStatus lastStatus);
