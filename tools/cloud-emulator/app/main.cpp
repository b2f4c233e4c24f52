// velt-cloud-emulator: the three cloud services over a folder, on 127.0.0.1, for manual runs, the
// browser tests and the transfer benchmark.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/EmulatorServer.h"
#include "cloud-emulator/StandardServices.h"

namespace {

int usage() {
    std::cerr << "usage: velt-cloud-emulator [--port N] [--root DIR] [--dropbox-redirect APPKEY=URI]...\n"
                 "  --port N    port on 127.0.0.1 (0, the default: any free port)\n"
                 "  --root DIR  folder holding one subfolder per service (default: ./cloud-emulator-data)\n"
                 "  --dropbox-redirect APPKEY=URI  registers URI as a return address of the Dropbox app\n"
                 "              APPKEY, as its App Console does; that app's sign-ins then return only to\n"
                 "              the addresses registered for it (without any: to any loopback address)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::filesystem::path root = "cloud-emulator-data";
    std::vector<std::pair<std::string, std::string>> dropboxRedirects;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) return usage();
            port = static_cast<int>(value);
        } else if (option == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (option == "--dropbox-redirect" && i + 1 < argc) {
            const std::string value = argv[++i];
            const auto equals = value.find('=');
            if (equals == 0 || equals == std::string::npos || equals + 1 == value.size()) return usage();
            dropboxRedirects.emplace_back(value.substr(0, equals), value.substr(equals + 1));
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
    const auto services = cloud_emulator::mountStandardServices(*emulator);
    for (const auto& [appKey, redirectUri] : dropboxRedirects) services.dropbox->registerRedirectUri(appKey, redirectUri);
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
