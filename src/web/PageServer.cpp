/*
 * Starts and stops the page's server and ties it to the rest of the application. start() first
 * takes the steps that can report failure (the token, the page's files, the port), then sets the
 * process-wide hooks and lets requests in, so a failed start leaves no hook behind. A request
 * passes the gate, which asks m_guard, and then goes to m_routes. m_server doubles as the running
 * flag that start(), stop() and reportSignIn() test, which is why stop() clears it last.
 */
#include "web/PageServer.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/DocumentInteractionController.h"
#include "platform/media/ImagePickerController.h"
#include "platform/net/OAuth2Session.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "web/CameraUpload.h"
#include "web/FileRegistry.h"
#include "web/HttpServer.h"
#include "web/PictureRegistry.h"
#include "web/RandomToken.h"
#include "web/RequestGuard.h"
#include "web/ScreenPublisher.h"
#include "web/SignInReturns.h"
#include "web/SnapshotChannel.h"

namespace velt::web {

namespace fs = std::filesystem;
using platform::foundation::AppHome;
using platform::foundation::Error;
using platform::foundation::RunLoop;

namespace {

// Requests wait for the main loop, some for a sign-in to finish; the event stream has a thread of its own.
constexpr std::size_t kServerWorkers = 8;

// Looks at the folder itself, not its subfolders. A folder that cannot be opened gives an empty
// set, which start() reports as an error for the web folder but accepts for the images.
std::set<std::string> regularFilesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) names.insert(it->path().filename().string());
    }
    return names;
}

}  // namespace

PageServer::PageServer(PageServerOptions options) : m_options(std::move(options)) {
    if (m_options.webFolder.empty()) m_options.webFolder = platform::ui::Bundle::resourcesFolder() / "web";
    if (m_options.imagesFolder.empty()) m_options.imagesFolder = platform::ui::Bundle::imagesFolder();
    if (!m_options.openUrlHook) {
        m_options.openUrlHook = [](const std::string& url) { return platform::ui::Application::shared().handleOpenURL(url); };
    }
    if (!m_options.windowSource) m_options.windowSource = [] { return platform::ui::Application::shared().keyWindow(); };
}

// The gate, the request handler and the sign-in observer hold a bare `this`, so the threads must
// be joined and the observer removed before the members go away.
PageServer::~PageServer() { stop(); }

// Of use only once start() has succeeded: before that the token is empty and the port is 0.
std::string PageServer::startUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/?token=" + m_token; }

platform::foundation::Status PageServer::start() {
    if (m_server) return Error{"PageServer", 1, "the page server is already running"};
    auto token = RandomToken::generate();
    if (!token) return token.error();
    m_token = token.value();
    m_webFiles = regularFilesIn(m_options.webFolder);
    if (!m_webFiles.count("index.html")) {
        return Error{"PageServer", 2, "the page's files are missing from " + m_options.webFolder.string()};
    }
    m_imageFiles = regularFilesIn(m_options.imagesFolder);

    const AppHome& home = AppHome::current();
    m_channel = std::make_shared<SnapshotChannel>();
    m_files = std::make_unique<FileRegistry>(home.root());
    auto picturePrefix = RandomToken::generate(6);
    if (!picturePrefix) return picturePrefix.error();
    m_pictures = std::make_unique<PictureRegistry>(picturePrefix.value());
    m_camera = std::make_unique<CameraUpload>(home.tmp() / "camera", m_options.uploadLimit);
    m_publisher = std::make_shared<ScreenPublisher>(*m_channel, *m_files, *m_pictures, home.outbox(), home.tmp() / "open-in",
                                                    m_options.windowSource);

    HttpServerLimits limits;
    limits.headDeadline = m_options.headDeadline;
    // The body may run 4096 bytes past the upload limit (by default 20971520 + 4096 = 20975616),
    // so a picture slightly too large still reaches takePicture, which answers with its own error.
    limits.bodyBytes = m_options.uploadLimit + 4096;
    limits.workers = kServerWorkers;
    // A new table for each start, since installRoutes() would otherwise add the same routes to
    // those of an earlier run.
    m_routes = HttpRoutes();
    m_server = std::make_unique<HttpServer>(
        limits,
        [this](const HttpRequest& request, HttpResponse& response) {
            const auto verdict = m_guard->check(request);
            if (verdict == RequestGuard::Verdict::Allowed) return false;
            response.status = 403;
            response.setContent(std::string(RequestGuard::describe(verdict)) + "\n", "text/plain; charset=utf-8");
            return true;
        },
        [this](HttpRequest& request, HttpResponse& response) { m_routes.dispatch(request, response); },
        std::vector<std::pair<std::string, std::string>>{{"X-Content-Type-Options", "nosniff"},
                                                         {"Referrer-Policy", "no-referrer"},
                                                         {"X-Frame-Options", "SAMEORIGIN"},
                                                         {"Cache-Control", "no-store"}});
    const auto bound = m_server->bind(m_options.port);
    if (!bound) {
        m_server.reset();
        return Error{"PageServer", 3, "cannot listen on 127.0.0.1 port " + std::to_string(m_options.port)};
    }
    m_port = *bound;
    // The guard needs the port actually bound, which is unknown before bind() when the option is
    // 0. The gate reads m_guard through `this`, so it must be set before m_server->start().
    m_guard = std::make_unique<RequestGuard>(m_token, m_port);
    installRoutes();

    // The hooks hold the publisher weakly, so that none of them keeps it alive past the registries
    // it was built on.
    std::weak_ptr<ScreenPublisher> publisher = m_publisher;
    RunLoop::main().setTurnObserver([publisher] {
        if (auto p = publisher.lock()) p->publishIfRead();
    });
    platform::media::DocumentInteractionController::setOpenInHandler(
        [publisher](const fs::path& file, platform::media::DocumentInteractionController::Answer answer) {
            if (auto p = publisher.lock()) {
                p->openInOffers().offer(file, std::move(answer));
            } else {
                // With the publisher gone nobody can resolve an offer, so the caller is answered
                // here instead of being left waiting.
                answer(platform::media::OpenInOutcome::Dismissed, {});
            }
        });
    m_signIns = std::make_shared<SignInReturns>();
    platform::net::OAuth2Session::setRedirectObserver(
        [this](const std::string& state, const platform::foundation::Status& outcome) { reportSignIn(state, outcome); });
    m_previousCameraFolder = platform::media::ImagePickerController::cameraSourceFolder();
    std::error_code ec;
    fs::create_directories(m_camera->folder(), ec);
    platform::media::ImagePickerController::setCameraSourceFolder(m_camera->folder());
    m_publisher->publish();

    // Comes last because requests are served on other threads from here on: the routes, the guard,
    // the publisher and m_signIns must all be in place by then.
    m_server->start();
    return {};
}

void PageServer::stop() {
    if (!m_server) return;
    // Closed first, because stopping the server joins its threads and an event stream still
    // waiting on the channel could hold that up.
    m_channel->close();
    m_server->stop();
    RunLoop::main().setTurnObserver({});
    platform::media::DocumentInteractionController::setOpenInHandler({});
    platform::net::OAuth2Session::setRedirectObserver({});
    platform::media::ImagePickerController::setCameraSourceFolder(m_previousCameraFolder);
    m_server.reset();
}

void PageServer::reportSignIn(const std::string& state, const platform::foundation::Status& outcome) {
    if (!m_server) return;
    // Recorded before the event goes out, so that a page reacting to the event finds the outcome
    // already there. The event itself carries the state alone.
    m_signIns->report(state, outcome);
    m_channel->publishEvent("signInEnded", nlohmann::json{{"state", state}}.dump());
}

void PageServer::installRoutes() {
    installPageRoutes();
    installFileRoutes();
    installActionRoutes();
}

}  // namespace velt::web
