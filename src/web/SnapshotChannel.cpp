/*
 * Passes screen snapshots and one-off notices from a publisher to waiting readers, with one mutex
 * guarding all the state. Two counters drive the waits: m_sequence numbers what was stored to be
 * sent, while m_taken counts publishSnapshot calls, changed or not. A stream thread calls join,
 * waits for a fresh snapshot, takes its starting point from connect and then loops on waitAfter
 * until closed.
 */
#include "web/SnapshotChannel.h"

namespace velt::web {

bool SnapshotChannel::publishSnapshot(std::string json) {
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_taken;
        // Sequence 0 means no snapshot is stored yet, so the first one is kept even if its text
        // equals the empty default.
        if (m_snapshot.sequence == 0 || m_snapshot.data != json) {
            m_snapshot = PageEvent{++m_sequence, "snapshot", std::move(json)};
            changed = true;
        }
    }
    // Notified even when nothing changed, because waitForSnapshotAfter waits on m_taken.
    m_changed.notify_all();
    return changed;
}

std::uint64_t SnapshotChannel::join() {
    std::lock_guard lock(m_mutex);
    ++m_readers;
    return m_taken;
}

void SnapshotChannel::leave() {
    std::lock_guard lock(m_mutex);
    --m_readers;
}

bool SnapshotChannel::hasReaders() const {
    std::lock_guard lock(m_mutex);
    return m_readers > 0;
}

void SnapshotChannel::waitForSnapshotAfter(std::uint64_t mark, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_closed || m_taken > mark; });
}

void SnapshotChannel::publishEvent(std::string name, std::string data) {
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(PageEvent{++m_sequence, std::move(name), std::move(data)});
        if (m_events.size() > kKeptEvents) m_events.pop_front();
    }
    m_changed.notify_all();
}

std::vector<PageEvent> SnapshotChannel::connect(std::uint64_t& after) const {
    std::lock_guard lock(m_mutex);
    after = m_sequence;
    if (m_snapshot.sequence == 0) return {};
    return {m_snapshot};
}

std::vector<PageEvent> SnapshotChannel::waitAfter(std::uint64_t& after, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return m_closed || m_sequence > after; });
    std::vector<PageEvent> out;
    if (m_closed) return out;
    // Only the latest snapshot exists, so a reader at 3 that missed snapshots 4 and 5 gets just 5.
    if (m_snapshot.sequence > after) out.push_back(m_snapshot);
    for (const auto& event : m_events) {
        if (event.sequence > after) out.push_back(event);
    }
    after = m_sequence;
    return out;
}

std::string SnapshotChannel::latestSnapshot() const {
    std::lock_guard lock(m_mutex);
    return m_snapshot.data;
}

std::uint64_t SnapshotChannel::latestSnapshotSequence() const {
    std::lock_guard lock(m_mutex);
    return m_snapshot.sequence;
}

void SnapshotChannel::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool SnapshotChannel::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace velt::web
