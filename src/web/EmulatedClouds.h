#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Error.h"
#include "platform/net/CloudSettings.h"

namespace cloud_emulator {
class CloudEmulator;
class DropboxService;
class EmulatorServer;
}  // namespace cloud_emulator

namespace velt::web {

// The three clouds emulated inside the program, for a machine with no cloud accounts: the emulator
// over a folder of the application home, served on a free loopback port for the program's life, and
// the settings that point every client at it. The accounts get a small demo tree the first time
// only; after that they are the person's, and nothing here writes to them again.
class EmulatedClouds {
public:
    static constexpr const char* kDemoFolderName = "Velt Demo";
    // Placeholders the emulator takes as any other keys; none of them is a secret.
    static constexpr const char* kDropboxAppKey = "emulated-dropbox-app-key";
    static constexpr const char* kLiveClientId = "emulated-live-client-id";
    static constexpr const char* kGoogleClientId = "emulated-google-client-id";
    static constexpr const char* kGoogleClientSecret = "emulated-google-client-secret";
    // The environment variable whose value, when set, is the token the emulator's fault switch takes;
    // otherwise the token is random and told to no one.
    static constexpr const char* kControlTokenVariable = "VELT_EMULATOR_CONTROL_TOKEN";

    // The accounts live in <home>/Library/Application Support/cloud-emulator.
    explicit EmulatedClouds(const platform::foundation::AppHome& home);
    ~EmulatedClouds();
    EmulatedClouds(const EmulatedClouds&) = delete;
    EmulatedClouds& operator=(const EmulatedClouds&) = delete;

    // Seeds the accounts when their folder does not exist yet, then serves them on 127.0.0.1.
    platform::foundation::Status start();
    // Ends the serving; names on stderr each destroying request it served without the version
    // condition the service offers.
    void stop();

    const std::filesystem::path& root() const { return m_root; }
    // "http://127.0.0.1:PORT" once started.
    std::string baseUrl() const;
    // Every service at this server, with the placeholder keys; nothing of the person's own settings.
    platform::net::CloudSettings settings() const;
    // Registers the program's own Dropbox return address for the placeholder app key, as its
    // developer registers it in the App Console: the sign-in page then sends the browser back to that
    // address only. Needs start().
    void registerDropboxRedirectUri(const std::string& redirectUri);

private:
    // In EmulatedClouds_Seed.cpp.
    platform::foundation::Status seedOnFirstStart() const;
    platform::foundation::Status seedInto(const std::filesystem::path& staging) const;
    static platform::foundation::Status writeDemoFiles(const std::filesystem::path& folder, const std::string& service);

    std::filesystem::path m_root;
    std::shared_ptr<cloud_emulator::CloudEmulator> m_emulator;
    std::shared_ptr<cloud_emulator::DropboxService> m_dropbox;
    std::unique_ptr<cloud_emulator::EmulatorServer> m_server;
};

}  // namespace velt::web
