#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/net/ReusedThreads.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// A job that blocks never holds up another: each waits here until both have started.
TEST(ReusedThreadsTest, BlockingJobsRunSideBySideAndLaterJobsReuseTheirThreads) {
    ReusedThreads threads;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int ended = 0;
    std::set<std::thread::id> seen;
    const auto meetTheOther = [&] {
        std::unique_lock lock(mutex);
        seen.insert(std::this_thread::get_id());
        ++started;
        changed.notify_all();
        const bool met = changed.wait_for(lock, 10s, [&] { return started >= 2; });
        ended += met ? 1 : 0;
        changed.notify_all();
    };
    threads.run(meetTheOther);
    threads.run(meetTheOther);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return ended == 2; })) << "one job waited behind the other";
    }
    // One after another, the jobs find a thread waiting, rather than each starting one: each job comes
    // once a thread is back, so the two threads of the first jobs serve them all.
    for (int i = 0; i < 20; ++i) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (threads.waitingThreads() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        ASSERT_GT(threads.waitingThreads(), 0u) << "no thread came back after its job";
        std::atomic<bool> done{false};
        threads.run([&] {
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
            done = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return done.load(); }));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 2u);
}

// An idle thread ends after its limit, and the next job still runs.
TEST(ReusedThreadsTest, IdleThreadsEndAndWorkGoesOn) {
    ReusedThreads threads(foundation::Seconds{0.01});
    std::atomic<int> runs{0};
    threads.run([&] { ++runs; });
    std::this_thread::sleep_for(100ms);
    threads.run([&] { ++runs; });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (runs < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace platform::net
