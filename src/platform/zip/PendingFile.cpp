#include "platform/zip/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/foundation/ScratchMark.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {

namespace {

// One large write makes the kernel back the file with large page-cache blocks, and on a busy
// machine's fragmented memory finding those meant compacting memory inside the write: a fifth of an
// unzip's time, where writes of this size never did.
constexpr std::size_t kWritePiece = 64 << 10;

std::string temporaryName()
{
    static std::atomic<unsigned long> counter{0};
    return ".velt-partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Gives the nameless file `fd` the name `name` in `folderFd`; fails with EEXIST when the name is taken.
// Linking the descriptor itself needs a capability most users lack; its /proc name works for anyone.
// Once refused, the descriptor is not tried again in this process.
int linkNameless(int fd, int folderFd, const char* name)
{
    static std::atomic<bool> descriptorRefused{false};
    if (!descriptorRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folderFd, name, AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT && errno != EPERM) {
            return -1;
        }
        descriptorRefused.store(true, std::memory_order_relaxed);
    }
    char procName[64];
    std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, procName, folderFd, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

foundation::Result<PendingFile> PendingFile::create(std::shared_ptr<const foundation::UniqueFd> folder, std::string finalName,
    std::string displayPath, mode_t mode)
{
    const int folderFd = folder->get();
    PendingFile pending;
    // A file without a name: nothing shows it while it is written, and a kill leaves nothing behind.
    const int nameless = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (nameless >= 0) {
        pending.m_file = foundation::UniqueFd(nameless);
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // A file system without nameless files: a hidden temporary beside the final name.
        for (;;) {
            pending.m_tempName = temporaryName();
            const int fd = ::openat(folderFd, pending.m_tempName.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                // The mark stays on the file under its final name: naming the temporary, it no longer
                // fits, and taking it off by name would cost every entry one more call.
                foundation::ScratchMark::set(fd, pending.m_tempName);
                pending.m_file = foundation::UniqueFd(fd);
                break;
            }
            if (errno != EEXIST) {
                return zipSystemError(ZipErrorCode::FailedEntries, displayPath, errno);
            }
        }
    } else {
        return zipSystemError(ZipErrorCode::FailedEntries, displayPath, errno);
    }
    pending.m_folder = std::move(folder);
    pending.m_finalName = std::move(finalName);
    pending.m_displayPath = std::move(displayPath);
    return pending;
}

PendingFile::~PendingFile()
{
    if (m_folder && !m_tempName.empty()) {
        m_file.reset();
        ::unlinkat(m_folder->get(), m_tempName.c_str(), 0);
    }
}

foundation::Status PendingFile::write(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_file.get(), bytes, std::min(size, kWritePiece));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, errno);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return foundation::Status::success();
}

foundation::Status PendingFile::commit(std::time_t modified)
{
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    if (::futimens(m_file.get(), times) != 0) {
        return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, errno);
    }
    if (m_tempName.empty()) {
        return commitNameless();
    }
    if (m_file.close() != 0) {
        return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, errno);
    }
    if (auto replaceable = refuseToReplace(); !replaceable) {
        return replaceable;
    }
    if (::renameat(m_folder->get(), m_tempName.c_str(), m_folder->get(), m_finalName.c_str()) != 0) {
        return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, errno);
    }
    m_tempName.clear();
    return foundation::Status::success();
}

foundation::Status PendingFile::commitNameless()
{
    // The file is whole: a new name is one link; a taken one is replaced by a rename, so the old file
    // stays whole under its name until the new one takes its place.
    if (linkNameless(m_file.get(), m_folder->get(), m_finalName.c_str()) != 0) {
        if (errno != EEXIST) {
            return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, errno);
        }
        if (auto replaceable = refuseToReplace(); !replaceable) {
            return replaceable;
        }
        for (;;) {
            m_tempName = temporaryName();
            // Marked before it has a name, so a stop between the link and the rename leaves a file the
            // next start knows for its own.
            foundation::ScratchMark::set(m_file.get(), m_tempName);
            if (linkNameless(m_file.get(), m_folder->get(), m_tempName.c_str()) == 0) {
                break;
            }
            if (errno != EEXIST) {
                const int failure = errno;
                m_tempName.clear();
                return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, failure);
            }
        }
        if (::renameat(m_folder->get(), m_tempName.c_str(), m_folder->get(), m_finalName.c_str()) != 0) {
            return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, errno);
        }
        m_tempName.clear();
        foundation::ScratchMark::clear(m_file.get());
    }
    if (m_file.close() != 0) {
        return zipSystemError(ZipErrorCode::FailedEntries, m_displayPath, errno);
    }
    return foundation::Status::success();
}

foundation::Status PendingFile::refuseToReplace() const
{
    struct stat existing {};
    if (::fstatat(m_folder->get(), m_finalName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return foundation::Status::success();
    }
    if (S_ISLNK(existing.st_mode)) {
        return zipError(ZipErrorCode::RefusedEntries, m_displayPath + ": would replace a symbolic link");
    }
    if (S_ISDIR(existing.st_mode)) {
        return zipError(ZipErrorCode::FailedEntries, m_displayPath + ": a folder of that name exists");
    }
    return foundation::Status::success();
}

}  // namespace platform::zip
