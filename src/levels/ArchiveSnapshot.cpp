/*
 * Opens an archive once and takes its type, state and reading path from that one descriptor, so
 * that a later change of the name cannot mix two files.
 */
#include "levels/ArchiveSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/foundation/PosixError.h"

namespace fs = std::filesystem;
using platform::foundation::DeviceItemState;
using platform::foundation::posixError;
using platform::foundation::UniqueFd;

platform::foundation::Result<ArchiveSnapshot> ArchiveSnapshot::take(const fs::path& archive) {
    ArchiveSnapshot snapshot;
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link; O_CLOEXEC
    // keeps the descriptor out of programs started by exec.
    snapshot.m_original = UniqueFd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!snapshot.m_original.valid()) return posixError(errno, "the archive could not be opened");
    struct stat info {};
    if (::fstat(snapshot.m_original.get(), &info) != 0) return posixError(errno, "the archive could not be read");
    if (!S_ISREG(info.st_mode)) return platform::foundation::Error{"Archive", 0, "the archive is not a file"};
    const auto read = DeviceItemState::ofOpen(snapshot.m_original.get());
    if (!read) return posixError(errno, "the archive could not be read");
    snapshot.m_read = *read;
    // The process's own name for the open file: opened again, it is the same file, even once another
    // has taken the archive's name or the archive has none left.
    snapshot.m_readFrom = fs::path("/proc/self/fd") / std::to_string(snapshot.m_original.get());
    struct stat reached {};
    if (::stat(snapshot.m_readFrom.c_str(), &reached) != 0) return posixError(errno, "the archive could not be read");
    // Confirms that the descriptor's path leads back to the opened file. Device and inode are both
    // compared, because inode numbers are unique only within one device.
    if (reached.st_dev != info.st_dev || reached.st_ino != info.st_ino)
        return platform::foundation::Error{"Archive", 0, "the archive could not be read where it stands"};
    return snapshot;
}
