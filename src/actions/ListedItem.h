#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "actions/FileAddress.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceItemState.h"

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

// "a.txt was changed after this folder was listed, so it was not deleted." with `notDone` "deleted";
// the name as a person may be shown it.
std::string changedSinceListedText(std::string_view name, std::string_view notDone);

// "The folder chosen for a.txt was removed after it was listed, so a.txt was not moved.": a move
// refused as its destination went after the person chose it.
std::string destinationGoneText(std::string_view name);
// A folder chosen from a listing that no longer stands as chosen, before anything was written into it.
std::string chosenFolderChangedText();

// When a transfer found the folder chosen no longer standing as listed: before anything was sent;
// once something of the item may have gone there (on Dropbox into a folder made again at the old
// path, on Google Drive into the trash); or once the service's own move had taken the item there.
enum class DestinationChange { BeforeSending, OnceSent, OnceMovedThere };
// "\"a.txt\" was not moved: the folder it was going into was moved, renamed or deleted on Dropbox
// meanwhile, ..."
std::string destinationChangedText(std::string_view name, bool moved, Storage storage, DestinationChange when);
// When the folder chosen could not be checked: nothing of the item counts as arrived.
std::string destinationUncheckedText(std::string_view name, bool moved, std::string_view why);
