#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sstream>

namespace platform::foundation {

namespace detail {
struct ScheduledTask {
    MonoTime due;
    std::uint64_t sequence = 0;
    std::shared_ptr<const void> target;
    const void* targetKey = nullptr;
    RunLoop::Task task;
    std::string label;
    bool cancelled = false;
    bool done = false;
};
}  // namespace detail

namespace {
// Never destroyed, so that a late call at the process's exit finds an empty slot rather than a
// destroyed one; the loop itself belongs to whoever installed it.
std::shared_ptr<RunLoop>& mainLoop() {
    static auto* loop = new std::shared_ptr<RunLoop>();
    return *loop;
}

MonoTime::duration toDuration(Seconds s) {
    return std::chrono::duration_cast<MonoTime::duration>(std::max(s, Seconds(0)));
}
}  // namespace

void TaskHandle::cancel() {
    if (!m_task) return;
    m_task->cancelled = true;
    // Dropping the body at once releases what it holds (a timer, a target) without waiting for the
    // queue to reach its due time.
    m_task->task = nullptr;
    m_task->target.reset();
}

bool TaskHandle::isPending() const { return m_task && !m_task->cancelled && !m_task->done; }

bool RunLoop::Order::operator()(const std::shared_ptr<detail::ScheduledTask>& a,
                                const std::shared_ptr<detail::ScheduledTask>& b) const {
    if (a->due != b->due) return a->due < b->due;
    return a->sequence < b->sequence;
}

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_threadId(std::this_thread::get_id()) {}

RunLoop::~RunLoop() {
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_workersMutex);
        workers.swap(m_workers);
    }
    workers.clear();  // joins: a background job never outlives the loop it reports to
    // Queued bodies may hold handles on their own tasks (a timer's next firing): break those cycles.
    for (const auto& task : m_queue) {
        task->task = nullptr;
        task->target.reset();
    }
    for (const auto& task : m_atShutDown) task->task = nullptr;
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

RunLoop& RunLoop::main() {
    auto& loop = mainLoop();
    if (!loop) loop = std::make_shared<RunLoop>(std::make_shared<RealClock>());
    return *loop;
}

std::shared_ptr<RunLoop> RunLoop::sharedMain() {
    main();
    return mainLoop();
}

void RunLoop::setMain(std::shared_ptr<RunLoop> loop) { mainLoop() = std::move(loop); }

TaskHandle RunLoop::enqueue(MonoTime due, std::shared_ptr<const void> target, Task task, std::string label) {
    auto scheduled = std::make_shared<detail::ScheduledTask>();
    scheduled->due = due;
    scheduled->targetKey = target.get();
    scheduled->target = std::move(target);
    scheduled->task = std::move(task);
    scheduled->label = std::move(label);
    {
        std::unique_lock lock(m_mutex);
        if (m_closed) {
            // The body is released outside the lock, since what it holds may post in its destructor.
            lock.unlock();
            scheduled->cancelled = true;
            scheduled->task = nullptr;
            scheduled->target.reset();
            return TaskHandle(scheduled);
        }
        scheduled->sequence = m_nextSequence++;
        m_queue.insert(scheduled);
    }
    if (!isLoopThread()) wake();
    return TaskHandle(scheduled);
}

TaskHandle RunLoop::post(Task task, std::string label) {
    return enqueue(m_clock->monotonicNow(), nullptr, std::move(task), std::move(label));
}

TaskHandle RunLoop::postDelayed(Seconds delay, Task task, std::string label) {
    return enqueue(m_clock->monotonicNow() + toDuration(delay), nullptr, std::move(task), std::move(label));
}

TaskHandle RunLoop::postDelayed(Seconds delay, std::shared_ptr<const void> target, Task task, std::string label) {
    return enqueue(m_clock->monotonicNow() + toDuration(delay), std::move(target), std::move(task),
                   std::move(label));
}

TaskHandle RunLoop::postAtShutDown(Task task, std::string label) {
    auto kept = std::make_shared<detail::ScheduledTask>();
    kept->task = std::move(task);
    kept->label = std::move(label);
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        lock.unlock();
        kept->cancelled = true;
        kept->task = nullptr;
        return TaskHandle(kept);
    }
    // Calls whose work was answered are forgotten here, so the list stays as long as the work in flight.
    std::erase_if(m_atShutDown, [](const auto& waiting) { return waiting->cancelled; });
    m_atShutDown.push_back(kept);
    return TaskHandle(kept);
}

void RunLoop::cancelDelayedCalls(const void* target) {
    std::vector<std::shared_ptr<detail::ScheduledTask>> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if ((*it)->targetKey == target && target != nullptr) {
                (*it)->cancelled = true;
                dropped.push_back(*it);
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The bodies and targets are released here, outside the lock, since their destructors may post.
    for (const auto& task : dropped) {
        task->task = nullptr;
        task->target.reset();
    }
}

void RunLoop::postAndWait(Task task) {
    if (isLoopThread()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    post([&] {
        task();
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

void RunLoop::runInBackground(Task job, Task done, std::string label) {
    if (m_clock->isVirtual()) {
        job();
        if (done) post(std::move(done), std::move(label));
        return;
    }
    std::lock_guard lock(m_workersMutex);
    // A thread that has ended still holds its stack until it is joined: those that are done go now.
    std::erase_if(m_workers, [](const Worker& worker) { return worker.finished->load(); });
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_workers.push_back({finished, std::jthread([this, finished, job = std::move(job), done = std::move(done),
                                                 label = std::move(label)]() mutable {
                             job();
                             // Marked before the hand-back is posted: once `done` has run, the next
                             // job joins this thread, which has only the post left to finish.
                             finished->store(true);
                             if (done) post(std::move(done), std::move(label));
                         })});
}

std::size_t RunLoop::backgroundThreadsHeld() const {
    std::lock_guard lock(m_workersMutex);
    return m_workers.size();
}

std::shared_ptr<detail::ScheduledTask> RunLoop::popDue(MonoTime now) {
    std::lock_guard lock(m_mutex);
    while (!m_queue.empty()) {
        auto first = *m_queue.begin();
        if (first->cancelled) {
            m_queue.erase(m_queue.begin());
            continue;
        }
        if (first->due > now) return nullptr;
        m_queue.erase(m_queue.begin());
        return first;
    }
    return nullptr;
}

bool RunLoop::runDueTasks() {
    bool ranAny = false;
    // A task posted while the pass runs is due when it was posted: on a virtual clock that is this pass's
    // "now", so it runs in this pass after those already due; on the real clock it is later than the
    // snapshot and waits for the next pass, which keeps a pass from chasing the clock forever.
    const MonoTime now = m_clock->monotonicNow();
    while (auto task = popDue(now)) {
        ranAny = true;
        auto body = std::move(task->task);
        auto target = std::move(task->target);
        task->done = true;
        body();
        if (m_quit) break;
    }
    if (ranAny && m_turnObserver) m_turnObserver();
    return ranAny;
}

void RunLoop::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

void RunLoop::waitForWork(MonoTime until, bool bounded) {
    int timeoutMs = -1;
    if (bounded) {
        auto remaining = until - m_clock->monotonicNow();
        timeoutMs = static_cast<int>(std::ceil(std::chrono::duration<double, std::milli>(remaining).count()));
        timeoutMs = std::max(timeoutMs, 0);
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty() && !m_clock->isVirtual()) {
            auto firstDue = (*m_queue.begin())->due;
            auto untilFirst = std::chrono::duration<double, std::milli>(firstDue - m_clock->monotonicNow()).count();
            int firstMs = std::max(0, static_cast<int>(std::ceil(untilFirst)));
            timeoutMs = timeoutMs < 0 ? firstMs : std::min(timeoutMs, firstMs);
        }
    }
    pollfd fd{m_wakeFd, POLLIN, 0};
    int ready = ::poll(&fd, 1, timeoutMs);
    if (ready > 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(m_wakeFd, &count, sizeof count);
    }
}

void RunLoop::run() {
    m_threadId = std::this_thread::get_id();
    m_quit = false;
    while (!m_quit) {
        runDueTasks();
        if (m_quit) break;
        waitForWork(MonoTime{}, false);
    }
}

void RunLoop::shutDown() {
    std::set<std::shared_ptr<detail::ScheduledTask>, Order> dropped;
    std::vector<std::shared_ptr<detail::ScheduledTask>> atShutDown;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
        dropped.swap(m_queue);
        atShutDown.swap(m_atShutDown);
    }
    for (const auto& task : dropped) {
        task->cancelled = true;
        task->task = nullptr;
        task->target.reset();
    }
    for (const auto& task : atShutDown) {
        if (task->cancelled) continue;
        auto body = std::move(task->task);
        task->done = true;
        body();
    }
    std::vector<Worker> workers;
    {
        std::lock_guard lock(m_workersMutex);
        workers.swap(m_workers);
    }
    workers.clear();  // joins; what they post now is dropped
}

bool RunLoop::isShutDown() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void RunLoop::quit() {
    m_quit = true;
    if (!isLoopThread()) wake();
}

void RunLoop::runUntilIdle() {
    while (runDueTasks()) {
        if (m_quit) {
            m_quit = false;
            return;
        }
    }
}

void RunLoop::advanceBy(Seconds d) {
    auto* virtualClock = dynamic_cast<VirtualClock*>(m_clock.get());
    if (!virtualClock) {
        runUntilIdle();
        return;
    }
    const MonoTime end = virtualClock->monotonicNow() + toDuration(d);
    runUntilIdle();
    for (;;) {
        MonoTime next;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_queue.begin(), m_queue.end(), [](auto& t) { return !t->cancelled; });
            if (it == m_queue.end() || (*it)->due > end) break;
            next = (*it)->due;
        }
        auto now = virtualClock->monotonicNow();
        if (next > now) virtualClock->advance(next - now);
        runUntilIdle();
    }
    auto now = virtualClock->monotonicNow();
    if (end > now) virtualClock->advance(end - now);
    runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, Seconds realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + toDuration(realTimeout);
    runUntilIdle();
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        pollfd fd{m_wakeFd, POLLIN, 0};
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        int timeoutMs = static_cast<int>(std::min<long long>(remaining, 50));
        if (!m_clock->isVirtual()) {
            std::lock_guard lock(m_mutex);
            if (!m_queue.empty()) {
                auto untilFirst = std::chrono::duration_cast<std::chrono::milliseconds>(
                    (*m_queue.begin())->due - m_clock->monotonicNow()).count();
                timeoutMs = static_cast<int>(std::clamp<long long>(untilFirst, 0, timeoutMs));
            }
        }
        if (::poll(&fd, 1, timeoutMs) > 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto read = ::read(m_wakeFd, &count, sizeof count);
        }
        runUntilIdle();
    }
    return true;
}

std::vector<PendingTask> RunLoop::pendingTasks() const {
    std::lock_guard lock(m_mutex);
    std::vector<PendingTask> pending;
    const MonoTime now = m_clock->monotonicNow();
    for (const auto& task : m_queue) {
        if (task->cancelled) continue;
        pending.push_back({task->label.empty() ? "(unlabelled)" : task->label,
                           std::chrono::duration_cast<Seconds>(task->due - now)});
    }
    return pending;
}

std::string RunLoop::describePendingTasks() const {
    std::ostringstream out;
    for (const auto& task : pendingTasks()) out << task.label << " in " << task.dueIn.count() << " s\n";
    return out.str();
}

Timer::Timer(RunLoop& loop, Seconds interval, bool repeats, Fire fire, std::string label)
    : m_loop(loop), m_interval(interval), m_repeats(repeats), m_fire(std::move(fire)), m_label(std::move(label)) {}

std::shared_ptr<Timer> Timer::scheduled(RunLoop& loop, Seconds interval, bool repeats, Fire fire, std::string label) {
    std::shared_ptr<Timer> timer(new Timer(loop, interval, repeats, std::move(fire), std::move(label)));
    timer->scheduleNext(loop.clock().monotonicNow() + toDuration(interval));
    return timer;
}

void Timer::scheduleNext(MonoTime due) {
    m_nextDue = due;
    auto self = shared_from_this();
    Seconds delay = std::chrono::duration_cast<Seconds>(due - m_loop.clock().monotonicNow());
    // The queued call holds the timer: the loop keeps a valid timer alive.
    m_pending = m_loop.postDelayed(delay, [self] {
        if (!self->m_valid) return;
        self->m_fire(*self);
        if (!self->m_valid) return;
        if (self->m_repeats) {
            // The next firing keeps to the schedule, not to when this one happened to run.
            self->scheduleNext(self->m_nextDue + toDuration(self->m_interval));
        } else {
            self->m_valid = false;
        }
    }, m_label.empty() ? "timer" : m_label);
}

void Timer::invalidate() {
    m_valid = false;
    m_pending.cancel();
}

void Timer::fire() {
    if (!m_valid) return;
    auto self = shared_from_this();
    m_fire(*self);
    if (!m_repeats) invalidate();
}

}  // namespace platform::foundation
