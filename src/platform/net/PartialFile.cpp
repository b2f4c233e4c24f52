/*
 * Writes a download into a temporary file beside its target and moves it to a free name once it is
 * complete. open() makes the file, write() appends and counts the bytes, and commit() checks the
 * count, closes the file and renames it. An open descriptor and a non-empty temporary path stand
 * for what is still to be cleaned up, so each is cleared as soon as it is dealt with, and
 * discard() acts only on what is left.
 */
#include "platform/net/PartialFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/DeviceRename.h"
#include "platform/foundation/MarkedName.h"
#include "platform/foundation/NameWithin.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/ScratchMark.h"
#include "platform/net/HttpTransport.h"

namespace platform::net {

namespace {

// "name (2)" to "name (100)" tried beside a taken target before the download gives up.
constexpr int kFreeNames = 100;

foundation::Error fileError(const std::string& what, int error) {
    return {kHttpTransportErrorDomain, kLocalFileFailed, what + ": " + std::strerror(error), error};
}

// The file as the person knows it, by its own name: never the folders of this device above it.
std::string shown(const std::filesystem::path& target) {
    return "\"" + foundation::displayableName(target.filename().string()) + "\"";
}

}  // namespace

foundation::Result<std::unique_ptr<PartialFile>> PartialFile::open(const std::filesystem::path& target) {
    // A bare file name has an empty parent, which stands for the current folder. Staying in the
    // target's folder keeps the later rename within one directory.
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::string pattern = (folder / foundation::nameWithin("." + target.filename().string(), ".partial-XXXXXX")).string();
    // A refusal here ends the call with that error before any file exists.
    if (const int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::WriteFile, target))
        return fileError("Could not create a file beside " + shown(target), refused);
    // Fills in the six X and creates the file in one step, so the name cannot be taken in between.
    // `pattern` holds the real name afterwards and is what the object keeps.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fileError("Could not create a file beside " + shown(target), errno);
    foundation::ScratchMark::set(fd, pattern);
    return std::unique_ptr<PartialFile>(new PartialFile(target, pattern, fd));
}

PartialFile::PartialFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
    : m_target(std::move(target)), m_temporary(std::move(temporary)), m_fd(fd) {}

PartialFile::~PartialFile() { discard(); }

foundation::Status PartialFile::write(const char* data, std::size_t size) {
    if (m_fd < 0) return foundation::Error{kHttpTransportErrorDomain, kLocalFileFailed, "The download file is closed"};
    if (const int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::WriteFile, m_target))
        return fileError("Could not write " + shown(m_target), refused);
    // The system may take fewer bytes than offered: if it takes 600 of 1000, the next round offers
    // the remaining 400 from where it stopped.
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            // Interrupted by a signal before anything was written, so the same bytes are offered
            // again.
            if (errno == EINTR) continue;
            return fileError("Could not write " + shown(m_target), errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        // Counted piece by piece, so size() is right even when a later piece fails.
        m_size += static_cast<std::uint64_t>(written);
    }
    return {};
}

foundation::Result<std::filesystem::path> PartialFile::commit(std::optional<std::uint64_t> expectedSize) {
    // Too many bytes are refused like too few; without an expected size, whatever arrived is
    // accepted.
    if (expectedSize && *expectedSize != m_size) {
        discard();
        return foundation::Error{kHttpTransportErrorDomain, kBodyIncomplete,
                                 "The download ended after " + std::to_string(m_size) + " of " +
                                     std::to_string(*expectedSize) + " bytes"};
    }
    // No wait for the disk: the download only ever takes a free name, so a crash soon after risks
    // nothing but its own fresh copy.
    const int closed = ::close(m_fd) != 0 ? errno : 0;
    // Cleared even when close() failed: its number may already belong to another file, which
    // discard() must not close.
    m_fd = -1;
    // close() can report a write error that no write() showed, so the file is not given its name
    // after one.
    if (closed != 0) {
        discard();
        return fileError("Could not store " + shown(m_target), closed);
    }
    const std::string name = m_target.filename().string();
    // Number 1 is the target's own name, and a mark such as " (2)" comes in only from the second
    // try on. taken.name tells which one it became.
    const auto taken = foundation::renameIntoFirstFreeName(m_temporary, m_target.parent_path(), kFreeNames, [&](int number) {
        return number == 1 ? name : foundation::markedName(name, " (" + std::to_string(number) + ")", false);
    });
    if (taken.error != 0) {
        discard();
        return fileError("Could not put the download at " + shown(m_target), taken.error);
    }
    // The file has left this path, so the destructor must find nothing here to remove.
    m_temporary.clear();
    const auto at = m_target.parent_path() / taken.name;
    // By path, as the descriptor is closed, and only now that the file has its lasting name.
    foundation::ScratchMark::clear(at);
    return at;
}

// May be called again, also after commit(): each half does nothing once its part is gone.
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
