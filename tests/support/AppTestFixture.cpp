/*
 * Runs the app in a test against emulated Dropbox, Graph and Drive services held in the same
 * process. The constructor mounts the services, gives them the test clock and points the cloud
 * clients at them through one transport. A test then links accounts, either by laying tokens in
 * the keychain or by walking through a sign-in page, launches the app and drives its window. Pages
 * the app would open in a browser are collected in a list, from which the sign-in helper takes the
 * newest.
 */
#include "support/AppTestFixture.h"
#include "support/OtherProgram.h"

#include <chrono>
#include <fstream>

#include "cloud-emulator/SignInPageText.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GoogleSignIn.h"
#include "platform/foundation/WholeFile.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveConnectEnvironment.h"
#include "platform/foundation/Keychain.h"
#include "platform/net/CloudSettings.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"
#include "platform/ui/Application.h"

namespace velt::testing {

namespace fs = std::filesystem;
using platform::foundation::Keychain;

// The emulator is built under the environment's root, and the services and the transport are built
// from the emulator, so the members have to be declared in that order.
AppTestFixture::AppTestFixture(platform::ui::DeviceProfile profile)
    : emulator(std::make_shared<cloud_emulator::CloudEmulator>(env.root() / "emulator")),
      dropbox(std::make_shared<cloud_emulator::DropboxService>(emulator->serviceRoot("dropbox"))),
      graph(std::make_shared<cloud_emulator::GraphService>(emulator->serviceRoot("graph"))),
      drive(std::make_shared<cloud_emulator::DriveService>(emulator->serviceRoot("gdrive"))),
      transport(std::make_shared<cloud_emulator::InProcessTransport>(emulator, kBase)) {
    // The services tell time by the test's clock, the same one that dates the tokens below, so
    // moving it forward ages both sides alike.
    const auto now = [this] { return env.clock().now(); };
    dropbox->setClock(now);
    graph->setClock(now);
    drive->setNow(now);
    emulator->mount("/dropbox", dropbox);
    emulator->mount("/graph", graph);
    emulator->mount("/gdrive", drive);
    platform::ui::Application::reset();
    platform::ui::Device::setProfile(profile);
    installClients();
}

AppTestFixture::~AppTestFixture() {
    // The fixture lets go of its driver and window before the shutdown, so it holds no screen
    // while the layers are taken down.
    m_ui.reset();
    m_uiWindow.reset();
    env.program().shutDown();
}

// Clears the app and the clients within the same environment; unlike a restart, it does not
// install the clients again.
void AppTestFixture::resetApplicationAndClients() {
    platform::ui::Application::reset();
    CloudAccess::releaseClients();
}

// Stands for quitting and starting again. The emulator and its services are members that are not
// rebuilt, so the accounts keep their files; the clients have to be installed anew.
void AppTestFixture::restartProgram() {
    m_ui.reset();
    m_uiWindow.reset();
    env.restart();
    platform::ui::Application::reset();
    installClients();
}

void AppTestFixture::installClients() {
    // Screens, timers and clients go after the loop has dropped its calls and before the centre,
    // defaults and home, as at the program's end.
    env.program().addLayer("clients", CloudAccess::releaseClients);
    env.program().addLayer("application", [] { platform::ui::Application::reset(); });
    auto settings = std::make_shared<platform::net::CloudSettings>();
    settings->pointAt(std::string(kBase));
    settings->dropboxAppKey = kDropboxAppKey;
    settings->liveClientId = kLiveClientId;
    settings->googleClientId = kGoogleClientId;
    settings->googleClientSecret = kGoogleClientSecret;
    platform::net::CloudSettings::setCurrent(settings);

    CloudAccess::setTransport(transport);
    // Set before the three redirect addresses below are asked for.
    CloudAccess::setRedirectOrigin(kRedirectOrigin);
    // Takes the browser's place: the address is noted and reported as opened. It refers to this
    // fixture, so the hooks that hold it depend on the fixture being alive.
    const auto opened = [this](const std::string& url) {
        m_openedPages.push_back(url);
        return true;
    };

    platform::clouds::dropbox::DBSession::setOpenURLHook(opened);
    platform::clouds::dropbox::DBSessionConfig config;
    config.transport = transport;
    config.redirectUri = CloudAccess::redirectUri("dropbox");
    // Takes chance out of the wait between retries, so the timing is the same in each run.
    config.retry.random = [] { return 0.0; };
    platform::clouds::dropbox::DBSession::setSharedSession(
        platform::clouds::dropbox::DBSession::create(kDropboxAppKey, "dropbox", config));

    auto live = std::make_shared<platform::clouds::live::LiveConnectEnvironment>();
    live->endpoints = platform::clouds::live::LiveEndpoints::fromSettings(*settings, CloudAccess::redirectUri("live"));
    live->transport = transport;
    live->openUrl = opened;
    live->retryPolicy.random = [] { return 0.0; };
    platform::clouds::live::LiveConnectEnvironment::setCurrent(live);

    platform::clouds::gdrive::GoogleSignIn::setRedirectUri(CloudAccess::redirectUri("gdrive"));
    platform::clouds::gdrive::GoogleSignIn::setOpenUrlHook([opened](const std::string& url) { opened(url); });
}

void AppTestFixture::useDevice(platform::ui::DeviceProfile profile) { platform::ui::Device::setProfile(profile); }

// Leaves the keychain as an earlier sign-in would. The access token runs out four hours from now
// by the test clock, so a test can pass that moment without waiting.
void AppTestFixture::linkDropbox() {
    const auto [access, refresh] = dropbox->issueTokens(kDropboxAppKey);
    const platform::net::TokenSet tokens{access, refresh, env.clock().now() + std::chrono::hours(4),
                                         platform::net::OAuth2Session::randomVerifier(24)};
    ASSERT_TRUE(Keychain::shared().setItem(platform::clouds::dropbox::kDropboxKeychainItem, tokens.serialize()).ok());
}

void AppTestFixture::linkSkyDrive() {
    const auto issued = graph->issueTokens();
    ASSERT_TRUE(issued.ok());
    const platform::net::TokenSet tokens{issued.value().accessToken, issued.value().refreshToken,
                                         env.clock().now() + std::chrono::hours(1),
                                         platform::net::OAuth2Session::randomVerifier(24)};
    ASSERT_TRUE(Keychain::shared().setItem(platform::clouds::live::LiveConnectClient::kKeychainItem, tokens.serialize()).ok());
    // This account needs the login flag in the defaults beside its tokens; linking Dropbox sets no
    // such flag.
    ASSERT_TRUE(env.defaults().setBool(true, user_default_keys::kLogin).ok());
}

// Goes a step further than the tokens: it builds the client, hands it to the app delegate and lets
// the loop finish what that started.
void AppTestFixture::linkSkyDriveClient() {
    linkSkyDrive();
    auto client = platform::clouds::live::LiveConnectClient::initWithClientIdScopesDelegateUserState(
        kLiveClientId, {"wl.signin", "wl.basic", "wl.skydrive_update"}, nullptr, "");
    ASSERT_TRUE(client.ok()) << client.error().message;
    AppDelegate::shared().setLiveClient(client.value());
    env.runUntilIdle();
}

// Goes through the real sign-in instead of laying down tokens: start, read the page, follow its
// link, hand the redirect back. The callback writes to locals of this function, and the loop is
// run until idle before they are read.
void AppTestFixture::linkGoogleDrive() {
    using platform::clouds::gdrive::GoogleSignIn;
    bool finished = false;
    auto signIn = GoogleSignIn::create(
        platform::clouds::gdrive::kGoogleDriveScope, kGoogleClientId, kGoogleClientSecret,
        CloudAccess::kGoogleDriveKeychainItem,
        [&](std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization>, std::optional<platform::foundation::Error> e) {
            finished = true;
            EXPECT_FALSE(e) << e->message;
        },
        CloudAccess::gdriveEndpoints(), transport);
    // Counted first so that a page from an earlier sign-in is not taken for this one's: with two
    // pages noted before, there must be three after the start.
    const std::size_t before = m_openedPages.size();
    signIn->start();
    ASSERT_GT(m_openedPages.size(), before) << "the sign-in opened no page";
    const std::string redirect = followSignInPage();
    ASSERT_TRUE(GoogleSignIn::handleRedirectForPendingSignIn(redirect));
    env.runUntilIdle();
    ASSERT_TRUE(finished);
}

void AppTestFixture::pointDriveAtLoopback() {
    const std::string base = "http://127.0.0.1:9";
    transport = std::make_shared<cloud_emulator::InProcessTransport>(emulator, base);
    // Works on a copy of the current settings, so all but the three Google addresses stay as they
    // were.
    auto settings = std::make_shared<platform::net::CloudSettings>(platform::net::CloudSettings::current());
    settings->driveApiBase = base + "/gdrive";
    settings->googleAuthorizeUrl = base + "/gdrive/o/oauth2/v2/auth";
    settings->googleTokenUrl = base + "/gdrive/oauth2/token";
    platform::net::CloudSettings::setCurrent(settings);
    // Changes the transport CloudAccess uses. The Dropbox configuration and the Live environment
    // were given theirs when the clients were installed and are not touched here.
    CloudAccess::setTransport(transport);
}

// Plays the person on the newest sign-in page: finds the link named by the choice and returns the
// address the browser would end at. Each failure is noted without stopping the test and gives an
// empty string, so callers check what they do with it.
std::string AppTestFixture::followSignInPage(const std::string& choice) {
    if (m_openedPages.empty()) {
        ADD_FAILURE() << "no sign-in page was opened";
        return {};
    }
    const auto page = platform::net::Url::parse(m_openedPages.back());
    if (!page) {
        ADD_FAILURE() << "not an address: " << m_openedPages.back();
        return {};
    }
    // Asks the emulator directly, without the transport, as a browser's request is not one of the
    // app's own.
    cloud_emulator::EmulatorRequest request;
    request.method = "GET";
    request.path = page->path;
    request.query = platform::net::parseQuery(page->query);
    request.baseUrl = kBase;
    const std::string html = emulator->handle(request).body;
    const auto found = cloud_emulator::linkOnSignInPage(html, choice);
    if (!found) {
        ADD_FAILURE() << "no \"" << choice << "\" link on the page: " << html;
        return {};
    }
    // A link that does not start with the emulator's address already is the redirect and is
    // returned as it stands. The slash in the comparison below keeps out a longer address that
    // merely begins with the same text.
    const std::string& link = *found;
    // A link back to the emulator answers its page there (a Dropbox page makes its code only then),
    // and the service sends the browser on.
    if (link.rfind(std::string(kBase) + "/", 0) != 0) return link;
    const auto target = platform::net::Url::parse(link);
    cloud_emulator::EmulatorRequest answer;
    answer.method = "GET";
    answer.path = target->path;
    answer.query = platform::net::parseQuery(target->query);
    answer.baseUrl = kBase;
    const auto reply = emulator->handle(answer);
    // The redirect is not followed; its target is the result, for the caller to hand to the app.
    const auto location = reply.headers.find("Location");
    if (location != reply.headers.end()) return location->second;
    ADD_FAILURE() << "the \"" << choice << "\" answer sent the browser nowhere: " << reply.body;
    return {};
}

void AppTestFixture::launch() {
    AppDelegate::registerClass();
    auto& app = platform::ui::Application::shared();
    // A delegate set earlier is kept, so a test can put in its own before launching.
    if (!app.delegate()) app.setDelegate(std::make_shared<AppDelegate>());
    ASSERT_TRUE(app.launch());
    env.runUntilIdle();
}

// Keeps one driver per window and makes a new one when another window is presented. A reference
// from an earlier call is gone once that happens, so tests should ask again after the window
// changes.
platform::ui::testing::UiDriver& AppTestFixture::ui() {
    auto window = platform::ui::Application::shared().presentationWindow();
    if (!m_ui || window != m_uiWindow) {
        m_uiWindow = window;
        m_ui = std::make_unique<platform::ui::testing::UiDriver>(window);
    }
    return *m_ui;
}

namespace {
// Maps an account path to the service's folder: "/Photos/a.jpg" becomes files/Photos/a.jpg. The
// leading slash has to go, because joining an absolute path would discard everything before it.
fs::path dropboxAccountFile(cloud_emulator::CloudEmulator& emulator, const std::string& path) {
    return emulator.serviceRoot("dropbox") / "files" / fs::path(path).relative_path();
}
}  // namespace

void AppTestFixture::putDropboxFile(const std::string& path, const std::string& bytes) {
    const fs::path file = dropboxAccountFile(*emulator, path);
    fs::create_directories(file.parent_path());
    // Asked before the write, after which the file would exist in either case. A file saved over
    // keeps the time the write gave it.
    const bool laidIn = !fs::exists(file);
    writeFile(file, bytes);
    // Written now by the tests' clock, which the service times a file laid in by hand by.
    if (laidIn) fs::last_write_time(file, std::chrono::file_clock::from_sys(env.clock().now()));
}

void AppTestFixture::makeDropboxFolder(const std::string& path) {
    fs::create_directories(dropboxAccountFile(*emulator, path));
}

// Writes the bytes unchanged and replaces what was there. It makes no folders, so the parent has
// to exist.
void AppTestFixture::writeFile(const fs::path& file, const std::string& bytes) {
    const OtherProgram laidIn;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The keys are paths relative to the folder, such as "sub/a.txt". Empty subfolders do not show,
// and a missing folder gives an empty map, so a test can compare whole trees in one step.
std::map<std::string, std::string> AppTestFixture::filesUnder(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
    return files;
}

// A file that can't be read gives the same empty text as an empty file; a test that cares has to
// check that the file exists.
std::string AppTestFixture::readFile(const fs::path& file) {
    auto text = platform::foundation::readWholeFileText(file);
    return text.ok() ? std::move(text.value()) : std::string();
}

}  // namespace velt::testing
