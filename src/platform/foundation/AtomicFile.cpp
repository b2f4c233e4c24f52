/*
 * Reads whole files into a string and writes whole files by filling a temporary file beside the
 * target and then moving it into place. Replacing and new-name writes share one routine and differ
 * only in the function that does the move. Its order matters: bytes, mode, flush and close all
 * come before the move, and the folder is flushed after it. The first step that fails decides the
 * error returned. Reads and writes first ask DeviceFaults, whose nonzero answer fails them before
 * anything is opened.
 */
#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/PosixError.h"
#include "platform/foundation/ScratchMark.h"
#include "platform/foundation/UniqueFd.h"

namespace platform::foundation {

namespace {

// One write may take fewer bytes than asked: if 60 of 100 go out, the view shrinks to the last 40
// and the loop runs again.
Status writeAll(int fd, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return posixError(errno, "Cannot write " + what);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return Status::success();
}

// The folder entry of the rename must reach the disk too, or a crash could bring back the old file.
void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the new file is already in place, so a folder that cannot be opened or flushed
    // does not turn the write into a failure.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// The bytes, whole and on the disk, in a fresh temporary file beside `path`, then placed by `place`
// (from the temporary to `path`, answering 0 or the errno it failed with).
Status AtomicFile::writeThenPlace(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                  int (*place)(const std::filesystem::path&, const std::filesystem::path&)) {
    const std::filesystem::path folder = path.parent_path();
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::WriteFile, path))
        return posixError(refused, "Cannot write " + path.string());
    // The same folder keeps the rename within one file system. For "a.txt" the template is
    // ".a.txt.tmp-XXXXXX", and mkostemp overwrites the X's in this string, so later steps use the
    // real name.
    std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return posixError(errno, "Cannot create a temporary file beside " + path.string());
    ScratchMark::set(fd.get(), temporary);

    Status status = writeAll(fd.get(), bytes, path.string());
    // mkostemp creates the file for its owner only; fchmod then sets exactly `mode`, which the
    // umask does not reduce.
    if (status.ok() && ::fchmod(fd.get(), mode) != 0)
        status = posixError(errno, "Cannot set mode of " + path.string());
    if (status.ok() && ::fsync(fd.get()) != 0) status = posixError(errno, "Cannot flush " + path.string());
    // Closed on failure too, but a close error never replaces an earlier one.
    if (fd.close() != 0 && status.ok()) status = posixError(errno, "Cannot close " + path.string());
    if (status.ok()) {
        if (const int error = place(temporary, path)) status = posixError(error, "Cannot place " + path.string());
    }
    if (!status.ok()) {
        ::unlink(temporary.c_str());
        return status;
    }
    ScratchMark::clear(path);
    syncFolder(folder);
    return Status::success();
}

Status AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return writeThenPlace(path, bytes, mode, [](const std::filesystem::path& from, const std::filesystem::path& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    });
}

Status AtomicFile::writeNew(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return writeThenPlace(path, bytes, mode, renameIntoFreeName);
}

Status AtomicFile::write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         mode_t mode) {
    return write(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mode);
}

Result<std::string> AtomicFile::read(const std::filesystem::path& path) {
    if (const int refused = DeviceFaults::errnoFor(DeviceCall::ReadFile, path))
        return posixError(refused, "Cannot open " + path.string());
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return posixError(errno, "Cannot open " + path.string());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return posixError(errno, "Cannot read " + path.string());
    if (S_ISDIR(info.st_mode)) return posixError(EISDIR, "Cannot read " + path.string());

    std::string contents;
    // The size is only a hint for the allocation; the loop reads until end of file, so a file that
    // grows meanwhile is not cut at the old size.
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return posixError(errno, "Cannot read " + path.string());
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return contents;
}

}  // namespace platform::foundation
