#pragma once

#include <filesystem>

// Records that something changed inside a device folder: when the folder lies in a folder attached
// for sync (by the sync registry), that attached folder is marked changed under its full path and
// the count of changed files shown beside the sync control grows by `changes`. Nothing for other
// folders. Returns whether a change was recorded.
bool recordChangeInAttachedFolder(const std::filesystem::path& folder, int changes = 1);
