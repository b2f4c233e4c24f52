#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::net {

// Hands a stream of bytes, in order, to a consumer on a thread of its own, so that slow work on the
// bytes (a checksum) runs beside the thread that moves them instead of holding it up. The bytes are
// copied into buffers of a fixed size, and at most a few buffers wait at a time: a writer that gets
// ahead of the consumer waits, so memory stays bounded whatever the stream's length. A stream shorter
// than one buffer never starts the thread: flush() consumes it on the caller's thread.
// The owner of the feed owns its thread: destroying the feed drops what is not yet consumed and
// joins the thread. Calls may come from any thread, one at a time (the owner serialises them).
class BackgroundFeed {
public:
    using Consumer = std::function<void(const char* data, std::size_t size)>;

    // Buffers small enough to stay in the caches the two threads share (larger ones made the copy
    // into them cost as much as the writer's own work); eight of them let the writer run 2 MiB ahead.
    static constexpr std::size_t kDefaultBufferSize = 256 * 1024;
    static constexpr std::size_t kDefaultMaxWaiting = 8;

    explicit BackgroundFeed(Consumer consumer, std::size_t bufferSize = kDefaultBufferSize,
                            std::size_t maxWaiting = kDefaultMaxWaiting);
    ~BackgroundFeed();
    BackgroundFeed(const BackgroundFeed&) = delete;
    BackgroundFeed& operator=(const BackgroundFeed&) = delete;

    // Copies the bytes in; waits while the queue is full.
    void write(const char* data, std::size_t size);
    // Returns once every byte written has been consumed.
    void flush();
    // Drops the bytes not yet consumed; returns once the consumer is idle, so that the owner may
    // start the consumer's state afresh.
    void discard();
    // Whether a thread has been started for this feed (it lives until the feed is destroyed).
    bool hasThread() const;

private:
    void consumeOnThread();
    void startThreadIfNeeded();

    Consumer m_consumer;
    const std::size_t m_bufferSize;
    const std::size_t m_maxWaiting;
    std::vector<char> m_filling;  // writer side only
    bool m_filledABuffer = false;  // writer side only

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_waiting;
    std::vector<std::vector<char>> m_spare;  // consumed buffers, kept for reuse
    bool m_consuming = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace platform::net
