#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace velt::web {

// One message of the page's event stream: a whole screen snapshot ("snapshot") or a one-off notice
// ("openURL" for a sign-in page).
struct PageEvent {
    std::uint64_t sequence = 0;
    std::string name;
    std::string data;
};

// Hands what the main loop publishes to the server's stream threads. The main loop never waits here;
// readers wait for something newer than what they sent last. It also counts the readers: while none
// is connected the main loop need not take a snapshot after every turn, so a reader that joins waits
// for one taken after it joined before it reads.
class SnapshotChannel {
public:
    // Ignored when equal to the latest snapshot, so an unchanged screen sends nothing; either way it
    // counts as a snapshot taken for the readers waiting to join.
    bool publishSnapshot(std::string json);
    void publishEvent(std::string name, std::string data);

    // A reader joins before it asks the main loop for a snapshot, and leaves when its stream ends.
    // join() answers the mark to pass to waitForSnapshotAfter().
    std::uint64_t join();
    void leave();
    bool hasReaders() const;
    // Waits until a snapshot was taken after `mark`, at most `timeout`, or until closed.
    void waitForSnapshotAfter(std::uint64_t mark, std::chrono::milliseconds timeout) const;

    // A new reader: the latest snapshot (if any) and the point after which it should read; one-off
    // notices from before it connected are not replayed.
    std::vector<PageEvent> connect(std::uint64_t& after) const;
    // What is newer than `after` (the latest snapshot and newer notices), waiting up to `timeout`;
    // empty on timeout or once closed. Moves `after` past what it returns.
    std::vector<PageEvent> waitAfter(std::uint64_t& after, std::chrono::milliseconds timeout) const;
    std::string latestSnapshot() const;
    // The sequence of the latest snapshot; 0 before the first.
    std::uint64_t latestSnapshotSequence() const;

    void close();
    bool isClosed() const;

private:
    static constexpr std::size_t kKeptEvents = 64;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::uint64_t m_sequence = 0;
    // Snapshots taken, changed or not.
    std::uint64_t m_taken = 0;
    std::size_t m_readers = 0;
    PageEvent m_snapshot;
    std::deque<PageEvent> m_events;
    bool m_closed = false;
};

}  // namespace velt::web
