#include "platform/foundation/DeviceRename.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "platform/foundation/DeviceFaults.h"

namespace platform::foundation {

int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::Rename, to)) return refused;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::Rename, to)) return refused;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform::foundation
