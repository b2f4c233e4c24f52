// velt-cloud-emulator: the three cloud services over a folder, on 127.0.0.1, for manual runs, the
// browser tests and the transfer benchmark.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/EmulatorServer.h"
#include "cloud-emulator/StandardServices.h"

namespace {

int usage() {
    std::cerr << "usage: velt-cloud-emulator [--port N] [--root DIR]\n"
                 "  --port N    port on 127.0.0.1 (0, the default: any free port)\n"
                 "  --root DIR  folder holding one subfolder per service (default: ./cloud-emulator-data)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::filesystem::path root = "cloud-emulator-data";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) return usage();
            port = static_cast<int>(value);
        } else if (option == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else {
            return usage();
        }
    }

    std::error_code error;
    std::filesystem::create_directories(root / ".spool", error);
    if (error) {
        std::cerr << "cannot create " << (root / ".spool") << ": " << error.message() << "\n";
        return 1;
    }

    // Signals are taken synchronously so that the server is stopped from the main thread.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto emulator = std::make_shared<cloud_emulator::CloudEmulator>(root);
    cloud_emulator::mountStandardServices(*emulator);
    cloud_emulator::EmulatorServer server(emulator, root / ".spool");
    if (const auto started = server.start(port); !started.ok()) {
        std::cerr << started.error().message << "\n";
        return 1;
    }
    std::cout << "listening on " << server.baseUrl() << std::endl;

    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
    return 0;
}
