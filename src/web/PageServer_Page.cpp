#include <cstring>
#include <optional>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "web/MainLoopCall.h"
#include "web/PageServer.h"
#include "web/RequestGuard.h"
#include "web/SignInReturns.h"
#include "web/SnapshotChannel.h"

namespace velt::web {

namespace {

constexpr const char* kTokenPlaceholder = "__VELT_PAGE_TOKEN__";
constexpr std::chrono::seconds kKeepAliveEvery{5};

std::string typeOfPageFile(const std::string& name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

// A return may take this long to exchange its code for tokens before the page stops waiting for it.
constexpr std::chrono::seconds kSignInWait{30};

std::string escapeHtml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string landingPage(const std::string& message) {
    return "<!doctype html><meta charset=utf-8><title>Velt Files</title>"
           "<body style=\"font:16px sans-serif;margin:3em\"><p>" +
           message + "</p></body>";
}

}  // namespace

void PageServer::installPageRoutes() {
    m_routes.get("/", [this](const HttpRequest& request, HttpResponse& response) { serveIndex(request, response); });
    m_routes.get("/", isScriptOrStyleName, [this](const HttpRequest& request, HttpResponse& response) {
        const std::string name = request.matches[1];
        auto body = m_webFiles.count(name) ? platform::foundation::AtomicFile::read(m_options.webFolder / name)
                                            : platform::foundation::Result<std::string>(platform::foundation::Error{});
        if (!body) {
            response.status = 404;
            return;
        }
        response.setContent(body.value(), typeOfPageFile(name));
    });
    // Only pictures that ship in the images folder, looked up by exact name.
    m_routes.get("/images/", isOneName, [this](const HttpRequest& request, HttpResponse& response) {
        const std::string name = request.matches[1];
        auto body = m_imageFiles.count(name) ? platform::foundation::AtomicFile::read(m_options.imagesFolder / name)
                                              : platform::foundation::Result<std::string>(platform::foundation::Error{});
        if (!body) {
            response.status = 404;
            return;
        }
        response.setHeader("Cache-Control", "max-age=3600");
        response.setContent(body.value(), name.ends_with(".png") ? "image/png" : "image/jpeg");
    });
    // The browser asks for an icon on its first load; the page has none of its own, and says so
    // without an error.
    m_routes.get("/favicon.ico", [](const HttpRequest&, HttpResponse& response) { response.status = 204; });
    m_routes.get("/events", [this](const HttpRequest&, HttpResponse& response) { serveEvents(response); });
    m_routes.get("/oauth/", isPlainName, [this](const HttpRequest& request, HttpResponse& response) {
        finishSignIn(request, response);
    });
}

void PageServer::serveIndex(const HttpRequest& request, HttpResponse& response) {
    if (request.hasParam("token")) {
        // The token leaves the address bar at once; from here on the cookie stands for it.
        response.setHeader("Set-Cookie", m_guard->sessionCookie());
        response.setRedirect("/", 303);
        return;
    }
    auto page = platform::foundation::AtomicFile::read(m_options.webFolder / "index.html");
    if (!page) {
        response.status = 500;
        response.setContent("The page is missing.\n", "text/plain");
        return;
    }
    std::string html = page.value();
    if (auto at = html.find(kTokenPlaceholder); at != std::string::npos) html.replace(at, std::strlen(kTokenPlaceholder), m_token);
    response.setHeader("Content-Security-Policy",
                        "default-src 'self'; img-src 'self' data: blob:; media-src 'self'; frame-src 'self'; "
                        "object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    response.setContent(html, "text/html; charset=utf-8");
}

void PageServer::serveEvents(HttpResponse& response) {
    auto channel = m_channel;
    response.setHeader("Content-Type", "text/event-stream");
    response.lasting = true;
    response.stream = [channel, wait = m_options.mainLoopTimeout](const BodyWriter& write) {
        // Joined before the snapshot is asked for: whatever changes after that, a loop turn publishes.
        struct Reader {
            explicit Reader(SnapshotChannel& c) : channel(c), mark(c.join()) {}
            ~Reader() { channel.leave(); }
            SnapshotChannel& channel;
            const std::uint64_t mark;
        } reader(*channel);
        // Unread, the screen was not published after every turn: the stream opens with the screen as it
        // is now (or, should the loop not get to it in time, as last published, and the next turn's).
        // The task itself does nothing: the turn that runs it publishes, as the stream has a reader now.
        platform::foundation::RunLoop::main().post([] {}, "page reader joined: the turn publishes the screen");
        channel->waitForSnapshotAfter(reader.mark, wait);
        std::uint64_t after = 0;
        std::vector<PageEvent> events = channel->connect(after);
        for (;;) {
            if (channel->isClosed()) return true;
            std::string text;
            // The id is the event's sequence: an action's answer names the snapshot that shows its effect.
            for (const auto& event : events) {
                text += "event: " + event.name + "\ndata: " + event.data + "\nid: " + std::to_string(event.sequence) + "\n\n";
            }
            // A comment line keeps the connection alive and finds out early when the page has gone.
            if (text.empty()) text = ": still here\n\n";
            if (!write(text)) return false;
            events = channel->waitAfter(after, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveEvery));
        }
    };
}

// The page says what became of the return: only a return that the sign-in in progress took, and whose
// tokens were then stored, says "Signed in".
void PageServer::finishSignIn(const HttpRequest& request, HttpResponse& response) {
    const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + request.target;
    const auto ticket = m_signIns->expect(request.param("state"));
    auto hook = m_options.openUrlHook;
    auto taken = callOnMainLoop<bool>([hook, url] { return hook(url); }, m_options.mainLoopTimeout);
    std::optional<platform::foundation::Status> outcome;
    if (taken && *taken) {
        outcome = m_signIns->waitFor(ticket, kSignInWait);
    } else {
        m_signIns->forget(ticket);
    }
    const auto answer = [&response](int status, const std::string& message) {
        response.status = status;
        response.setContent(landingPage(message), "text/html; charset=utf-8");
    };
    if (!taken) {
        answer(503, "Velt Files is busy or stopping. Close this tab and start the sign-in again from Velt Files.");
    } else if (!*taken) {
        answer(400, "This sign-in is not in progress. Close this tab and start again from Velt Files.");
    } else if (!outcome) {
        answer(202, "Velt Files is still finishing this sign-in and shows the result. You can close this tab.");
    } else if (!*outcome) {
        answer(400, "The sign-in did not complete: " + escapeHtml(outcome->error().message) +
                        " Close this tab and start again from Velt Files.");
    } else {
        answer(200, "Signed in. You can close this tab.");
    }
}

}  // namespace velt::web
