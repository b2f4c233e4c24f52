#include "levels/ArchiveSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/foundation/PosixError.h"
#include "state/ScratchFolder.h"

namespace fs = std::filesystem;
using platform::foundation::posixError;
using platform::foundation::UniqueFd;

namespace {

platform::foundation::Status copyAll(int from, int to, off_t expected) {
    std::array<char, 256 * 1024> buffer{};
    off_t copied = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return posixError(errno, "the archive could not be read");
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return posixError(errno, "the archive could not be copied");
            done += put;
        }
        copied += got;
    }
    if (copied != expected) return platform::foundation::Error{"Archive", 0, "the archive changed while it was read"};
    return platform::foundation::Status::success();
}

}  // namespace

platform::foundation::Result<ArchiveSnapshot> ArchiveSnapshot::take(const fs::path& archive) {
    ArchiveSnapshot snapshot;
    snapshot.m_original = UniqueFd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!snapshot.m_original.valid()) return posixError(errno, "the archive could not be opened");
    struct stat info {};
    if (::fstat(snapshot.m_original.get(), &info) != 0) return posixError(errno, "the archive could not be read");
    if (!S_ISREG(info.st_mode)) return platform::foundation::Error{"Archive", 0, "the archive is not a file"};
    const auto read = platform::foundation::DeviceItemState::ofOpen(snapshot.m_original.get());
    if (!read) return posixError(errno, "the archive could not be read");
    snapshot.m_read = *read;

    auto scratch = ScratchFolder::create();
    if (!scratch) return scratch.error();
    snapshot.m_scratch = scratch.value();
    auto copy = snapshot.m_scratch->child("archive.zip");
    if (!copy) return copy.error();
    snapshot.m_copy = copy.value();
    UniqueFd target(::open(snapshot.m_copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.valid()) return posixError(errno, "the archive could not be copied");
    if (auto copied = copyAll(snapshot.m_original.get(), target.get(), info.st_size); !copied) return copied.error();
    if (target.close() != 0) return posixError(errno, "the archive could not be copied");
    return snapshot;
}
