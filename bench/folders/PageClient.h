#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

namespace velt::bench {

// The page as the benchmark plays it: it reads the program's event stream on a thread of its own and
// sends actions with the page's token, over loopback. Kept alive by the benchmark's main function.
class PageClient {
public:
    PageClient(int port, std::string token);
    ~PageClient();
    PageClient(const PageClient&) = delete;
    PageClient& operator=(const PageClient&) = delete;

    // The number of snapshots received so far; a later wait can ask for one past it.
    std::uint64_t snapshotsReceived() const;
    // Waits for a snapshot after the `after`-th whose text satisfies `accept`; answers its text.
    std::optional<std::string> waitForSnapshot(std::uint64_t after, const std::function<bool(const std::string&)>& accept,
                                               std::chrono::seconds timeout);
    // The table row that reads `title` in the latest snapshot, if one does.
    std::optional<std::uint64_t> rowReading(const std::string& title) const;
    // Sends a tap on the element with this id as the page does; answers whether it was taken.
    bool tap(std::uint64_t id);
    void stop();

private:
    void read();

    int m_port;
    std::string m_token;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::string m_pending;
    std::string m_latest;
    std::uint64_t m_count = 0;
    bool m_reading = true;
    std::thread m_reader;
};

}  // namespace velt::bench
