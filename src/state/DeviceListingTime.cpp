/*
 * Takes a listing's time from a probe in the home's library folder, and later holds a file's
 * stamps against its folder's to tell whether it may have changed.
 */
#include "state/DeviceListingTime.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileSystemClock.h"

platform::foundation::WallTime deviceListingTime() {
    const auto probe = platform::foundation::AppHome::current().library() / "ListingClock";
    return platform::foundation::FileSystemClock::now(probe).value_or(platform::foundation::WallTime{});
}

bool changedSinceListing(const std::filesystem::path& file, platform::foundation::WallTime listedAt) {
    using platform::foundation::FileSystemClock;
    const auto folder = FileSystemClock::stampsOf(file.parent_path(), listedAt);
    const auto stamps = FileSystemClock::stampsOf(file, listedAt);
    // A folder whose stamps can't be had also answers changed.
    return !folder || !stamps || FileSystemClock::arrivedSince(*stamps, folder->writtenSince);
}
