/*
 * Turns relative paths into open directory descriptors and works on folders and files through
 * those. The public operations ask folder() for a descriptor; it starts from the deepest ancestor
 * in m_held, or from m_root, and goes down through openOrMakeChild, which opens or makes one
 * component and refuses links. ContainedFolder::open sets the m_root that every walk relies on. A
 * folder's time has to be set after its contents are made, because each new entry changes it
 * again.
 */
#include "platform/zip/ContainedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

// O_NOFOLLOW guards only the last component of a path, which is why folders are opened one name at
// a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kMaxHeldFolders = 32;

foundation::Result<foundation::UniqueFd> openOrMakeChild(int parent, const std::string& name, std::string_view shownPath)
{
    // The first round may find nothing and make the folder; the second opens what is there now, so
    // a folder made by this call or by another thread passes the same link check.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(parent, name.c_str(), kFolderFlags);
        if (fd >= 0) {
            return foundation::UniqueFd(fd);
        }
        if (errno == ELOOP) {
            return zipError(ZipErrorCode::RefusedEntries, "folder " + std::string(shownPath) + " is a symbolic link");
        }
        // With O_DIRECTORY a link can be reported as ENOTDIR instead of ELOOP, so a look at the
        // entry itself tells a link from a plain file.
        if (errno == ENOTDIR) {
            struct stat info {};
            const bool isLink = ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            if (isLink) {
                return zipError(ZipErrorCode::RefusedEntries, "folder " + std::string(shownPath) + " is a symbolic link");
            }
            return zipError(ZipErrorCode::FailedEntries, "folder " + std::string(shownPath) + " is a file");
        }
        if (errno != ENOENT) {
            return zipSystemError(ZipErrorCode::FailedEntries, "folder " + std::string(shownPath), errno);
        }
        // EEXIST means that someone else made the name between the open and here, and the next
        // round judges what it is.
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            return zipSystemError(ZipErrorCode::FailedEntries, "folder " + std::string(shownPath), errno);
        }
    }
    // Reached only when both opens found no such name.
    return zipError(ZipErrorCode::FailedEntries, "folder " + std::string(shownPath) + " vanished while being created");
}

}  // namespace

foundation::Result<ContainedFolder> ContainedFolder::open(const std::filesystem::path& root)
{
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error) {
        return zipError(ZipErrorCode::CannotWrite, root.string() + ": " + error.message());
    }
    // Without O_NOFOLLOW here, a root that is itself a symbolic link is followed; the refusal of
    // links starts below it.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return zipSystemError(ZipErrorCode::CannotWrite, root.string(), errno);
    }
    ContainedFolder folder;
    folder.m_root = std::make_shared<const foundation::UniqueFd>(fd);
    return folder;
}

foundation::Result<ContainedFolder::SharedFd> ContainedFolder::folder(std::string_view relative)
{
    if (relative.empty()) {
        return m_root;
    }
    if (const auto held = m_held.find(std::string(relative)); held != m_held.end()) {
        return held->second;
    }
    // Emptied before the search for an ancestor, so the walk then starts at the root. The size is
    // checked once per call, and the folders of one deep path are all added after it.
    if (m_held.size() >= kMaxHeldFolders) {
        m_held.clear();
    }
    // From the deepest folder on the way already held, one component at a time.
    SharedFd current = m_root;
    std::size_t walked = 0;
    // For "a/b/c" with "a/b" held, the slash at 3 matches and the walk goes on at 4, opening only
    // "c". The test for slash > 0 keeps slash - 1 from wrapping round to npos, which would search
    // the whole path again.
    for (std::size_t slash = relative.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = relative.rfind('/', slash - 1)) {
        if (const auto held = m_held.find(std::string(relative.substr(0, slash))); held != m_held.end()) {
            current = held->second;
            walked = slash + 1;
            break;
        }
    }
    while (walked < relative.size()) {
        // The last component has no slash after it, so the path's size ends it; walked then
        // becomes one more than the size and the loop stops.
        const std::size_t slash = std::min(relative.find('/', walked), relative.size());
        const std::string_view path = relative.substr(0, slash);
        auto child = openOrMakeChild(current->get(), std::string(relative.substr(walked, slash - walked)), path);
        if (!child) {
            return child.error();
        }
        current = std::make_shared<const foundation::UniqueFd>(std::move(child.value()));
        m_held.insert_or_assign(std::string(path), current);
        walked = slash + 1;
    }
    return current;
}

foundation::Status ContainedFolder::makeFolder(std::string_view relative)
{
    auto fd = folder(relative);
    if (!fd) {
        // The inner message may name a folder higher up, so the path asked for goes in front. The
        // cast back relies on folder() making its errors with ZipErrorCode values.
        return zipError(static_cast<ZipErrorCode>(fd.error().code), std::string(relative) + ": " + fd.error().message);
    }
    return foundation::Status::success();
}

foundation::Result<PendingFile> ContainedFolder::createFile(std::string_view relative, mode_t mode)
{
    const std::size_t slash = relative.rfind('/');
    const std::string_view parent = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
    auto fd = folder(parent);
    if (!fd) {
        return zipError(static_cast<ZipErrorCode>(fd.error().code), std::string(relative) + ": " + fd.error().message);
    }
    // The pending file shares the folder's descriptor, so emptying m_held cannot close it while
    // the file still needs it.
    return PendingFile::create(std::move(fd.value()), name, std::string(relative), mode);
}

foundation::Status ContainedFolder::setFolderTime(std::string_view relative, std::time_t modified)
{
    auto fd = folder(relative);
    if (!fd) {
        return zipError(static_cast<ZipErrorCode>(fd.error().code), std::string(relative) + ": " + fd.error().message);
    }
    // futimens takes the access time first and the modification time second; both get the same
    // value.
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    if (::futimens(fd.value()->get(), times) != 0) {
        return zipSystemError(ZipErrorCode::FailedEntries, "folder " + std::string(relative), errno);
    }
    return foundation::Status::success();
}

}  // namespace platform::zip
