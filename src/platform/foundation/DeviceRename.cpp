/*
 * Moves an item into a name that nothing has yet, and reports failures as errno values. The
 * kernel's own no-replace rename is tried first, and only where that is not supported does a
 * slower route by link or by check and rename follow. The numbered search repeats this single move
 * until a name is free.
 */
#include "platform/foundation/DeviceRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/DeviceFaults.h"

namespace platform::foundation {

namespace {

// EINVAL or ENOSYS where the file system can't refuse a rename so.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::Rename, to)) return refused;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace

int renameIntoFreeName(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int refused = renameWithoutReplacing(from, to);
    // Success leaves here too, as 0 is neither of the two codes.
    if (refused != EINVAL && refused != ENOSYS) return refused;
    struct stat item {};
    if (::lstat(from.c_str(), &item) != 0) return errno;
    if (!S_ISDIR(item.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0) return errno;
        ::unlink(from.c_str());
        return 0;
    }
    // Looked up without following links, so a dangling link also counts as taken.
    if (struct stat taken {}; ::lstat(to.c_str(), &taken) == 0) return EEXIST;
    // Only ENOENT shows the name to be free; after EACCES, say, nothing is known about it.
    if (errno != ENOENT) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

FirstFreeName renameIntoFirstFreeName(const std::filesystem::path& from, const std::filesystem::path& folder, int count,
                                      const std::function<std::string(int number)>& nameFor) {
    for (int number = 1; number <= count; ++number) {
        std::string name = nameFor(number);
        const int error = renameIntoFreeName(from, folder / name);
        if (error == 0) return {std::move(name), 0};
        // Only a taken name is worth another number: with 1 and 2 taken the third try settles it,
        // while EXDEV ends the loop at once.
        if (error != EEXIST && error != ENOTEMPTY) return {{}, error};
    }
    return {{}, EEXIST};
}

}  // namespace platform::foundation
