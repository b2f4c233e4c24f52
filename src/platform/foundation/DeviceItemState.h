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
    // Its birth time where the file system keeps one, else the last change of its record: a file
    // system hands a freed inode to the next item made, so the inode alone does not tell an item
    // deleted and made again under its name from the one seen. A change time also moves with a
    // rename or a new permission; the item then counts as another, which refuses rather than acts.
    std::int64_t bornNanoseconds = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    // The item at `path` itself (a link is not followed); none when nothing is there.
    static std::optional<DeviceItemState> of(const std::filesystem::path& path);
    // The item `fd` holds open.
    static std::optional<DeviceItemState> ofOpen(int fd);

    // Whether `now` is still this item, untouched: a folder by its kind, inode and birth (what it
    // holds may change without it being another folder), anything else also by its size and
    // modification time.
    bool isSameItem(const DeviceItemState& now) const;

    bool operator==(const DeviceItemState&) const = default;
};

}  // namespace platform::foundation
