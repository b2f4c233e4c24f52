#pragma once

#include <filesystem>

#include "platform/foundation/Clock.h"

// The time a listing of the device is taken at, read from the file system the home lies on, as it
// stamps what changes there (platform::foundation::FileSystemClock): taken before the folder is read,
// so that whatever a listing did not show is stamped at or after it. When the file system can't be
// asked, the earliest time there is: everything counts as changed since, and no folder is removed by it.
platform::foundation::WallTime deviceListingTime();

// Whether the device file at `file` may be another version than a listing taken at `listedAt` showed
// (or could have shown, for a folder it did not open): it came to its folder, or was written, at or
// after that time, as a folder delete tells what it keeps (FileSystemClock::arrivedSince). A file gone
// or unreadable counts as changed. What the listing's rows read of a file once it changed is thus
// never taken for the version the person saw.
bool changedSinceListing(const std::filesystem::path& file, platform::foundation::WallTime listedAt);
