/*
 * Loads a file into a vector or string through one template, readInto, which the three public
 * functions instantiate for their buffer types. It sizes the buffer from fstat, fills it with read
 * and trims it to the bytes that came.
 */
#include "platform/foundation/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/PosixError.h"

namespace platform::foundation {

namespace {

// What a file that reports no size is read in, block after block.
constexpr std::size_t kUnknownSizeStep = 64 * 1024;

template <typename Buffer>
Result<Buffer> readInto(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return posixError(errno, "Cannot open " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int failure = errno;
        ::close(fd);
        return posixError(failure, "Cannot read " + path.string());
    }
    Buffer buffer;
    const auto known = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
    buffer.resize(known);
    std::size_t filled = 0;
    for (;;) {
        // A full buffer grows before the read, since a read of zero bytes would return 0 and pass
        // for the end of the file. From no known size it goes 64K, 128K, 192K, 288K.
        if (filled == buffer.size()) buffer.resize(buffer.size() + std::max(kUnknownSizeStep, buffer.size() / 2));
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        // A signal interrupted the read before any byte came, so it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int failure = errno;
            ::close(fd);
            return posixError(failure, "Cannot read " + path.string());
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        // A regular file is read as large as it was when opened.
        if (S_ISREG(info.st_mode) && known > 0 && filled == known) break;
    }
    ::close(fd);
    // Drops the unused tail, left when the file shrank or the buffer grew past the end.
    buffer.resize(filled);
    return buffer;
}

}  // namespace

Result<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path) {
    return readInto<std::vector<std::uint8_t>>(path);
}

Result<std::string> readWholeFileText(const std::filesystem::path& path) { return readInto<std::string>(path); }

Result<FileBytes> readWholeFileUncleared(const std::filesystem::path& path) { return readInto<FileBytes>(path); }

}  // namespace platform::foundation
