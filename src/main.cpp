#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace platform::foundation;

// SIGINT and SIGTERM are blocked on every thread and taken by one waiting thread, so that the quit
// reaches the main loop as an ordinary post instead of running inside a signal handler.
std::jthread quitOnSignal(std::shared_ptr<RunLoop> loop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return std::jthread([signals, loop] {
        int received = 0;
        sigwait(&signals, &received);
        loop->post([loop] { loop->quit(); });
    });
}

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--home DIR]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path home = AppHome::defaultRoot();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
            home = argv[++i];
        } else {
            return usage(argv[0]);
        }
    }

    auto appHome = std::make_shared<AppHome>(home);
    if (auto status = appHome->prepare(); !status) {
        std::fprintf(stderr, "velt-files: %s\n", status.error().message.c_str());
        return 1;
    }
    AppHome::setCurrent(appHome);

    auto mainLoop = std::make_shared<RunLoop>(std::make_shared<RealClock>());
    RunLoop::setMain(mainLoop);
    auto signalWaiter = quitOnSignal(mainLoop);

    std::fprintf(stderr, "Velt Files: application home %s\n", home.c_str());
    mainLoop->run();
    std::fprintf(stderr, "Velt Files: stopped\n");
    signalWaiter.detach();
    return 0;
}
