#pragma once

#include "platform/foundation/Clock.h"

// The time a listing of the device is taken at, read from the file system the home lies on, as it
// stamps what changes there (platform::foundation::FileSystemClock): taken before the folder is read,
// so that whatever a listing did not show is stamped at or after it. When the file system can't be
// asked, the earliest time there is: everything counts as changed since, and no folder is removed by it.
platform::foundation::WallTime deviceListingTime();
