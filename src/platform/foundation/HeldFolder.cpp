/*
 * Answers whether paths lie inside a folder by walking down from a descriptor opened once, leaving
 * to the full path check whatever the walk can't settle. Opening records the normalised path, the
 * descriptor and the folder's device and inode together. Each query matches names against that
 * path, confirms that it still leads to the same inode, and only then looks below the descriptor.
 */
#include "platform/foundation/HeldFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "platform/foundation/PathSafety.h"

namespace platform::foundation {

std::optional<HeldFolder> HeldFolder::open(const std::filesystem::path& folder) {
    const std::filesystem::path path = folder.lexically_normal();
    UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return std::nullopt;
    return HeldFolder(path, std::move(fd), info.st_dev, info.st_ino);
}

HeldFolder::HeldFolder(std::filesystem::path path, UniqueFd fd, dev_t device, ino_t inode)
    : m_path(std::move(path)), m_fd(std::move(fd)), m_device(device), m_inode(inode) {}

bool HeldFolder::holds(const std::filesystem::path& candidate) const {
    // The walk yields true or undecided; a false can come only from isPathInside().
    if (const auto judged = holdsBelowOpenFolder(candidate)) return *judged;
    return isPathInside(m_path, candidate);
}

std::optional<bool> HeldFolder::holdsBelowOpenFolder(const std::filesystem::path& candidate) const {
    auto part = candidate.begin();
    // With /a/b held, /a/b/c/d leaves c and d to walk, while /a/bc differs at its last name and
    // stays undecided.
    for (const auto& own : m_path) {
        if (part == candidate.end() || *part != own) return std::nullopt;
        ++part;
    }
    std::vector<std::string> below;
    for (; part != candidate.end(); ++part) {
        const std::string name = part->string();
        if (name.empty() || name == "." || name == "..") return std::nullopt;
        below.push_back(name);
    }
    if (below.empty()) return std::nullopt;
    // The paths are used by name: they must still lead to the folder held.
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0 || info.st_dev != m_device || info.st_ino != m_inode) return std::nullopt;

    // Declared outside the loop because `at` is a bare number: the last folder reached must stay
    // open until the fstatat() after it.
    UniqueFd folder;
    int at = m_fd.get();
    // Stops before the last part, which may be a plain file that O_DIRECTORY would reject.
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
        // Not followed: a link on the way is judged by where it leads, below.
        UniqueFd next(::openat(at, below[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            // Nothing there yet: nothing below it can lead anywhere.
            if (errno == ENOENT) return true;
            return std::nullopt;
        }
        folder = std::move(next);
        at = folder.get();
    }
    if (::fstatat(at, below.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) return std::nullopt;
    return true;
}

}  // namespace platform::foundation
