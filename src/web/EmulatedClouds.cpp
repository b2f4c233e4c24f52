#include "web/EmulatedClouds.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/EmulatorServer.h"
#include "cloud-emulator/StandardServices.h"

namespace velt::web {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Status;

EmulatedClouds::EmulatedClouds(const platform::foundation::AppHome& home)
    : m_root(home.library() / "Application Support" / "cloud-emulator") {}

EmulatedClouds::~EmulatedClouds() { stop(); }

Status EmulatedClouds::start() {
    if (m_server) return Status::success();
    if (auto seeded = seedOnFirstStart(); !seeded) return seeded;
    auto emulator = std::make_shared<cloud_emulator::CloudEmulator>(m_root);
    auto services = cloud_emulator::mountStandardServices(*emulator);
    const fs::path spool = m_root / ".spool";
    // No request is on its way yet: whatever the spool and the services' scratch hold was left by a
    // run that stopped in the middle of an upload.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spool, ec)) fs::remove_all(entry.path(), ec);
    services.dropbox->sweepLeftovers();
    fs::create_directories(spool, ec);
    if (ec) return Error{"EmulatedClouds", 2, "The cloud emulator cannot make " + spool.string() + ": " + ec.message()};
    // Their fault switch is for tests that drive the program: only one that handed the token in may use it.
    const char* controlToken = std::getenv(kControlTokenVariable);
    auto server = std::make_unique<cloud_emulator::EmulatorServer>(emulator, spool, controlToken ? controlToken : "");
    if (auto started = server->start(0); !started) {
        return Error{"EmulatedClouds", 3, "The cloud emulator could not start: " + started.error().message};
    }
    m_emulator = std::move(emulator);
    m_dropbox = std::move(services.dropbox);
    m_server = std::move(server);
    return Status::success();
}

void EmulatedClouds::stop() {
    if (!m_server) return;
    m_server->stop();
    // A fault of the program, which the browser tests fail on: it destroyed an item in the clouds
    // without the version condition the service offers.
    for (const std::string& request : m_emulator->unconditionedRequests())
        std::cerr << "emulated clouds: a destroying request without a version condition: " << request << "\n";
    m_server.reset();
    m_dropbox.reset();
    m_emulator.reset();
}

std::string EmulatedClouds::baseUrl() const { return m_server ? m_server->baseUrl() : std::string(); }

platform::net::CloudSettings EmulatedClouds::settings() const {
    platform::net::CloudSettings settings;
    settings.pointAt(baseUrl());
    settings.dropboxAppKey = kDropboxAppKey;
    settings.liveClientId = kLiveClientId;
    settings.googleClientId = kGoogleClientId;
    settings.googleClientSecret = kGoogleClientSecret;
    return settings;
}

void EmulatedClouds::registerDropboxRedirectUri(const std::string& redirectUri) {
    if (m_dropbox) m_dropbox->registerRedirectUri(kDropboxAppKey, redirectUri);
}

}  // namespace velt::web
