#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/foundation/UniqueFd.h"

namespace platform::foundation {

// A folder opened once, against which many paths are checked to lie inside it, as isPathInside()
// checks them: a path whose every part below the folder is a real folder (or not there yet) and whose
// last part is no link is judged from the open folder, a few calls below it, rather than by looking up
// every part of both paths from "/". Anything else (a link on the way, "..", the folder's path naming
// another folder now) is judged by isPathInside() itself, so both always give the same answer.
class HeldFolder {
public:
    // None when `folder` cannot be opened as a folder.
    static std::optional<HeldFolder> open(const std::filesystem::path& folder);

    // True when `candidate`, resolved through any links, lies strictly below the folder.
    bool holds(const std::filesystem::path& candidate) const;
    const std::filesystem::path& path() const { return m_path; }

private:
    HeldFolder(std::filesystem::path path, UniqueFd fd, dev_t device, ino_t inode);
    // The answer from the open folder, or none when only isPathInside() can give it.
    std::optional<bool> holdsBelowOpenFolder(const std::filesystem::path& candidate) const;

    std::filesystem::path m_path;
    UniqueFd m_fd;
    dev_t m_device;
    ino_t m_inode;
};

}  // namespace platform::foundation
