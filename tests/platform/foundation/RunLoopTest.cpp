/*
 * Drives the run loop in two settings. RunLoopTest takes the loop of a TestEnvironment, whose
 * virtual clock is moved with advanceBy, so long delays cost no waiting and the order can be
 * compared exactly. RealRunLoopTest builds loops on a RealClock and checks what passes between
 * threads. Tasks made by record write their name to ran when they run, and that vector is what the
 * virtual tests mostly compare.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;
using velt::testing::TestEnvironment;

class RunLoopTest : public ::testing::Test {
protected:
    // Must be declared before loop, which refers to an object this environment provides.
    TestEnvironment env;
    RunLoop& loop = env.loop();
    std::vector<std::string> ran;
    RunLoop::Task record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(RunLoopTest, RunsByDueTimeThenPostOrder) {
    // Posted first but due last: the due time decides, and the two tasks at 1.0 show that equal
    // times fall back to the order of posting.
    loop.postDelayed(Seconds(1.1), record("relist at 1.1"));
    loop.postDelayed(Seconds(1.0), record("zip at 1.0"));
    loop.postDelayed(Seconds(1.0), record("second at 1.0"));
    loop.post(record("posted"));
    loop.post([this] {
        ran.push_back("posted then posting");
        loop.post(record("posted from a task"));
    });

    // Takes in the task posted by another task but does not move the clock, so the three delayed
    // ones stay queued.
    env.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "posted then posting", "posted from a task"}));

    // Stops just short of 1.0, so nothing new runs. The next step ends at 1.199 and passes both
    // 1.0 and 1.1, and the tasks still run in order of their due times.
    env.advanceBy(0.999);
    EXPECT_EQ(ran.size(), 3u);
    env.advanceBy(0.2);
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "posted then posting", "posted from a task", "zip at 1.0",
                                             "second at 1.0", "relist at 1.1"}));
}

TEST_F(RunLoopTest, CancelsEveryDelayedCallOfOneTargetAndReleasesIt) {
    auto target = std::make_shared<int>(7);
    auto other = std::make_shared<int>(8);
    loop.postDelayed(Seconds(0.5), target, record("target a"));
    loop.postDelayed(Seconds(0.7), target, record("target b"));
    loop.postDelayed(Seconds(0.5), other, record("other"));
    std::weak_ptr<int> watch = target;
    target.reset();
    EXPECT_FALSE(watch.expired()) << "a delayed call keeps its target alive";

    // The calls are found by the target's address. The temporary from lock() lives until the end
    // of this statement, so the target cannot vanish during the call; on the next line no owner is
    // left.
    loop.cancelDelayedCalls(watch.lock().get());
    EXPECT_TRUE(watch.expired());
    env.advanceBy(1.0);
    EXPECT_EQ(ran, std::vector<std::string>{"other"});
}

TEST_F(RunLoopTest, CancelledHandleNeverRunsAndIsNotListed) {
    auto handle = loop.postDelayed(Seconds(3), record("first check"), "findUnmatchedFiles");
    loop.postDelayed(Seconds(0.3), record("kept"), "kept");
    ASSERT_EQ(loop.pendingTasks().size(), 2u);
    // The entry leaves the pending list at once, not when its three seconds are up.
    handle.cancel();
    EXPECT_FALSE(handle.isPending());
    ASSERT_EQ(loop.pendingTasks().size(), 1u);
    EXPECT_EQ(loop.pendingTasks()[0].label, "kept");
    env.advanceBy(5);
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

// A task that quits ends the test's drive of the loop there; the rest waits for the next one.
TEST_F(RunLoopTest, QuitInsideATaskEndsRunUntilIdleWithTheRestQueued) {
    loop.post(record("first"));
    loop.post([this] {
        ran.push_back("quitting");
        // The task that quits still finishes, and the loop stops before the next one. The request
        // is used up by that: the second runUntilIdle runs what was left.
        loop.quit();
    });
    loop.post(record("after the quit"));
    env.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "quitting"}));
    env.runUntilIdle();
    EXPECT_EQ(ran.back(), "after the quit");
}

// What waits for another thread's answer is let go on the loop's own thread when the loop shuts down,
// unless it was answered (cancelled) first; it is never listed as pending, and what it posts then is
// refused.
TEST_F(RunLoopTest, CallsKeptForTheEndRunAtShutDownUnlessCancelled) {
    auto answered = loop.postAtShutDown(record("answered"));
    // The returned handle is dropped, yet the call stays registered; letting go of a handle is not
    // a cancel.
    loop.postAtShutDown([this] {
        ran.push_back(loop.isLoopThread() ? "let go on the loop" : "let go elsewhere");
        loop.post(record("posted while closing"));
    });
    EXPECT_TRUE(loop.pendingTasks().empty());
    // These calls have no due time, so a minute passes without running either of them.
    env.advanceBy(60);
    answered.cancel();
    EXPECT_TRUE(ran.empty());

    loop.shutDown();
    EXPECT_EQ(ran, std::vector<std::string>{"let go on the loop"});
    // A second shutdown must not repeat the calls kept for the end, and the post refused during
    // the first must not turn up later.
    loop.shutDown();
    env.runUntilIdle();
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsScheduleUntilInvalidated) {
    std::vector<double> firedAt;
    const auto start = env.clock().monotonicNow();
    // The callback notes the clock at its own turn. One advance of 1800 seconds gives 600, 1200
    // and 1800, so the clock stands at each due time as the timer fires, and a timer due exactly
    // at the end of the advance is included.
    auto timer = Timer::scheduled(loop, Seconds(600), true, [&](Timer&) {
        firedAt.push_back(std::chrono::duration<double>(env.clock().monotonicNow() - start).count());
    });
    std::weak_ptr<Timer> watch = timer;
    timer.reset();  // the loop keeps a valid timer alive

    env.advanceBy(1800);
    EXPECT_EQ(firedAt, (std::vector<double>{600, 1200, 1800}));
    ASSERT_FALSE(watch.expired());
    // The next turns would be at 2400 and 3000, both within the coming advance. Invalidating stops
    // them and makes the loop give up its hold on the timer, so watch expires.
    watch.lock()->invalidate();
    env.advanceBy(1200);
    EXPECT_EQ(firedAt.size(), 3u);
    EXPECT_TRUE(watch.expired());
}

TEST_F(RunLoopTest, OneShotTimerFiresOnce) {
    int fired = 0;
    auto timer = Timer::scheduled(loop, Seconds(0.118), false, [&](Timer&) { ++fired; });
    env.advanceBy(10);
    EXPECT_EQ(fired, 1);
    // A one-shot timer becomes invalid by itself after firing; the test keeps its own pointer so
    // that it can still ask.
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, BackgroundJobRunsInlineUnderVirtualClockAndReportsOnTheLoop) {
    bool jobRan = false;
    loop.runInBackground([&] { jobRan = true; }, record("done"));
    // The loop has not been driven yet, so the job must have run inside the call to
    // runInBackground.
    EXPECT_TRUE(jobRan);
    EXPECT_TRUE(ran.empty()) << "the hand-back is a post, never a synchronous call";
    env.runUntilIdle();
    EXPECT_EQ(ran, std::vector<std::string>{"done"});
}

TEST(RealRunLoopTest, PostsFromOtherThreadsWakeTheLoopAndQuitStopsIt) {
    auto loop = std::make_shared<RunLoop>(std::make_shared<RealClock>());
    std::atomic<int> received{0};
    // Declared after the loop and the counter, so it is destroyed first, and a jthread joins on
    // destruction; both are still there while it posts.
    std::jthread poster([&] {
        for (int i = 0; i < 100; ++i) loop->post([&] { ++received; });
        // Posted last from the same thread, so it runs after the hundred before it, and the count
        // is complete when run() returns.
        loop->post([&] { loop->quit(); });
    });
    loop->run();
    EXPECT_EQ(received.load(), 100);
}

TEST(RealRunLoopTest, BackgroundJobRunsOffTheLoopThread) {
    auto loop = std::make_shared<RunLoop>(std::make_shared<RealClock>());
    // Written on the job's thread without a lock. The hand-back is posted after the job has ended,
    // so once doneOnLoop is true the value can be read.
    std::thread::id jobThread;
    bool doneOnLoop = false;
    loop->runInBackground([&] { jobThread = std::this_thread::get_id(); },
                          [&] { doneOnLoop = loop->isLoopThread(); });
    // This thread drives the loop and so is the loop's thread. The limit of ten seconds turns a
    // lost hand-back into a failure instead of a hang.
    ASSERT_TRUE(loop->runUntil([&] { return doneOnLoop; }, Seconds(10)));
    EXPECT_NE(jobThread, std::this_thread::get_id());
}

// Each finished job's thread is let go: a long session of short jobs does not pile up thread stacks.
TEST(RealRunLoopTest, FinishedBackgroundThreadsAreLetGo) {
    // Linux lists one entry per live thread of the process in this folder, the calling thread
    // included.
    const auto liveThreads = [] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
        return count;
    };
    auto loop = std::make_shared<RunLoop>(std::make_shared<RealClock>());
    const auto runJob = [&] {
        // The hand-back writes to this local by reference, so runJob has to wait for it before
        // returning; the wait also keeps the jobs from overlapping.
        bool done = false;
        loop->runInBackground([] {}, [&] { done = true; });
        ASSERT_TRUE(loop->runUntil([&] { return done; }, Seconds(10)));
    };
    // Counted after the loop is made, so a thread of the loop's own would be in the baseline. The
    // one extra allowed at the end is for the last job's thread.
    const auto before = liveThreads();
    for (int i = 0; i < 64; ++i) runJob();
    // Each job joined every one before it: only the last is still held, and no thread piles up.
    EXPECT_EQ(loop->backgroundThreadsHeld(), 1u);
    EXPECT_LE(liveThreads(), before + 1);
}

}  // namespace
