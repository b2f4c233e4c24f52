/*
 * Turns SIGINT and SIGTERM into a post on the run loop: the constructor blocks them, and the
 * thread started by quitOnStop() takes them with sigwait.
 */
#include "platform/foundation/StopSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

namespace platform::foundation {

StopSignals::StopSignals() {
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
}

StopSignals::~StopSignals() {
    if (m_waiter.joinable()) m_waiter.detach();
}

void StopSignals::quitOnStop(std::weak_ptr<RunLoop> loop) {
    // Call this once: assigning over a thread that is still joinable terminates the process.
    m_waiter = std::thread([signals = m_signals, loop = std::move(loop)] {
        int received = 0;
        sigwait(&signals, &received);
        std::fputs("Velt Files: stopping (stop again to end at once)\n", stderr);
        if (auto running = loop.lock()) {
            // A raw pointer, so that the loop's own queue does not hold the loop alive.
            running->post([loop = running.get()] { loop->quit(); }, "quit on stop signal");
        }
        sigwait(&signals, &received);
        ::_exit(kSecondStopStatus);
    });
}

}  // namespace platform::foundation
