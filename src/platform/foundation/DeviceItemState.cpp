/*
 * Takes a snapshot of a device item through the extended stat record and later tells whether
 * another snapshot shows the same item untouched. The lookups by path and by open descriptor all
 * go through one helper, differing only in the flags and start folder they pass, so their
 * snapshots can be compared with each other.
 */
#include "platform/foundation/DeviceItemState.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include "platform/foundation/ItemRecordCall.h"

namespace platform::foundation {

namespace {

std::optional<DeviceItemState> statxOf(int folder, const char* path, int flags, std::int64_t* changedNanoseconds = nullptr) {
    struct statx info {};
    // Whatever makes the call fail, not just a missing item, comes back as none.
    if (readItemRecord(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
    DeviceItemState state;
    state.kind = S_ISDIR(info.stx_mode) ? DeviceItemState::Kind::Folder
                 : S_ISREG(info.stx_mode) ? DeviceItemState::Kind::File
                                          : DeviceItemState::Kind::Other;
    state.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    state.inode = info.stx_ino;
    // The mask tells whether the record holds a birth time; without that bit the field keeps its
    // 0. A birth at 5 s and 20 ns becomes 5000000020.
    if (info.stx_mask & STATX_BTIME)
        state.bornNanoseconds = static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1'000'000'000 + info.stx_btime.tv_nsec;
    state.size = info.stx_size;
    state.modifiedSeconds = info.stx_mtime.tv_sec;
    state.modifiedNanoseconds = info.stx_mtime.tv_nsec;
    if (changedNanoseconds)
        *changedNanoseconds = static_cast<std::int64_t>(info.stx_ctime.tv_sec) * 1'000'000'000 + info.stx_ctime.tv_nsec;
    return state;
}

}  // namespace

std::optional<DeviceItemState> DeviceItemState::of(const std::filesystem::path& path) {
    return statxOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<DeviceItemState> DeviceItemState::of(const std::filesystem::path& path, std::int64_t& changedNanoseconds) {
    return statxOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, &changedNanoseconds);
}

// The empty path with AT_EMPTY_PATH asks about the descriptor itself, so the answer holds even
// after the item was renamed.
std::optional<DeviceItemState> DeviceItemState::ofOpen(int fd) { return statxOf(fd, "", AT_EMPTY_PATH); }

bool DeviceItemState::isSameItem(const DeviceItemState& now) const {
    // Two births of 0 match, leaving the inode to decide; a 0 against a known birth does not.
    if (kind != now.kind || device != now.device || inode != now.inode || bornNanoseconds != now.bornNanoseconds)
        return false;
    if (kind == Kind::Folder) return true;
    return size == now.size && modifiedSeconds == now.modifiedSeconds && modifiedNanoseconds == now.modifiedNanoseconds;
}

}  // namespace platform::foundation
