#include "platform/foundation/DeviceItemState.h"

namespace platform::foundation {

DeviceItemState DeviceItemState::fromStat(const struct stat& info) {
    DeviceItemState state;
    state.kind = S_ISDIR(info.st_mode) ? Kind::Folder : S_ISREG(info.st_mode) ? Kind::File : Kind::Other;
    state.device = info.st_dev;
    state.inode = info.st_ino;
    state.size = static_cast<std::uint64_t>(info.st_size);
    state.modifiedSeconds = info.st_mtim.tv_sec;
    state.modifiedNanoseconds = info.st_mtim.tv_nsec;
    return state;
}

std::optional<DeviceItemState> DeviceItemState::of(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return fromStat(info);
}

bool DeviceItemState::isSameItem(const DeviceItemState& now) const {
    if (kind != now.kind || device != now.device || inode != now.inode) return false;
    if (kind == Kind::Folder) return true;
    return size == now.size && modifiedSeconds == now.modifiedSeconds && modifiedNanoseconds == now.modifiedNanoseconds;
}

}  // namespace platform::foundation
