#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchAccounts.h"
#include "BenchWorld.h"
#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/DriveService.h"
#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/EmulatorServer.h"
#include "cloud-emulator/GraphService.h"
#include "cloud-emulator/StandardServices.h"
#include "platform/foundation/Error.h"

namespace velt::bench {

// The three emulated services on a loopback port, over folders below `root`, with every account
// signed in: the tokens are in the keychain of the home `root`/home, where the clients look for them.
class EmulatorHost {
public:
    explicit EmulatorHost(const std::filesystem::path& root);
    ~EmulatorHost();
    EmulatorHost(const EmulatorHost&) = delete;
    EmulatorHost& operator=(const EmulatorHost&) = delete;

    // `largestBody` lifts Dropbox's one-request limit so that a single curl request can carry the file.
    platform::foundation::Status start(std::uint64_t largestBody);
    std::string baseUrl() const { return m_server.baseUrl(); }
    const std::filesystem::path& home() const { return m_home; }
    std::string graphRootId() const { return m_services.graph->rootId(); }
    // Serves requests below `prefix` by a service of the benchmark's own beside the three.
    void mount(const std::string& prefix, std::shared_ptr<cloud_emulator::EmulatorService> service) {
        m_emulator->mount(prefix, std::move(service));
    }
    // Every answer from now on leaves this much later, as a far service's does.
    void setLatency(double seconds) { m_emulator->setLatency(seconds); }
    // The access token as a header line for curl's "-H @file", in a file only we may read, so that the
    // token never shows in a process list.
    platform::foundation::Status writeAuthorizationHeader(Service service, const std::filesystem::path& file) const;

private:
    platform::foundation::Status storeTokens(const std::string& item, const std::string& access,
                                             const std::string& refresh);
    platform::foundation::Status signInDrive();

    std::filesystem::path m_home;
    BenchWorld m_world;
    std::shared_ptr<cloud_emulator::CloudEmulator> m_emulator;
    cloud_emulator::StandardServices m_services;
    cloud_emulator::EmulatorServer m_server;
};

}  // namespace velt::bench
