#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::net {

// A file that one request writes while another reads it: a download relayed onward as it arrives.
// While a GrowingFile exists for a path, the transports write a 2xx answer meant for that path
// (HttpRequest::responseFile) into it, and read a request body taken from that path
// (HttpRequest::bodyFile) from it, waiting for bytes not yet written. The file is made at the length
// the answer announces, so whoever asks its size up front gets the size the content will have.
//
// Readers never get the last byte written until its owner declared the content complete (after the
// download's own checks passed): an upload can therefore never finish with content that then turns
// out short, long or damaged. A failure or cancel releases every waiting reader with an Error.
// A body written again from its start (a retried download) must bring the same bytes as before.
class GrowingFile {
public:
    // Makes `path`, which must not exist yet, and has the transports follow it until the object goes.
    static foundation::Result<std::shared_ptr<GrowingFile>> create(const std::filesystem::path& path);
    // The file followed at `path`, or none.
    static std::shared_ptr<GrowingFile> following(const std::filesystem::path& path);
    ~GrowingFile();
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Writer: an answer's body of `length` bytes (none: not announced) starts at its first byte.
    foundation::Status begin(std::optional<std::uint64_t> length);
    // Writer: bytes at their position in the content, which continue what was written or repeat it.
    foundation::Status write(std::uint64_t position, const char* data, std::size_t size);

    // Owner: the content is complete and checked; refused (and failed) when it is not of the length
    // announced.
    foundation::Status complete();
    // Owner: the content will never be complete (the download failed, or the run was cancelled).
    void fail(foundation::Error error);

    std::optional<std::uint64_t> length() const;
    // Reader: whether the bytes before `end` can be read now, or why they never will.
    foundation::Result<bool> readable(std::uint64_t end) const;
    // Reader: up to `size` bytes at `position`, waiting until at least one can be read; 0 at the end
    // of complete content. Gives up with an Error once `stop` is set.
    foundation::Result<std::size_t> read(std::uint64_t position, char* into, std::size_t size,
                                         const std::atomic<bool>& stop);

    // Calls `changed` once, at the next change (bytes written, length known, completion, failure), on
    // the thread that made it.
    void whenChanged(std::function<void()> changed);

private:
    GrowingFile(std::filesystem::path path, int fd);
    foundation::Status start(std::optional<std::uint64_t> length);
    foundation::Status put(std::uint64_t position, const char* data, std::size_t size);
    // The bytes before this may be read (under m_mutex).
    std::uint64_t readableLimit() const;
    // Runs the waiting change handlers and wakes the readers; called without m_mutex held.
    void changed();
    foundation::Status failWith(foundation::Error error);

    const std::filesystem::path m_path;
    const int m_fd;
    mutable std::mutex m_mutex;
    std::condition_variable m_grown;
    std::optional<std::uint64_t> m_length;
    std::uint64_t m_written = 0;
    bool m_complete = false;
    std::optional<foundation::Error> m_failure;
    std::vector<std::function<void()>> m_onChange;
};

}  // namespace platform::net
