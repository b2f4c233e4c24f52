#pragma once

#include <filesystem>
#include <optional>

#include "services/SyncPlan.h"
#include "state/ListedItem.h"

// The records the sync hands RemovalGate for a device item below Documents.

// The item at `path` as the sync's walk saw it (`seen`): a file by its inode, birth, size, modification
// and change time, a folder by its inode and birth. The walk keeps no file system number; an item
// lies on the file system of the folder holding it (only a folder can be a mount point), which is
// looked at now, so an item that is another file system's stays. None outside Documents or when the
// folder holding it is gone.
std::optional<ListedItem> seenByTheSync(const std::filesystem::path& path, const SyncItem& seen, bool isFolder);

// The entry at `path` as it is at this moment, for an item the sync removes right after a look of its
// own; none when nothing is there or it lies outside Documents.
std::optional<ListedItem> asItIsNow(const std::filesystem::path& path);
