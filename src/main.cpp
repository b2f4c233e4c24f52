#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/ShellClasses.h"
#include "app/state/AppDelegate.h"
#include "app/state/CloudAccess.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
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

// SIGINT and SIGTERM are blocked on every thread and taken by one waiting thread, so that the quit
// reaches the main loop as an ordinary post instead of running inside a signal handler.
std::jthread quitOnSignal(std::shared_ptr<RunLoop> loop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return std::jthread([signals, loop] {
        int received = 0;
        sigwait(&signals, &received);
        loop->post([loop] { loop->quit(); });
    });
}

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--home DIR] [--port N] [--idiom ipad|iphone|iphone5] [--screen WIDTHxHEIGHT]\n"
                 "          [--orientation portrait|landscape] [--clouds emulated] [--no-browser]\n"
                 "  --port N           port of the page on 127.0.0.1 (0: any free port; the default is any\n"
                 "                     free port, or the \"pagePort\" setting, 47615, once Dropbox keys are set)\n"
                 "  --clouds emulated  Dropbox, SkyDrive and Google Drive emulated on this computer, with demo\n"
                 "                     files, instead of the real services\n"
                 "  --no-browser       print the page's address without opening a browser\n",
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

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path home = AppHome::defaultRoot();
    DeviceProfile profile = DeviceProfile::iPad();
    std::optional<int> port;
    bool openBrowser = true;
    bool emulateClouds = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-browser") {
            openBrowser = false;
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

    auto appHome = std::make_shared<AppHome>(home);
    if (auto status = appHome->prepare(); !status) {
        std::fprintf(stderr, "velt-files: %s\n", status.error().message.c_str());
        return 1;
    }
    AppHome::setCurrent(appHome);

    auto mainLoop = std::make_shared<RunLoop>(std::make_shared<RealClock>());
    RunLoop::setMain(mainLoop);
    // Made before any other thread, so that every thread inherits the blocked signals and a quit
    // always arrives through the waiter rather than ending the process where it stands.
    auto signalWaiter = quitOnSignal(mainLoop);
    // The waiter only ever leaves its wait for a signal, so a failed start leaves it behind instead
    // of joining it.
    const auto fail = [&signalWaiter](const std::string& message) {
        std::fprintf(stderr, "velt-files: %s\n", message.c_str());
        signalWaiter.detach();
        return 1;
    };

    // The emulated clouds are served before anything reads the settings and stopped only after the
    // application is gone, so no client ever talks to a stopped server.
    std::unique_ptr<velt::web::EmulatedClouds> emulatedClouds;
    if (emulateClouds) {
        emulatedClouds = std::make_unique<velt::web::EmulatedClouds>(*appHome);
        if (auto started = emulatedClouds->start(); !started) return fail(started.error().message);
        platform::net::CloudSettings::setCurrent(
            std::make_shared<platform::net::CloudSettings>(emulatedClouds->settings()));
        std::fprintf(stderr, "Velt Files: clouds emulated at %s, accounts kept in %s\n",
                     emulatedClouds->baseUrl().c_str(), emulatedClouds->root().c_str());
    } else {
        auto settings = platform::net::CloudSettings::loadDefault();
        if (!settings) return fail(settings.error().message);
        platform::net::CloudSettings::setCurrent(std::make_shared<platform::net::CloudSettings>(settings.value()));
    }

    platform::ui::Device::setProfile(profile);
    registerShellClasses();
    std::fprintf(stderr, "Velt Files: application home %s\n", home.c_str());
    velt::web::PageServerOptions pageOptions;
    // Emulated clouds accept any return address; real Dropbox keys need the registered, fixed one.
    pageOptions.port = port.value_or(emulateClouds ? 0 : platform::net::CloudSettings::current().pagePortToUse());
    pageOptions.openUrlHook = CloudAccess::handleSignInReturn;
    velt::web::PageServer page(pageOptions);
    if (auto started = page.start(); !started) return fail(started.error().message);
    CloudAccess::connectSignInToPage("http://127.0.0.1:" + std::to_string(page.port()));
    std::printf("%s\n", page.startUrl().c_str());
    std::fflush(stdout);
    if (openBrowser) {
        if (auto opened = velt::web::BrowserLauncher::open(page.startUrl()); !opened) {
            std::fprintf(stderr, "velt-files: %s\n", opened.error().message.c_str());
        }
    }
    const int result = platform::ui::Application::main(AppDelegate::kClassName);
    page.stop();
    // The screens, their timers and requests go while the loop they were made on still exists.
    platform::ui::Application::reset();
    if (emulatedClouds) emulatedClouds->stop();
    std::fprintf(stderr, "Velt Files: stopped\n");
    signalWaiter.detach();
    return result;
}
