#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform::foundation {

// What names one device item as it was seen: its kind, its place on the disk and when it came to be
// there, and for anything but a folder its size and modification time. A value type; whoever saw the
// item keeps it.
struct DeviceItemState {
    enum class Kind { File, Folder, Other };

    Kind kind = Kind::Other;
    dev_t device = 0;
    ino_t inode = 0;
    // Its birth time where the file system keeps one: a file system hands a freed inode to the next
    // item made, so the inode alone does not tell an item deleted and made again under its name from
    // the one seen. 0 where the file system keeps none (NFS, sshfs, some FUSE file systems, older
    // kernels). No other time stands in for it: a change time moves with every entry the program itself
    // adds to a folder and with every rename, so the folder an arrival fills, or an item put in place,
    // would count as another. There a folder is known by its inode alone, anything else also by its
    // size and modification time.
    std::int64_t bornNanoseconds = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    // The item at `path` itself (a link is not followed); none when nothing is there.
    static std::optional<DeviceItemState> of(const std::filesystem::path& path);
    // The same, and its change time (nanoseconds since the epoch) from that one look: a change time moves
    // with every write, also one whose tool put the size and date back.
    static std::optional<DeviceItemState> of(const std::filesystem::path& path, std::int64_t& changedNanoseconds);
    // The item `fd` holds open.
    static std::optional<DeviceItemState> ofOpen(int fd);

    // Whether `now` is still this item, untouched: a folder by its kind, inode and birth (what it
    // holds may change without it being another folder), anything else also by its size and
    // modification time.
    bool isSameItem(const DeviceItemState& now) const;

    bool operator==(const DeviceItemState&) const = default;
};

}  // namespace platform::foundation
