#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace platform::foundation {

namespace detail {
struct ScheduledTask;
}

// A handle on one queued call; cancelling it after it ran, or twice, does nothing. Cancel on the
// loop's own thread.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::ScheduledTask> task) : m_task(std::move(task)) {}
    void cancel();
    bool isPending() const;

private:
    std::shared_ptr<detail::ScheduledTask> m_task;
};

// What a test sees of the queue: enough to say what was still waiting when it failed.
struct PendingTask {
    std::string label;
    Seconds dueIn;
};

// The one queue of work of a thread: tasks run in order of due time, then of posting. Only post(),
// postAndWait() and runInBackground() may be called from other threads.
class RunLoop {
public:
    using Task = std::function<void()>;

    explicit RunLoop(std::shared_ptr<Clock> clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The loop of the main thread, where every screen and worker lives.
    static RunLoop& main();
    // The same loop for an owner on another thread that must not keep it beyond the program's end.
    static std::shared_ptr<RunLoop> sharedMain();
    static void setMain(std::shared_ptr<RunLoop> loop);

    Clock& clock() const { return *m_clock; }
    std::shared_ptr<Clock> sharedClock() const { return m_clock; }

    TaskHandle post(Task task, std::string label = {});
    TaskHandle postDelayed(Seconds delay, Task task, std::string label = {});
    // A delayed call on behalf of `target`: keeps the target alive until it runs or is cancelled, and is
    // cancelled with every other call of that target by cancelDelayedCalls(target).
    TaskHandle postDelayed(Seconds delay, std::shared_ptr<const void> target, Task task, std::string label = {});
    void cancelDelayedCalls(const void* target);
    // A call kept for the program's end: runs on this loop's thread when shutDown() closes the loop,
    // unless its handle was cancelled first. For work another thread is still to answer through this
    // loop: once the loop is closed that answer would be refused wherever it arrives, so what waits for
    // it is let go here instead, while the objects it uses still exist. Not counted as pending. Loop
    // thread only.
    TaskHandle postAtShutDown(Task task, std::string label = {});

    // Runs `task` on this loop and waits for it; called on the loop's own thread it runs at once.
    void postAndWait(Task task);
    // Runs `job` off this thread and then `done` on this loop. Under a virtual clock the job runs
    // inline, so tests stay deterministic.
    void runInBackground(Task job, Task done = {}, std::string label = {});

    // Runs until quit(); waits on the clock for delayed calls and on other threads' posts.
    void run();
    void quit();
    // The first step of the program's end: from now on posts are dropped, every queued and delayed call
    // and timer is cancelled and what it kept alive is released here, while the objects those calls
    // use still exist; background jobs are waited for. Loop thread only; a second call does nothing.
    void shutDown();
    bool isShutDown() const;

    // Test driving (virtual clock): run every task that is due now, including those they post. A task
    // that calls quit() ends this call there, with the rest still queued, so that a test can stop the
    // program at the moment it sees work under way.
    void runUntilIdle();
    // Moves the virtual clock forward by `d`, stopping at each deadline in order to run what is due.
    void advanceBy(Seconds d);
    // Runs due tasks and waits (real time, at most `realTimeout`) for posts from other threads until
    // `done` answers true; the virtual clock does not move. Returns the last answer of `done`.
    bool runUntil(const std::function<bool()>& done, Seconds realTimeout);
    std::vector<PendingTask> pendingTasks() const;
    std::string describePendingTasks() const;

    bool isLoopThread() const { return std::this_thread::get_id() == m_threadId; }
    // Background threads started and not yet joined; each holds its stack until it is joined.
    std::size_t backgroundThreadsHeld() const;
    // Called after every loop turn that ran at least one task (the page sends a fresh tree then).
    void setTurnObserver(Task observer) { m_turnObserver = std::move(observer); }

private:
    struct Order {
        bool operator()(const std::shared_ptr<detail::ScheduledTask>& a,
                        const std::shared_ptr<detail::ScheduledTask>& b) const;
    };

    TaskHandle enqueue(MonoTime due, std::shared_ptr<const void> target, Task task, std::string label);
    std::shared_ptr<detail::ScheduledTask> popDue(MonoTime now);
    bool runDueTasks();
    void waitForWork(MonoTime until, bool bounded);
    void wake();

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::set<std::shared_ptr<detail::ScheduledTask>, Order> m_queue;
    std::vector<std::shared_ptr<detail::ScheduledTask>> m_atShutDown;  // guarded by m_mutex
    std::uint64_t m_nextSequence = 0;
    int m_wakeFd = -1;
    bool m_quit = false;
    bool m_closed = false;  // guarded by m_mutex
    std::thread::id m_threadId;
    Task m_turnObserver;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    mutable std::mutex m_workersMutex;
    std::vector<Worker> m_workers;
};

// A repeating or one-shot timer on a run loop. The loop keeps a valid timer alive, as the platform
// did, so a timer nobody holds still fires until invalidated.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Fire = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduled(RunLoop& loop, Seconds interval, bool repeats, Fire fire,
                                            std::string label = {});
    void invalidate();
    bool isValid() const { return m_valid; }
    Seconds interval() const { return m_interval; }
    // Fires now, outside the schedule; a one-shot timer is then invalid.
    void fire();

private:
    Timer(RunLoop& loop, Seconds interval, bool repeats, Fire fire, std::string label);
    void scheduleNext(MonoTime due);

    RunLoop& m_loop;
    Seconds m_interval;
    bool m_repeats;
    Fire m_fire;
    std::string m_label;
    bool m_valid = true;
    MonoTime m_nextDue;
    TaskHandle m_pending;
};

}  // namespace platform::foundation
