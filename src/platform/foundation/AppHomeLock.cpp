/*
 * Lets one running program own a home folder, by an flock held for the object's lifetime, and
 * leaves that program's page address in a file for later starts. take() succeeds in two ways:
 * holding the lock, or not holding it because another run does. In the second case the object can
 * still read the recorded address but may not write one.
 */
#include "platform/foundation/AppHomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PosixError.h"

namespace platform::foundation {

namespace fs = std::filesystem;

Result<AppHomeLock> AppHomeLock::take(const fs::path& home) {
    std::error_code ec;
    fs::create_directories(home, ec);
    if (ec) return Error{kPosixErrorDomain, ec.value(), "Cannot create the application home " + home.string() + ": " + ec.message()};
    const fs::path lockFile = home / kLockFileName;
    // Close-on-exec, so that a browser started from here does not inherit the lock and hold the home
    // after this program has ended.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return posixError(errno, "Cannot open the lock file " + lockFile.string());
    int result = 0;
    do {
        // LOCK_NB makes a second start return at once instead of waiting for the first to end.
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        // From here the object owns the descriptor and closes it on every way out.
        AppHomeLock lock(home, fd, true);
        // An address left by a run that was killed is not this run's; a second start waits for ours.
        ::unlink(lock.addressFile().c_str());
        return lock;
    }
    // Saved before close, which may overwrite errno.
    const int error = errno;
    if (error == EWOULDBLOCK) return AppHomeLock(home, fd, false);
    ::close(fd);
    return posixError(error, "The application home " + home.string() +
                                 " is on a file system without working file locks, where two copies of Velt Files "
                                 "could overwrite each other's files; choose a home on a local disk with --home");
}

// The source is left with no descriptor and not held, so its destructor neither removes the
// address file nor releases the lock.
AppHomeLock::AppHomeLock(AppHomeLock&& other) noexcept
    : m_home(std::move(other.m_home)), m_fd(std::exchange(other.m_fd, -1)), m_held(std::exchange(other.m_held, false)) {}

AppHomeLock::~AppHomeLock() {
    // The address goes while the lock is still held. After the close another run could take the
    // home and record its own address, which this would then delete.
    if (m_held) ::unlink(addressFile().c_str());
    if (m_fd >= 0) ::close(m_fd);
}

Status AppHomeLock::recordPageAddress(const std::string& address) const {
    if (!m_held) return Error{kPosixErrorDomain, EPERM, "Another Velt Files holds " + m_home.string()};
    return AtomicFile::write(addressFile(), address + "\n", 0600);
}

std::optional<std::string> AppHomeLock::recordedPageAddress() const {
    auto text = AtomicFile::read(addressFile());
    if (!text) return std::nullopt;
    std::string address = text.value();
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    if (address.empty()) return std::nullopt;
    return address;
}

}  // namespace platform::foundation
