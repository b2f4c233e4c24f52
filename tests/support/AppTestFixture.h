#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud-emulator/CloudEmulator.h"
#include "cloud-emulator/DriveService.h"
#include "cloud-emulator/DropboxService.h"
#include "cloud-emulator/GraphService.h"
#include "cloud-emulator/InProcessTransport.h"
#include "platform/ui/Device.h"
#include "platform/ui/testing/UiDriver.h"
#include "support/TestEnvironment.h"

namespace velt::testing {

// The world of one application test: a fresh home, the virtual clock and its main loop, a fresh
// application, the device profile (iPad unless the test picks another), the three cloud services
// emulated in this process and every client pointed at them with test keys. Nothing is linked until
// a test links it.
class AppTestFixture : public ::testing::Test {
public:
    // Drops the application, its screens and every cloud client, session and setting a test installed.
    static void resetApplicationAndClients();

protected:
    static constexpr const char* kBase = "http://emulator.invalid";
    static constexpr const char* kRedirectOrigin = "http://127.0.0.1:8765";
    static constexpr const char* kDropboxAppKey = "testappkey01234";
    static constexpr const char* kLiveClientId = "0123456789ABCDEF";
    static constexpr const char* kGoogleClientId = "test-client.apps";
    static constexpr const char* kGoogleClientSecret = "test-client-secret";

    explicit AppTestFixture(platform::ui::DeviceProfile profile = platform::ui::DeviceProfile::iPad());
    ~AppTestFixture() override;

    // Switches the device before anything is shown (call at the start of a test).
    void useDevice(platform::ui::DeviceProfile profile);

    // Tokens put where each client looks for them, as a finished sign-in leaves them (each sign-in its own).
    void linkDropbox();
    // The keychain tokens and the user default "Login" = YES.
    void linkSkyDrive();
    // linkSkyDrive(), and the application's Live client made on those tokens, as a start finds them.
    void linkSkyDriveClient();
    // The whole consent flow against the emulator, which leaves the keychain item written.
    void linkGoogleDrive();
    // Drive sends its bearer token only over HTTPS or to a loopback address, so a test that makes
    // Drive calls reaches the emulator under a loopback base (still in this process, no socket).
    void pointDriveAtLoopback();

    // The program stopped as by Ctrl-C and started again on the same home (the emulated accounts
    // stay as they are); launch() starts the application again.
    void restartProgram();

    // Launches the application with the delegate class "AppDelegate" (its window becomes the key
    // window) and runs the loop until idle.
    void launch();

    // Drives the key window (made when none exists yet).
    platform::ui::testing::UiDriver& ui();
    // What the browser does on the newest opened sign-in page when the person taps "Allow" (or
    // "Deny"): the redirect address the service sends it to.
    std::string followSignInPage(const std::string& choice = "allow");
    // Pages the clients opened in "the browser", in order.
    const std::vector<std::string>& openedPages() const { return m_openedPages; }

    // Files as the emulated accounts hold them.
    void putDropboxFile(const std::string& path, const std::string& bytes);
    void makeDropboxFolder(const std::string& path);
    // The emulated services time what they hold by the tests' clock, to the second, and what was saved
    // within the second a listing was answered in counts as saved after it (a folder holding it is kept
    // by a delete or a replace): what a test lays out for a person to list is laid out a second before.
    void letASecondPass() { env.advanceBy(1); }
    std::filesystem::path documents() { return env.home().documents(); }
    static void writeFile(const std::filesystem::path& file, const std::string& bytes);
    static std::string readFile(const std::filesystem::path& file);
    // Every file under `folder` (hidden and temporary ones included) by its relative path, with its bytes.
    static std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder);

    TestEnvironment env;
    std::shared_ptr<cloud_emulator::CloudEmulator> emulator;
    std::shared_ptr<cloud_emulator::DropboxService> dropbox;
    std::shared_ptr<cloud_emulator::GraphService> graph;
    std::shared_ptr<cloud_emulator::DriveService> drive;
    std::shared_ptr<cloud_emulator::InProcessTransport> transport;

private:
    void installClients();

    std::vector<std::string> m_openedPages;
    std::unique_ptr<platform::ui::testing::UiDriver> m_ui;
    std::shared_ptr<platform::ui::Window> m_uiWindow;
};

}  // namespace velt::testing
