#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::foundation {

// One running program per application home: an advisory lock on a file in the home, held while this
// object lives and released by the system when the process ends however it ends, so a crash leaves
// no stale lock. The program's entry takes it before anything else in the home is read or written
// and keeps it for the whole run. The holder also keeps its page address in the home (owner-only, it
// carries the page's token) for a second start to show.
class AppHomeLock {
public:
    static constexpr const char* kLockFileName = "velt-files.lock";
    static constexpr const char* kPageAddressFileName = "velt-files.address";

    // Creates the home folder and the lock file when they are missing. Taken or held by another
    // process are both answers; an Error when the file cannot be opened or its file system cannot lock.
    static Result<AppHomeLock> take(const std::filesystem::path& home);

    AppHomeLock(AppHomeLock&& other) noexcept;
    AppHomeLock& operator=(AppHomeLock&&) = delete;
    AppHomeLock(const AppHomeLock&) = delete;
    ~AppHomeLock();

    bool isHeld() const { return m_held; }
    // The holder's page address, written by the holder only.
    Status recordPageAddress(const std::string& address) const;
    // What the holder recorded; none while it has not yet (it is still starting) or cannot be read.
    std::optional<std::string> recordedPageAddress() const;

private:
    AppHomeLock(std::filesystem::path home, int fd, bool held) : m_home(std::move(home)), m_fd(fd), m_held(held) {}
    std::filesystem::path addressFile() const { return m_home / kPageAddressFileName; }

    std::filesystem::path m_home;
    int m_fd = -1;
    bool m_held = false;
};

}  // namespace platform::foundation
