#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceItemState.h"
#include "state/FileAddress.h"

// One file or folder as a listing showed it to the person: where it was, and what makes it that very
// item in that version. A destructive request takes it and acts only while the item is still the one
// listed (StorageRequests::remove, rename
// and a relocate that moves). A value type, captured when the person chooses the item.
//
//   device        `address.folder` + `address.name` (the entry's own bytes), and `device`: kind and
//                 inode, and for anything but a folder its size and modification time
//   Dropbox       `address.folder` + `address.name`, `id` ("id:…"), and for a file `revision` (its rev)
//   SkyDrive      `address.itemId`, `address.folder` the folder listed, `revision` the item's eTag
//   Google Drive  `address.itemId`, `address.folder` the folder listed ("root" at the top), and for a
//                 file `revision` its content checksum
struct ListedItem {
    FileAddress address;
    bool isFolder = false;
    std::string id;
    std::string revision;
    std::optional<platform::foundation::DeviceItemState> device;
    // The service's own time when it answered the listing (its Date header): a Dropbox or Google Drive
    // folder is deleted only while nothing in it was saved after it, as the service times what it
    // stores. None where the answer told none (a folder is then deleted as read just before).
    std::optional<platform::foundation::WallTime> listedAt;

    const std::string& name() const { return address.name; }
};
