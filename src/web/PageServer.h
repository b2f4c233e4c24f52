#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/Window.h"
#include "web/HttpMessage.h"
#include "web/HttpRoutes.h"

namespace velt::web {

class CameraUpload;
class FileRegistry;
class HttpServer;
class PictureRegistry;
class RequestGuard;
class ScreenPublisher;
class SignInReturns;
class SnapshotChannel;

struct PageServerOptions {
    int port = 0;  // 0: any free port
    // Where index.html, app.js and app.css are, and the images the page may show by name; empty: the
    // resources folder's web/ and images/.
    std::filesystem::path webFolder;
    std::filesystem::path imagesFolder;
    // The sign-in redirect arrives at /oauth/<service>; the full address goes here. Empty: the shared
    // application's handleOpenURL.
    std::function<bool(const std::string& url)> openUrlHook;
    // The screen drawn; empty: the shared application's key window.
    std::function<std::shared_ptr<platform::ui::Window>()> windowSource;
    std::size_t uploadLimit = 20 * 1024 * 1024;
    std::chrono::milliseconds mainLoopTimeout{10000};
    // How long a connection may take to send a whole request head before it is closed.
    std::chrono::milliseconds headDeadline{10000};
};

// The local server of the page: binds 127.0.0.1 only, serves the page and its images, streams the
// screen tree after each main-loop turn that changed it, and takes the person's actions, each of which
// runs on the main loop. Start and stop it on the main loop.
class PageServer {
public:
    explicit PageServer(PageServerOptions options = {});
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    platform::foundation::Status start();
    void stop();

    int port() const { return m_port; }
    // The address to open first: it carries the token, which the page exchanges for its cookie.
    std::string startUrl() const;
    const std::string& token() const { return m_token; }
    // How a sign-in return ended, from the main loop (the sign-in sessions report here while the server
    // runs): the landing page that handed it over tells the person, and the page drops its card.
    void reportSignIn(const std::string& state, const platform::foundation::Status& outcome);

    FileRegistry& files() { return *m_files; }
    PictureRegistry& pictures() { return *m_pictures; }
    ScreenPublisher& publisher() { return *m_publisher; }

private:
    void installRoutes();
    void installPageRoutes();
    void installFileRoutes();
    void installActionRoutes();
    void serveIndex(const HttpRequest& request, HttpResponse& response);
    void serveEvents(HttpResponse& response);
    void serveFile(const HttpRequest& request, HttpResponse& response);
    void servePicture(const HttpRequest& request, HttpResponse& response);
    void takePicture(const HttpRequest& request, HttpResponse& response);
    void finishSignIn(const HttpRequest& request, HttpResponse& response);
    // Runs `work` on the main loop and answers 200 {"ok":true} or 409 {"error": ...}.
    void answerFromMainLoop(HttpResponse& response, std::function<platform::foundation::Status(ScreenPublisher&)> work);
    // Adds to an action's answer {"shown": N}, the sequence of the snapshot that shows what it did.
    void nameSnapshotShown(HttpResponse& response);

    PageServerOptions m_options;
    std::string m_token;
    int m_port = 0;
    std::set<std::string> m_webFiles;
    std::set<std::string> m_imageFiles;
    HttpRoutes m_routes;
    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<RequestGuard> m_guard;
    std::shared_ptr<SnapshotChannel> m_channel;
    std::unique_ptr<FileRegistry> m_files;
    std::unique_ptr<PictureRegistry> m_pictures;
    std::unique_ptr<CameraUpload> m_camera;
    std::shared_ptr<ScreenPublisher> m_publisher;
    std::shared_ptr<SignInReturns> m_signIns;
    std::optional<std::filesystem::path> m_previousCameraFolder;
};

}  // namespace velt::web
