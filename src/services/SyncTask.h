#pragma once

#include <string>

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
    // The device's copy of a file changed on both sides moves aside to its conflicted-copy name.
    SetAsideLocalFile,
};

// One step of a sync run. `key` names the item in the sync status; the paths say where it lives on each
// side, below the synced folder. A download may land at a local path other than the key's own (the older
// Dropbox copy of a conflict), and a set-aside moves `localPath` to `setAsideAs`.
struct SyncTask {
    SyncAction action;
    std::string key;
    std::string localPath;
    std::string remotePath;
    std::string rev;         // the Dropbox revision an upload replaces; empty for a new file
    std::string setAsideAs;

    bool operator==(const SyncTask&) const = default;
};
