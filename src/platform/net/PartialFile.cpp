#include "platform/net/PartialFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/NameWithin.h"
#include "platform/foundation/ScratchMark.h"
#include "platform/net/HttpTransport.h"

namespace platform::net {

namespace {

foundation::Error fileError(const std::string& what, int error) {
    return {kHttpTransportErrorDomain, kLocalFileFailed, what + ": " + std::strerror(error), error};
}

}  // namespace

foundation::Result<std::unique_ptr<PartialFile>> PartialFile::open(const std::filesystem::path& target) {
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string pattern = (folder / foundation::nameWithin("." + target.filename().string(), ".partial-XXXXXX")).string();
    if (const int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::WriteFile, target))
        return fileError("Could not create a file beside " + target.string(), refused);
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fileError("Could not create a file beside " + target.string(), errno);
    foundation::ScratchMark::set(fd, pattern);
    return std::unique_ptr<PartialFile>(new PartialFile(target, pattern, fd));
}

PartialFile::PartialFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : m_target(std::move(target)), m_temporary(std::move(temporary)), m_fd(fd) {}

PartialFile::~PartialFile() { discard(); }

foundation::Status PartialFile::write(const char* data, std::size_t size) {
    if (m_fd < 0) return foundation::Error{kHttpTransportErrorDomain, kLocalFileFailed, "The download file is closed"};
    if (const int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::WriteFile, m_target))
        return fileError("Could not write " + m_target.string(), refused);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fileError("Could not write " + m_target.string(), errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        m_size += static_cast<std::uint64_t>(written);
    }
    return {};
}

foundation::Status PartialFile::commit(std::optional<std::uint64_t> expectedSize) {
    if (expectedSize && *expectedSize != m_size) {
        discard();
        return foundation::Error{kHttpTransportErrorDomain, kBodyIncomplete,
                                 "The download ended after " + std::to_string(m_size) + " of " +
                                     std::to_string(*expectedSize) + " bytes"};
    }
    // Only a download that replaces a file waits for the disk before the rename: without the wait a
    // crash soon after could leave the target neither old nor new, losing what was there. A new file
    // risks nothing but its own fresh copy, and waiting would hold every download to the disk's
    // write speed.
    struct stat existing {};
    const bool replaces = ::lstat(m_target.c_str(), &existing) == 0;
    int error = 0;
    if (replaces && ::fdatasync(m_fd) != 0) error = errno;
    if (::close(m_fd) != 0 && error == 0) error = errno;
    m_fd = -1;
    if (error != 0) {
        discard();
        return fileError("Could not store " + m_target.string(), error);
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        discard();
        return fileError("Could not put the download at " + m_target.string(), error);
    }
    m_temporary.clear();
    foundation::ScratchMark::clear(m_target);
    return {};
}

void PartialFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

}  // namespace platform::net
