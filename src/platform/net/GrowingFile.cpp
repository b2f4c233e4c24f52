/*
 * Lets one side write content into a file while another reads it, with m_mutex guarding the
 * written count, the announced length, completion and any failure. A process-wide registry finds a
 * live file by its path, so writer and reader need not share a pointer beforehand. The writer
 * calls begin, then write for its chunks, and the owner ends with complete or fail; a change made
 * by these wakes waiting readers and runs the change handlers. Content is read and written outside
 * the mutex, so slow storage does not hold up the other side.
 */
#include "platform/net/GrowingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "platform/net/HttpTransport.h"

namespace platform::net {

namespace {

using foundation::Error;
using foundation::Result;
using foundation::Status;

// How often a waiting reader looks at its stop flag.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

Error fileError(std::string message) { return Error{kHttpTransportErrorDomain, kLocalFileFailed, std::move(message)}; }

// The files followed, by path. Weak: a file is followed exactly as long as its owner keeps it.
struct Followed {
    std::mutex mutex;
    std::map<std::filesystem::path, std::weak_ptr<GrowingFile>> files;
};

Followed& followed() {
    // Never destroyed: a transport held by a static (a shared Drive client) may let go of a file still
    // downloading only as the program exits, after the statics made later than it are gone.
    static auto* registry = new Followed();
    return *registry;
}

// Purely textual: "a/./b" and "a/b" share a key, but symbolic links are not resolved and a
// relative path does not match its absolute form.
std::filesystem::path keyOf(const std::filesystem::path& path) { return path.lexically_normal(); }

}  // namespace

Result<std::shared_ptr<GrowingFile>> GrowingFile::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fileError("Could not make " + path.string() + ": " + std::strerror(errno));
    std::shared_ptr<GrowingFile> file(new GrowingFile(path, fd));
    auto& registry = followed();
    std::lock_guard lock(registry.mutex);
    registry.files[keyOf(path)] = file;
    return file;
}

std::shared_ptr<GrowingFile> GrowingFile::following(const std::filesystem::path& path) {
    if (path.empty()) return nullptr;
    // Worked out before the lock: every transfer with a file asks, on threads of their own.
    const std::filesystem::path key = keyOf(path);
    auto& registry = followed();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.files.find(key);
    // lock() also gives null when the last owner has let go but the destructor has not yet removed
    // the entry.
    return found == registry.files.end() ? nullptr : found->second.lock();
}

GrowingFile::GrowingFile(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}

GrowingFile::~GrowingFile() {
    {
        auto& registry = followed();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.files.find(keyOf(m_path));
        // A newer file may have been registered under this path since; its entry has not expired
        // and must stay.
        if (found != registry.files.end() && found->second.expired()) registry.files.erase(found);
    }
    ::close(m_fd);
}

Status GrowingFile::begin(std::optional<std::uint64_t> length) {
    const Status status = start(length);
    // Runs after start has released m_mutex, since handlers may call back into this object, and
    // also on failure, so that readers stop waiting.
    changed();
    return status;
}

Status GrowingFile::start(std::optional<std::uint64_t> length) {
    std::lock_guard lock(m_mutex);
    if (m_failure) return *m_failure;
    if (m_complete) return fileError("The content of " + m_path.string() + " is already complete");
    if (m_length && length && *m_length != *length)
        return failWith(fileError("The content changed its length while it was relayed"));
    if (!m_length && length) {
        if (::ftruncate(m_fd, static_cast<off_t>(*length)) != 0)
            return failWith(fileError("Could not make room for the content: " + std::string(std::strerror(errno))));
        m_length = length;
    }
    return Status::success();
}

Status GrowingFile::write(std::uint64_t position, const char* data, std::size_t size) {
    const Status status = put(position, data, size);
    changed();
    return status;
}

Status GrowingFile::put(std::uint64_t position, const char* data, std::size_t size) {
    std::uint64_t written = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) return *m_failure;
        if (m_complete) return fileError("The content of " + m_path.string() + " is already complete");
        // A position equal to m_written continues the content and a lower one repeats part of it;
        // a higher one would let readers reach bytes nobody wrote.
        if (position > m_written) return failWith(fileError("The content arrived with a gap"));
        if (m_length && position + size > *m_length) return failWith(fileError("The content is longer than announced"));
        written = m_written;
    }
    // Bytes written before may have been read already: a second attempt must bring the same ones.
    if (position < written) {
        // With 100 bytes written, 70 bytes at position 60 overlap by min(70, 40) = 40. Those 40
        // are compared with the file, then all 70 are written and m_written becomes 130.
        const std::size_t again = static_cast<std::size_t>(std::min<std::uint64_t>(size, written - position));
        std::vector<char> before(again);
        const auto got = ::pread(m_fd, before.data(), again, static_cast<off_t>(position));
        if (got != static_cast<ssize_t>(again) || std::memcmp(before.data(), data, again) != 0) {
            std::lock_guard lock(m_mutex);
            return failWith(fileError("The content changed while it was relayed"));
        }
    }
    for (std::size_t done = 0; done < size;) {
        const auto put = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(position + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            std::lock_guard lock(m_mutex);
            return failWith(fileError("Could not write " + m_path.string() + ": " + std::strerror(errno)));
        }
        done += static_cast<std::size_t>(put);
    }
    // Raised only after the bytes are in the file, so readers never reach a range not yet filled;
    // max keeps a repeated chunk from lowering it.
    std::lock_guard lock(m_mutex);
    m_written = std::max(m_written, position + size);
    return Status::success();
}

Status GrowingFile::complete() {
    Status status;
    {
        std::lock_guard lock(m_mutex);
        if (m_failure) return *m_failure;
        if (m_length && m_written != *m_length) status = failWith(fileError("The content is shorter than announced"));
        else m_complete = true;
    }
    changed();
    return status;
}

void GrowingFile::fail(Error error) {
    {
        std::lock_guard lock(m_mutex);
        // An earlier outcome stands: a late cancel neither replaces the reason already given nor
        // spoils content declared complete.
        if (m_failure || m_complete) return;
        (void)failWith(std::move(error));
    }
    changed();
}

// Needs m_mutex held and wakes nobody itself: the public caller runs changed() once the mutex is
// released.
Status GrowingFile::failWith(Error error) {
    m_failure = error;
    return error;
}

std::optional<std::uint64_t> GrowingFile::length() const {
    std::lock_guard lock(m_mutex);
    return m_length;
}

std::uint64_t GrowingFile::readableLimit() const {
    if (m_complete) return m_written;
    // The last byte waits for the owner's word that the content is complete and checked.
    return m_written > 0 ? m_written - 1 : 0;
}

Result<bool> GrowingFile::readable(std::uint64_t end) const {
    std::lock_guard lock(m_mutex);
    if (m_failure) return *m_failure;
    return m_complete || end <= readableLimit();
}

Result<std::size_t> GrowingFile::read(std::uint64_t position, char* into, std::size_t size,
                                      const std::atomic<bool>& stop) {
    std::size_t count = 0;
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_failure) return *m_failure;
            if (stop) return fileError("The relay was stopped");
            const std::uint64_t limit = readableLimit();
            // With 100 bytes written and not yet complete the limit is 99: position 98 gets one
            // byte, while position 99 waits until complete() raises the limit to 100.
            if (position < limit) {
                count = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - position));
                break;
            }
            if (m_complete || size == 0) return std::size_t{0};
            // Nothing signals m_grown when `stop` is set, so the wait ends after 50 ms at the
            // latest to look at it.
            m_grown.wait_for(lock, kStopPoll);
        }
    }
    // Bytes below the limit no longer change.
    const auto got = ::pread(m_fd, into, count, static_cast<off_t>(position));
    if (got <= 0) return fileError("Could not read " + m_path.string() + ": " + std::strerror(errno));
    return static_cast<std::size_t>(got);
}

// A change made before this call is not reported, so a caller must check the state after
// registering, or it may wait for a change already past.
void GrowingFile::whenChanged(std::function<void()> changed) {
    std::lock_guard lock(m_mutex);
    m_onChange.push_back(std::move(changed));
}

void GrowingFile::changed() {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the mutex but run without it, so a handler can register again without
        // deadlock, and that registration waits for the next change.
        handlers.swap(m_onChange);
    }
    m_grown.notify_all();
    for (auto& handler : handlers) handler();
}

}  // namespace platform::net
