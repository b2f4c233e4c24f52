#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace platform::foundation {

// The rename the program's device requests make into a free name, asking DeviceFaults first (with the
// name the item is to take). It answers 0, or the errno it failed with. A rename over what has the name
// is RemovalGate::replace's alone.

// Never over what has the name `to`: EEXIST (or ENOTEMPTY) when it is taken. Where a file system can't
// refuse a rename so (NFS, some FUSE file systems), a file is linked in under `to`, which a taken name
// refuses, and its old name removed; a folder, which can't be linked, is renamed once `to` is seen free
// (a window of microseconds, in which an empty folder made under `to` would be replaced).
int renameIntoFreeName(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` into the first of the names `nameFor(1)`, `nameFor(2)` … `nameFor(count)` in `folder`
// that is free, each tried as renameIntoFreeName does (never over what has a name). `name` is the one
// taken; otherwise `error` is the errno that stopped it: EEXIST once every name was taken, or the first
// other failure, at which it stops trying.
struct FirstFreeName {
    std::string name;
    int error = 0;
};
FirstFreeName renameIntoFirstFreeName(const std::filesystem::path& from, const std::filesystem::path& folder, int count,
                                      const std::function<std::string(int number)>& nameFor);

}  // namespace platform::foundation
