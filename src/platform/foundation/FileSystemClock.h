#pragma once

#include <filesystem>
#include <optional>

#include "platform/foundation/Clock.h"

namespace platform::foundation {

// The time as a file system stamps what changes in it, for telling an item changed after a listing of
// the device from one changed before: the file system's clock (which may lag the wall clock by a tick,
// or be another machine's) is the only one its stamps can be compared with.
class FileSystemClock {
public:
    // A time read from the file system holding `probe` (a file of the program's own, made if missing):
    // whatever changes there once this has returned is stamped at or after it, and whatever had changed
    // before it was called is stamped before it. It waits for the file system's clock to tick: a few
    // milliseconds on most disks, up to two seconds on one that keeps only whole seconds, or twos. None
    // when the probe can't be written.
    static std::optional<WallTime> now(const std::filesystem::path& probe);

    // What a device item's stamps tell of it against such a time (a link is not followed): whether it
    // came to be at or after it (where the file system keeps birth times), its content was written at
    // or after it, or its record changed at or after it (a rename, a link, a new permission or mark).
    struct Stamps {
        bool bornSince = false;
        bool writtenSince = false;
        bool recordChangedSince = false;
    };
    static std::optional<Stamps> stampsOf(const std::filesystem::path& item, WallTime since);

    // Whether an entry of a folder came there, or was written, at or after the time its stamps were read
    // against: born since, written since, or, in a folder whose entries changed since (a name added,
    // removed or renamed there), its record changed since (an item moved in keeps its birth and write
    // times, but not that). A record change alone, in a folder whose entries stand as they were, is a
    // mark or a permission, not new content.
    static bool arrivedSince(const Stamps& entry, bool folderEntriesChanged) {
        return entry.bornSince || entry.writtenSince || (folderEntriesChanged && entry.recordChangedSince);
    }
};

}  // namespace platform::foundation
