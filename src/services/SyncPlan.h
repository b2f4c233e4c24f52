#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "services/SyncTask.h"

// The decision of a two-way sync, kept apart from the engine that carries it out so that every case
// can be checked from three plain pictures.
//
// Keys name an item by its path below the synced folder, lower-cased, because Dropbox treats "Notes"
// and "notes" as one name: "notes/a.txt". Each side keeps the spelling it uses in `path`.

struct SyncItem {
    std::string path;  // below the synced folder, in this side's spelling: "Notes/a.txt"
    platform::foundation::WallTime modified{};
    std::string rev;   // Dropbox files only
    // A name beginning with "." somewhere in the path: the device hides such items, so they only ever
    // come from Dropbox and are never uploaded, deleted or recorded.
    bool hidden = false;
};

struct SyncTree {
    std::map<std::string, SyncItem> files, folders;
};

// What both sides held after the last sync: key to the date both sides carried then.
struct SyncStatus {
    std::map<std::string, platform::foundation::WallTime> files, folders;
};

struct SyncOptions {
    // Attaching a Dropbox folder to a device folder: only create and download. The status is not
    // trusted, so nothing on Dropbox can be taken for a deletion, and nothing on the device is
    // uploaded or deleted; a device file that differs from Dropbox's is set aside, never overwritten.
    bool fillLocalOnly = false;
    // The local folder is named after the last component of the Dropbox folder rather than its whole path.
    bool localRootNamedAfterLastComponent = true;
};

// Changes smaller than this are clock noise between the device and the service.
inline constexpr double kSyncDateTolerance = 2.0;

// "report.txt" changed on both sides: the older copy becomes "report (conflicted copy 2026-12-14 171500).txt",
// dated by that copy's own modification time in the device's time zone.
std::string conflictedCopyName(const std::string& name, platform::foundation::WallTime olderCopyDate);

// The tasks of one run in the order they must run: folder additions (enclosing folders first), file tasks,
// folder deletions (enclosed folders first).
std::vector<SyncTask> planSync(const SyncTree& localTree, const SyncTree& remoteTree, const SyncStatus& lastStatus,
                               const SyncOptions& options = {});

// What the status already knows before any task runs: items both sides hold alike, and items gone from both.
SyncStatus agreedStatus(const SyncTree& localTree, const SyncTree& remoteTree, SyncStatus lastStatus);
