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
// neither direction holds a large file in memory. POST /_control/faults takes FaultInjector JSON, as
// the page's own routes take their writes: with the control token in a header, as JSON, and from no
// other site, so that no page open in the browser can hold or fail the clouds' requests.
class EmulatorServer {
public:
    static constexpr const char* kControlTokenHeader = "X-Velt-Control-Token";

    // `controlToken` empty: a random one, which only controlToken() tells.
    EmulatorServer(std::shared_ptr<CloudEmulator> emulator, std::filesystem::path spoolFolder,
                   std::string controlToken = {});
    ~EmulatorServer();
    EmulatorServer(const EmulatorServer&) = delete;
    EmulatorServer& operator=(const EmulatorServer&) = delete;

    // Binds `port` (0: any free port) and serves on a thread of its own until stop().
    platform::foundation::Status start(int port);
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    const std::string& controlToken() const { return m_controlToken; }

private:
    void installRoutes();

    std::shared_ptr<CloudEmulator> m_emulator;
    std::filesystem::path m_spoolFolder;
    std::string m_controlToken;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace cloud_emulator
