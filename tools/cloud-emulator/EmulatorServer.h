#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "cloud-emulator/CloudEmulator.h"
#include "platform/foundation/Error.h"

namespace httplib {
class Server;
}

namespace cloud_emulator {

// Serves an emulator on 127.0.0.1 only. Request bodies are streamed to temporary files under
// `spoolFolder` (removed after each answer) and file bodies of answers are streamed from disk, so
// neither direction holds a large file in memory. POST /_control/faults takes FaultInjector JSON.
class EmulatorServer {
public:
    EmulatorServer(std::shared_ptr<CloudEmulator> emulator, std::filesystem::path spoolFolder);
    ~EmulatorServer();
    EmulatorServer(const EmulatorServer&) = delete;
    EmulatorServer& operator=(const EmulatorServer&) = delete;

    // Binds `port` (0: any free port) and serves on a thread of its own until stop().
    platform::foundation::Status start(int port);
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;

private:
    void installRoutes();

    std::shared_ptr<CloudEmulator> m_emulator;
    std::filesystem::path m_spoolFolder;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace cloud_emulator
