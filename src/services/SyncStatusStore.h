#pragma once

#include <string>

#include "services/SyncPlan.h"

// The sync status as the user defaults keep it: "DropboxSyncFiles" and "DropboxSyncFolders", shared by
// every synced folder, keyed by the item's Dropbox path. A file's entry holds the device file's size
// and modification time and Dropbox's revision and content hash; entries written by earlier versions
// hold a date only, and their keys may be lower-cased in ASCII alone. Both kinds are read.
namespace sync_status_store {

// The entries below the Dropbox folder `rootKey` (a key, see sync_paths::keyOf), keyed below it.
SyncStatus read(const std::string& rootKey);
// Replaces the entries below `rootKey` with `status`; the other synced folders' entries stay as they are.
void save(const std::string& rootKey, const SyncStatus& status);

}  // namespace sync_status_store
