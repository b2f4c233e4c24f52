#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform::foundation {

// What names one device item as it was seen: its kind, its place on the disk, and for anything but a
// folder its size and modification time. A value type; whoever saw the item keeps it.
struct DeviceItemState {
    enum class Kind { File, Folder, Other };

    Kind kind = Kind::Other;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    // The item at `path` itself (a link is not followed); none when nothing is there.
    static std::optional<DeviceItemState> of(const std::filesystem::path& path);
    static DeviceItemState fromStat(const struct stat& info);

    // Whether `now` is still this item, untouched: a folder by its kind and inode (what it holds may
    // change without it being another folder), anything else also by its size and modification time.
    bool isSameItem(const DeviceItemState& now) const;

    bool operator==(const DeviceItemState&) const = default;
};

}  // namespace platform::foundation
