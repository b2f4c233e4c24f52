/*
 * Moves a byte stream from a writing thread to a consumer callback through a queue of fixed-size
 * buffers. write() fills one buffer without the lock and queues it once full; consumeOnThread()
 * takes buffers from the front, which keeps the order, and returns emptied ones for reuse. One
 * mutex guards the queue, the spares and the flags, and a single condition variable serves every
 * wait, so wake-ups use notify_all.
 */
#include "platform/net/BackgroundFeed.h"

#include <algorithm>

namespace platform::net {

// Both limits are at least 1: a buffer size of 0 would let write() take no bytes, and a queue
// without room would make it wait forever.
BackgroundFeed::BackgroundFeed(Consumer consumer, std::size_t bufferSize, std::size_t maxWaiting)
    : m_consumer(std::move(consumer)), m_bufferSize(std::max<std::size_t>(bufferSize, 1)),
      m_maxWaiting(std::max<std::size_t>(maxWaiting, 1)) {}

BackgroundFeed::~BackgroundFeed() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
    // Joined after the lock is released, because the thread needs the mutex to see m_stopping. A
    // buffer already with the consumer is finished first.
    if (m_thread.joinable()) m_thread.join();
}

void BackgroundFeed::write(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t take = std::min(size, m_bufferSize - m_filling.size());
        // Grown as bytes come until the stream fills a buffer, never past one: the checksum of a small
        // file does not take (and touch) a whole buffer's memory. A longer stream takes whole buffers.
        if (m_filling.capacity() < m_filling.size() + take) {
            const std::size_t grown = std::max(m_filling.size() + take, 2 * m_filling.capacity());
            m_filling.reserve(m_filledABuffer ? m_bufferSize : std::min(m_bufferSize, grown));
        }
        m_filling.insert(m_filling.end(), data, data + take);
        data += take;
        size -= take;
        if (m_filling.size() < m_bufferSize) return;

        m_filledABuffer = true;
        startThreadIfNeeded();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_waiting.size() < m_maxWaiting; });
        m_waiting.push_back(std::move(m_filling));
        if (!m_spare.empty()) {
            m_filling = std::move(m_spare.back());
            m_spare.pop_back();
        }
        // Without a spare, m_filling has no capacity left here; the next bytes then reserve a
        // whole buffer at once, since m_filledABuffer is set.
        m_filling.clear();
        lock.unlock();
        m_changed.notify_all();
    }
}

void BackgroundFeed::flush() {
    if (!hasThread()) {
        // Less than one buffer was ever written: not worth a thread.
        if (!m_filling.empty()) m_consumer(m_filling.data(), m_filling.size());
        m_filling.clear();
        return;
    }
    std::unique_lock lock(m_mutex);
    if (!m_filling.empty()) {
        m_changed.wait(lock, [this] { return m_waiting.size() < m_maxWaiting; });
        m_waiting.push_back(std::move(m_filling));
        m_filling = {};
        m_changed.notify_all();
    }
    // An empty queue is not enough: the last buffer leaves it before the consumer has worked
    // through it.
    m_changed.wait(lock, [this] { return m_waiting.empty() && !m_consuming; });
}

void BackgroundFeed::discard() {
    m_filling.clear();
    std::unique_lock lock(m_mutex);
    m_waiting.clear();
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_consuming; });
}

bool BackgroundFeed::hasThread() const {
    std::lock_guard lock(m_mutex);
    return m_thread.joinable();
}

void BackgroundFeed::startThreadIfNeeded() {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) m_thread = std::thread([this] { consumeOnThread(); });
}

void BackgroundFeed::consumeOnThread() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping) return;
        std::vector<char> buffer = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Set under the same lock that takes the buffer out, so no waiter can see an empty queue
        // and an idle consumer too early.
        m_consuming = true;
        lock.unlock();
        m_changed.notify_all();  // a writer may wait for room
        m_consumer(buffer.data(), buffer.size());
        lock.lock();
        m_consuming = false;
        buffer.clear();
        if (m_spare.size() < 2) m_spare.push_back(std::move(buffer));
        m_changed.notify_all();  // flush() and discard() wait for an idle consumer
    }
}

}  // namespace platform::net
