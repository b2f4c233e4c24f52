#pragma once

#include <csignal>
#include <memory>
#include <thread>

#include "platform/foundation/RunLoop.h"

namespace platform::foundation {

// How Ctrl-C and SIGTERM end the program. SIGINT and SIGTERM are blocked on every thread and taken
// by one waiting thread, so that a stop reaches the main loop as an ordinary post instead of running
// inside a signal handler: the first quits the loop and the program ends in order; a second one,
// during a slow end, ends the process at once with status 130. The program's entry keeps this object
// for the whole run.
class StopSignals {
public:
    static constexpr int kSecondStopStatus = 130;

    // Blocks the signals; made before any other thread, so that every thread inherits the mask.
    StopSignals();
    // The waiter leaves its wait only for a signal, so it is never joined: at the end it is left behind.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on a stop quits `loop` (a stop that came earlier is taken now).
    void quitOnStop(std::weak_ptr<RunLoop> loop);

private:
    sigset_t m_signals;
    std::thread m_waiter;
};

}  // namespace platform::foundation
