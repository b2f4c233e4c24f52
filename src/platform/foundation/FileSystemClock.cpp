#include "platform/foundation/FileSystemClock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/foundation/ItemRecordCall.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::foundation {

namespace {

WallTime wallTimeOf(const struct statx_timestamp& stamp) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                                    std::chrono::nanoseconds(stamp.tv_nsec)));
}

std::optional<WallTime> touched(int fd) {
    if (::futimens(fd, nullptr) != 0) return std::nullopt;
    struct statx info {};
    if (readItemRecord(fd, "", AT_EMPTY_PATH, STATX_MTIME, &info) != 0) return std::nullopt;
    return wallTimeOf(info.stx_mtime);
}

// The longest tick a file system's clock is known to take: two seconds (FAT's times). One that has not
// moved after somewhat longer never will.
constexpr auto kLongestTick = std::chrono::milliseconds(2500);

}  // namespace

std::optional<WallTime> FileSystemClock::now(const std::filesystem::path& probe) {
    const UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return std::nullopt;
    const auto first = touched(fd.get());
    if (!first) return std::nullopt;
    // A stamp is the file system's clock at its last tick: changes made just before this call may share
    // the first one. Once the clock has moved past it, what changed before is stamped earlier and what
    // changes after at or later. A tick is a few milliseconds on most disks, but a whole second or two
    // where only seconds are kept (FAT, some network and FUSE file systems): the wait lasts that long
    // there. A clock that never moves leaves the first, by which what changed in its tick before the
    // call counts as changed after: kept, never lost.
    // The last look comes once the longest tick is over, so that a thread held up past it (a loaded
    // machine can keep one waiting that long) still sees the tick that passed meanwhile, and does not
    // take the clock for one that never moves.
    const auto until = std::chrono::steady_clock::now() + kLongestTick;
    for (auto pause = std::chrono::microseconds(200);; pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
        const bool last = std::chrono::steady_clock::now() >= until;
        const auto next = touched(fd.get());
        if (!next) return std::nullopt;
        if (*next > *first) return next;
        if (last) return first;
        std::this_thread::sleep_for(pause);
    }
}

std::optional<FileSystemClock::Stamps> FileSystemClock::stampsOf(const std::filesystem::path& item, WallTime since) {
    struct statx info {};
    if (readItemRecord(AT_FDCWD, item.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_CTIME | STATX_BTIME, &info) != 0)
        return std::nullopt;
    Stamps stamps;
    stamps.bornSince = (info.stx_mask & STATX_BTIME) && wallTimeOf(info.stx_btime) >= since;
    stamps.writtenSince = wallTimeOf(info.stx_mtime) >= since;
    stamps.recordChangedSince = wallTimeOf(info.stx_ctime) >= since;
    return stamps;
}

}  // namespace platform::foundation
