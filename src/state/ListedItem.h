#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceItemState.h"
#include "state/FileAddress.h"

// One file or folder as a listing showed it to the person: where it was, what makes it that very item
// in that version, and when the listing was taken. A destructive request takes it and acts only while
// the item is still the one listed (StorageRequests::remove, rename and a relocate that moves), and a
// folder only with nothing in it newer than the listing. A value type, captured when the person
// chooses the item; it cannot be made without its listing time.
//
//   device        `address.folder` + `address.name` (the entry's own bytes), and `device`: kind and
//                 inode, and for anything but a folder its size and modification time
//   Dropbox       `address.folder` + `address.name`, `id` ("id:…"), and for a file `revision` (its rev)
//   SkyDrive      `address.itemId`, `address.folder` the folder listed, `revision` the item's eTag
//   Google Drive  `address.itemId`, `address.folder` the folder listed ("root" at the top), and for a
//                 file `revision` its content checksum
struct ListedItem {
    ListedItem(FileAddress address, bool isFolder, platform::foundation::WallTime listedAt)
        : address(std::move(address)), isFolder(isFolder), listedAt(listedAt) {}

    FileAddress address;
    bool isFolder = false;
    std::string id;
    std::string revision;
    std::optional<platform::foundation::DeviceItemState> device;
    // A device file the sync walked: its change time then (nanoseconds since the epoch), which RemovalGate
    // also compares. A change time moves with every write, also one whose tool put the size and date back;
    // none from a listing, where renames and links of the program's own move it too.
    std::optional<std::int64_t> deviceChanged;
    // When the listing was taken, by the clock of the storage that keeps the item, against which what
    // a folder holds tells newer content apart: the service's own time as it answered (Dropbox, Google
    // Drive: its Date; a folder goes only while nothing in it was saved in or after that second:
    // savedSinceListing), the file system's own time as it stamps changes (the device: what changed
    // in a folder at or after it stays). On SkyDrive, whose folder eTag moves with what the folder
    // holds, the device's time as the answer came, never compared. A listing answer that told no time
    // gives the earliest time there is: everything counts as newer then, and no folder is removed by it.
    platform::foundation::WallTime listedAt;

    const std::string& name() const { return address.name; }
};

// Whether an item its service timed at `saved` may have been saved after a listing that service
// answered at `listedAt`: the one rule by which every folder removal on Dropbox and Google Drive tells
// what another device saved from what the person saw. Both are the service's own times, and the
// answer's Date names a whole second, so an item saved within the listing's own second may have come
// before or after it: it counts as newer, and the folder holding it is kept (a needless keep, never a
// loss). An item the service gave no time is taken as new.
inline bool savedSinceListing(const std::optional<platform::foundation::WallTime>& saved,
                              platform::foundation::WallTime listedAt) {
    if (!saved) return true;
    using std::chrono::floor;
    using std::chrono::seconds;
    return floor<seconds>(*saved) >= floor<seconds>(listedAt);
}
