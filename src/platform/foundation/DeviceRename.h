#pragma once

#include <filesystem>

namespace platform::foundation {

// The two renames the program's device requests make, each asking DeviceFaults first (a rename is
// asked with the name the item is to take). Each answers 0, or the errno it failed with.

// Never over what has the name `to`: EEXIST (or ENOTEMPTY) when it is taken; EINVAL or ENOSYS where
// the file system can't refuse a rename so, for the caller to do it another way.
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Over what has the name `to`, in one step: a file there is replaced, never half-written.
int renameOver(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace platform::foundation
