/*
 * Runs blocking jobs on threads that are kept for a while and used again. run() queues a job and
 * adds a thread when the waiting ones do not suffice; serve() is each thread's loop of waiting,
 * taking a job and running it. m_mutex guards the queue, the counters and the thread lists, while
 * jobs and joins run outside it. A thread that ends idle leaves its id in m_ended, and a later
 * run() joins it.
 */
#include "platform/net/ReusedThreads.h"

#include <algorithm>

namespace platform::net {

ReusedThreads::ReusedThreads(foundation::Seconds idleLimit) : m_idleLimit(idleLimit) {}

ReusedThreads::~ReusedThreads() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Emptied under the lock, so no thread can still take a queued job; the dropped jobs are
        // destroyed after the joins, outside the lock.
        dropped.swap(m_jobs);
        threads.swap(m_threads);
    }
    m_work.notify_all();
    for (auto& thread : threads) thread.join();
}

void ReusedThreads::run(std::function<void()> job) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_mutex);
        for (const auto id : m_ended) {
            const auto it = std::find_if(m_threads.begin(), m_threads.end(), [id](const std::thread& t) { return t.get_id() == id; });
            if (it == m_threads.end()) continue;
            ended.push_back(std::move(*it));
            m_threads.erase(it);
        }
        m_ended.clear();
        m_jobs.push_back(std::move(job));
        // Every job must find a thread of its own at once: one waiting, or a new one.
        if (m_jobs.size() > m_waiting) m_threads.emplace_back([this] { serve(); });
    }
    m_work.notify_one();
    // Short waits: a thread records its id as its last act before it releases the lock.
    for (auto& thread : ended) thread.join();
}

std::size_t ReusedThreads::waitingThreads() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void ReusedThreads::serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_waiting;
        const bool hasWork = m_work.wait_for(lock, m_idleLimit, [this] { return m_stopping || !m_jobs.empty(); });
        --m_waiting;
        // Stopping wins over queued work; without either, the idle limit has passed.
        if (m_stopping || !hasWork) break;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        // Runs unlocked so that other jobs can start meanwhile. A job must not let an exception
        // out, as that would end the program.
        job();
        // What the job holds goes before the lock is taken again.
        job = nullptr;
        lock.lock();
    }
    // When stopping, the destructor has already taken all threads to join them.
    if (!m_stopping) m_ended.push_back(std::this_thread::get_id());
}

}  // namespace platform::net
