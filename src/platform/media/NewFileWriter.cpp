/*
 * Stores bytes as a new file in two stages. writeTemporary() writes and syncs them under a random
 * hidden name, then write() gives that file a second, final name with link(), trying the numbers
 * from 1 until one is free. The bytes are written once however many names are tried, and the
 * temporary name is unlinked on success and failure alike.
 */
#include "platform/media/NewFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/PosixError.h"
#include "platform/foundation/ScratchMark.h"

namespace platform::media {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::posixError;
using foundation::Result;

namespace {

Result<fs::path> writeTemporary(const fs::path& folder, std::span<const std::uint8_t> bytes) {
    // The file starts in the target folder because a hard link cannot cross file systems.
    // mkstemp() replaces the X's in this buffer, so afterwards it holds the real path.
    std::string pattern = (folder / ".partial-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return posixError(errno, "Cannot create a file in " + folder.string());
    foundation::ScratchMark::set(fd, pattern);

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero sets no errno, so a general I/O error stands in for it.
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(pattern.c_str());
            return posixError(code, "Cannot write in " + folder.string());
        }
        // write() may take fewer bytes than offered; the next round goes on from here.
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; these are ordinary documents of the user.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
        // Saved first, since unlink() may overwrite errno.
        const int code = errno;
        ::unlink(pattern.c_str());
        return posixError(code, "Cannot write in " + folder.string());
    }
    return fs::path(pattern);
}

}  // namespace

Result<fs::path> NewFileWriter::write(const fs::path& folder, const std::function<std::string(int)>& nameFor,
                                      std::span<const std::uint8_t> bytes, int attempts) {
    Result<fs::path> temporary = writeTemporary(folder, bytes);
    if (!temporary) return temporary;
    for (int n = 1; n <= attempts; ++n) {
        const fs::path target = folder / nameFor(n);
        // link() refuses an existing target, which rename() would silently replace.
        if (::link(temporary.value().c_str(), target.c_str()) == 0) {
            ::unlink(temporary.value().c_str());
            // The target is the same file that writeTemporary() marked, so the mark comes off once
            // the final name exists.
            foundation::ScratchMark::clear(target);
            return target;
        }
        // Only a taken name moves on to the next number; another error would most likely repeat
        // for each one.
        if (errno != EEXIST) {
            const int code = errno;
            ::unlink(temporary.value().c_str());
            return posixError(code, "Cannot create " + target.string());
        }
    }
    ::unlink(temporary.value().c_str());
    return posixError(EEXIST, "No free file name left in " + folder.string());
}

}  // namespace platform::media
