#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"

enum class SyncAction {
    DownloadFile,
    UploadFile,
    DeleteDropboxFile,
    DeleteLocalFile,
    CreateLocalFolder,
    CreateDropboxFolder,
    // A folder deleted on Dropbox whose device copy holds nothing new: removed once its files are gone.
    DeleteLocalFolder,
    DeleteDropboxFolder,
    // The device's copy of an item changed on both sides moves aside to its conflicted-copy name.
    SetAsideLocalItem,
    // Dropbox's copy of an item that changed while the device replaced it moves aside the same way.
    SetAsideDropboxItem,
};

// A device file as the plan saw it: what must still be there before the file is replaced or removed.
struct DeviceFileState {
    std::uint64_t size = 0;
    platform::foundation::WallTime modified{};
    // Its change time, which moves with every write even when the person's tools put size and date back;
    // unset in records of versions that kept none.
    platform::foundation::WallTime changed{};

    bool operator==(const DeviceFileState&) const = default;
};

// One step of a sync run. `key` names the item in the sync status; the paths say where it lives on each
// side, below the synced folder. A download may land at a local path other than the key's own (the older
// Dropbox copy of a conflict), and a set-aside moves the item to `setAsideAs`.
struct SyncTask {
    SyncAction action;
    std::string key;
    std::string localPath;
    std::string remotePath;
    // The Dropbox revision decided on: the one an upload replaces (empty for a new file), the one a
    // Dropbox delete removes.
    std::string rev;
    std::string setAsideAs;
    // Downloads and device deletes: the device file as planned; none when nothing was there.
    std::optional<DeviceFileState> deviceBefore;

    bool operator==(const SyncTask&) const = default;
};
