// velt-cloud-emulator: the three cloud services over a folder, on 127.0.0.1, for manual runs, the
// browser tests and the transfer benchmark.

#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/EmulatorOptions.h"
#include "cloud-emulator/EmulatorServer.h"
#include "cloud-emulator/StandardServices.h"

int main(int argc, char** argv) {
    const auto parsed = cloud_emulator::parseEmulatorOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        std::cerr << parsed.error().message << "\n" << cloud_emulator::emulatorUsage();
        // Exit status 2 means a bad command line; failures while setting up or starting return 1.
        return 2;
    }
    // A reference into parsed, which therefore has to stay alive until main ends.
    const cloud_emulator::EmulatorOptions& options = parsed.value();
    if (options.helpWanted) {
        std::cout << cloud_emulator::emulatorUsage();
        return 0;
    }
    const std::filesystem::path& root = options.root;

    std::error_code error;
    // Creates the root too if it is missing; a folder that already exists is not an error.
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
    // Must come before the server starts: threads created later inherit this mask, so neither
    // signal can end the process by its default action, and both stay pending until sigwait takes
    // them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto emulator = std::make_shared<cloud_emulator::CloudEmulator>(root);
    const auto services = cloud_emulator::mountStandardServices(*emulator);
    // Options go onto the mounted services before the server starts, so no request meets them half
    // configured.
    if (const auto applied = cloud_emulator::applyEmulatorOptions(options, services); !applied.ok()) {
        std::cerr << applied.error().message << "\n";
        return 1;
    }
    // Milliseconds become seconds; dividing by 1000.0 keeps the fraction, so 250 gives 0.25.
    emulator->setLatency(options.latencyMs / 1000.0);
    cloud_emulator::EmulatorServer server(emulator, root / ".spool");
    if (const auto started = server.start(options.port); !started.ok()) {
        std::cerr << started.error().message << "\n";
        return 1;
    }
    // std::endl flushes, so a script reading through a pipe gets the address before main blocks in
    // sigwait.
    std::cout << "listening on " << server.baseUrl() << std::endl;
    std::cout << "faults are set with the header " << cloud_emulator::EmulatorServer::kControlTokenHeader << ": "
              << server.controlToken() << std::endl;

    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
    return 0;
}
