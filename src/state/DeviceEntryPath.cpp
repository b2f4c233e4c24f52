/*
 * Turns a listed address into a path on the device, checking the folder against Documents first
 * and then adding one name at a time.
 */
#include "state/DeviceEntryPath.h"

#include <cerrno>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/PosixError.h"

namespace fs = std::filesystem;
using platform::foundation::Result;

Result<fs::path> deviceEntryPath(const FileAddress& address, std::string_view below) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    // Resolves ".." before the check, so "a/../.." is seen to leave Documents. An absolute folder
    // replaces `documents` in the join and is judged by the same check.
    const fs::path folder = (documents / address.folder).lexically_normal();
    if (!platform::foundation::isPathInside(documents, folder, true))
        return platform::foundation::posixError(EINVAL, "Outside the device storage: " + address.folder);
    // No name: what lies below Documents, never Documents itself.
    auto entry = address.name.empty() && address.folder.empty() && !below.empty()
                     ? Result<fs::path>(folder)
                     : platform::foundation::listedEntryPath(folder, address.name);
    // "a/b" takes "a" below the entry, then "b" below that; the first refused name ends the loop
    // and its error is returned.
    while (entry.ok() && !below.empty()) {
        const auto slash = below.find('/');
        entry = platform::foundation::listedEntryPath(entry.value(), below.substr(0, slash));
        below = slash == std::string_view::npos ? std::string_view{} : below.substr(slash + 1);
    }
    return entry;
}
