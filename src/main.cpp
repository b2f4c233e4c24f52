#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/ShellClasses.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/AppHomeLock.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogFile.h"
#include "platform/foundation/ProgramObjects.h"
#include "platform/foundation/StopSignals.h"
#include "platform/net/CertificateAuthorities.h"
#include "platform/net/CloudSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "web/BrowserLauncher.h"
#include "web/EmulatedClouds.h"
#include "web/PageServer.h"

namespace {

using namespace platform::foundation;
using platform::ui::DeviceOrientation;
using platform::ui::DeviceProfile;

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--home DIR] [--port N] [--idiom ipad|iphone|iphone5] [--screen WIDTHxHEIGHT]\n"
                 "          [--orientation portrait|landscape] [--clouds emulated] [--no-browser] [--verbose]\n"
                 "  --port N           port of the page on 127.0.0.1 (0: any free port; the default is any\n"
                 "                     free port, or the \"pagePort\" setting, 47615, once Dropbox keys are set)\n"
                 "  --clouds emulated  Dropbox, SkyDrive and Google Drive emulated on this computer, with demo\n"
                 "                     files, instead of the real services\n"
                 "  --no-browser       print the page's address without opening a browser\n"
                 "  --verbose          the program's log on the terminal too (it is always in\n"
                 "                     Library/Logs/velt-files.log of the application home)\n",
                 self);
    return 2;
}

std::optional<platform::ui::Size> parseScreen(const std::string& text) {
    double width = 0;
    double height = 0;
    char separator = 0;
    if (std::sscanf(text.c_str(), "%lf%c%lf", &width, &separator, &height) != 3 || separator != 'x' || width <= 0 ||
        height <= 0) {
        return std::nullopt;
    }
    return platform::ui::Size{width, height};
}

std::optional<int> parsePort(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 65535) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<DeviceOrientation> parseOrientation(const std::string& text) {
    if (text == "portrait") return DeviceOrientation::Portrait;
    if (text == "landscape") return DeviceOrientation::LandscapeLeft;
    return std::nullopt;
}

// The address is printed once, above; a browser that cannot be opened is said once, without it.
void openInBrowser(const std::string& address) {
    velt::web::BrowserLauncher::open(address, [](const std::string& reason) {
        std::fprintf(stderr, "velt-files: no browser was found (%s); open the address above in your browser.\n", reason.c_str());
    });
}

// A second start on a home in use leaves the home alone and shows the running program instead.
int showRunningProgram(const AppHomeLock& lock, const std::filesystem::path& home, bool openBrowser) {
    std::optional<std::string> address;
    // The running program records its address once its page is up, a moment after it took the lock.
    for (int tries = 0; tries < 50 && !(address = lock.recordedPageAddress()); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("Velt Files is already running for %s\n", home.c_str());
    if (!address) {
        std::printf("Its page is not ready yet; start again in a moment to get its address.\n");
        return 0;
    }
    std::printf("%s\n", address->c_str());
    std::fflush(stdout);
    if (openBrowser) openInBrowser(*address);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any other thread exists, so that a stop at any moment is taken by the waiter.
    StopSignals stopSignals;
    std::filesystem::path home = AppHome::defaultRoot();
    DeviceProfile profile = DeviceProfile::iPad();
    std::optional<int> port;
    bool openBrowser = true;
    bool emulateClouds = false;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-browser") {
            openBrowser = false;
            continue;
        }
        if (flag == "--verbose") {
            verbose = true;
            continue;
        }
        if (i + 1 >= argc) return usage(argv[0]);
        const std::string value = argv[++i];
        if (flag == "--home") {
            home = value;
        } else if (flag == "--idiom") {
            auto named = DeviceProfile::named(value);
            if (!named) return usage(argv[0]);
            named->orientation = profile.orientation;
            profile = *named;
        } else if (flag == "--port") {
            auto parsed = parsePort(value);
            if (!parsed) return usage(argv[0]);
            port = *parsed;
        } else if (flag == "--clouds") {
            if (value != "emulated") return usage(argv[0]);
            emulateClouds = true;
        } else if (flag == "--screen") {
            auto size = parseScreen(value);
            if (!size) return usage(argv[0]);
            profile.screenSize = *size;
        } else if (flag == "--orientation") {
            auto orientation = parseOrientation(value);
            if (!orientation) return usage(argv[0]);
            profile.orientation = *orientation;
        } else {
            return usage(argv[0]);
        }
    }

    // The iPhone screens allow only the upright orientations, so a landscape start would draw them
    // sideways with nothing laid out for it.
    if (profile.idiom != platform::ui::UserInterfaceIdiom::Pad && profile.orientation != DeviceOrientation::Portrait) {
        std::fprintf(stderr, "velt-files: the iPhone is used upright only; --orientation landscape is for --idiom ipad\n");
        return 2;
    }

    auto lock = AppHomeLock::take(home);
    if (!lock) {
        std::fprintf(stderr, "velt-files: %s\n", lock.error().message.c_str());
        return 1;
    }
    if (!lock.value().isHeld()) return showRunningProgram(lock.value(), home, openBrowser);

    auto appHome = std::make_shared<AppHome>(home);
    if (auto status = appHome->prepare(); !status) {
        std::fprintf(stderr, "velt-files: %s\n", status.error().message.c_str());
        return 1;
    }
    // The terminal shows the page's address and faults; the program's running notes go to the log file.
    auto logFile = LogFile::open(appHome->library() / "Logs" / "velt-files.log");
    if (!logFile) std::fprintf(stderr, "velt-files: %s\n", logFile.error().message.c_str());
    routeLog(logFile ? std::move(logFile.value()) : nullptr, verbose);
    appHome->sweepTemporaryFolder();
    appHome->sweepUnfinishedFiles();
    ProgramObjects program(appHome, std::make_shared<RealClock>());
    stopSignals.quitOnStop(program.sharedLoop());
    const auto fail = [](const std::string& message) {
        std::fprintf(stderr, "velt-files: %s\n", message.c_str());
        return 1;
    };

    // The emulated clouds are served before anything reads the settings and stopped only after the
    // clients are gone, so no client ever talks to a stopped server.
    std::shared_ptr<velt::web::EmulatedClouds> emulatedClouds;
    if (emulateClouds) {
        emulatedClouds = std::make_shared<velt::web::EmulatedClouds>(*appHome);
        program.addLayer("emulated clouds", [emulatedClouds] { emulatedClouds->stop(); });
        if (auto started = emulatedClouds->start(); !started) return fail(started.error().message);
        platform::net::CloudSettings::setCurrent(
            std::make_shared<platform::net::CloudSettings>(emulatedClouds->settings()));
        log("Velt Files: clouds emulated at " + emulatedClouds->baseUrl() + ", accounts kept in " +
            emulatedClouds->root().string());
    } else {
        auto settings = platform::net::CloudSettings::loadDefault();
        if (!settings) return fail(settings.error().message);
        // The local files still work without them, so the program starts, but says at once why no
        // cloud will answer rather than leaving it to a certificate error at the first sign-in.
        const auto certificates =
            platform::net::checkCertificateAuthorities(platform::net::systemCertificateAuthorityPlaces());
        if (!certificates) {
            std::fprintf(stderr, "velt-files: %s\n", certificates.error().message.c_str());
            log("Velt Files: " + certificates.error().message);
        }
        platform::net::CloudSettings::setCurrent(std::make_shared<platform::net::CloudSettings>(settings.value()));
    }
    program.addLayer("cloud clients", CloudAccess::releaseClients);
    program.addLayer("application", [] { platform::ui::Application::reset(); });

    platform::ui::Device::setProfile(profile);
    registerShellClasses();
    log("Velt Files: application home " + home.string());
    velt::web::PageServerOptions pageOptions;
    // The emulated Dropbox is given this run's return address below; real Dropbox keys need the
    // registered, fixed one.
    pageOptions.port = port.value_or(emulateClouds ? 0 : platform::net::CloudSettings::current().pagePortToUse());
    pageOptions.openUrlHook = CloudAccess::handleSignInReturn;
    auto page = std::make_shared<velt::web::PageServer>(pageOptions);
    program.addLayer("page server", [page] { page->stop(); });
    if (auto started = page->start(); !started) return fail(started.error().message);
    CloudAccess::connectSignInToPage("http://127.0.0.1:" + std::to_string(page->port()));
    if (emulatedClouds) emulatedClouds->registerDropboxRedirectUri(CloudAccess::redirectUri("dropbox"));
    if (auto recorded = lock.value().recordPageAddress(page->startUrl()); !recorded) {
        return fail(recorded.error().message);
    }
    std::printf("%s\n", page->startUrl().c_str());
    std::fflush(stdout);
    if (openBrowser) openInBrowser(page->startUrl());
    const int result = platform::ui::Application::main(AppDelegate::kClassName);
    program.shutDown();
    std::fprintf(stderr, "Velt Files: stopped\n");
    return result;
}
