#include "state/DeviceListingTime.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileSystemClock.h"

platform::foundation::WallTime deviceListingTime() {
    const auto probe = platform::foundation::AppHome::current().library() / "ListingClock";
    return platform::foundation::FileSystemClock::now(probe).value_or(platform::foundation::WallTime{});
}
