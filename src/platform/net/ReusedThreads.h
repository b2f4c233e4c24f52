#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform::net {

// Threads for jobs that block (one request each): a job gets a waiting thread when one is free and a
// new thread otherwise, so no job ever waits behind another; a thread that has waited `idleLimit`
// for work ends. A run of many short requests thus starts a few threads, not one per request.
// Destruction drops the jobs not yet started and joins every thread, after their jobs ended.
class ReusedThreads {
public:
    explicit ReusedThreads(foundation::Seconds idleLimit = foundation::Seconds{30});
    ~ReusedThreads();
    ReusedThreads(const ReusedThreads&) = delete;
    ReusedThreads& operator=(const ReusedThreads&) = delete;

    void run(std::function<void()> job);
    // Threads waiting for a job now: the next job goes to one of them rather than to a new thread.
    std::size_t waitingThreads() const;

private:
    void serve();

    const foundation::Seconds m_idleLimit;
    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_waiting = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    // Threads whose serve() returned, joined at the next run() or at destruction.
    std::vector<std::thread::id> m_ended;
};

}  // namespace platform::net
