
/*
 * Handles the page's actions and its answers to "open in" offers. A route checks the request body
 * on the worker thread, then answerFromMainLoop() runs the work on the main loop while the worker
 * waits, and turns the result into a status and a JSON body. A successful action makes a second
 * trip through nameSnapshotShown(), which replaces that body with one that also names a snapshot.
 */
#include "platform/ui/Action.h"
#include "platform/foundation/Json.h"
#include "web/MainLoopCall.h"
#include "web/PageServer.h"
#include "web/ScreenPublisher.h"
#include "web/SnapshotChannel.h"

namespace velt::web {

using nlohmann::json;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

// Code 400 is what answerFromMainLoop() passes on as HTTP 400; other codes, such as 5 for no
// screen, become 409.
Error badRequest(const std::string& why) { return Error{"PageServer", 400, why}; }

}  // namespace

void PageServer::installActionRoutes() {
    m_routes.post("/api/action", [this](const HttpRequest& request, HttpResponse& response) {
        auto action = platform::ui::Action::fromJson(platform::foundation::parseJson(request.body));
        if (!action) {
            response.status = 400;
            response.setContent(json{{"error", action.error().message}}.dump(), "application/json");
            return;
        }
        answerFromMainLoop(response, [action = action.value()](ScreenPublisher& publisher) -> Status {
            auto window = publisher.window();
            if (!window) return Error{"PageServer", 5, "no screen is showing"};
            return platform::ui::applyAction(*window, action);
        });
        // Only after success, because nameSnapshotShown() writes an "ok" body and would cover up
        // an error.
        if (response.status == 200) nameSnapshotShown(response);
    });
    m_routes.post("/api/open-in", [this](const HttpRequest& request, HttpResponse& response) {
        const json body = platform::foundation::parseJson(request.body);
        // The object test must come first, as value() throws on any other JSON type. A missing
        // "offer" reads as null and is refused like a number would be.
        if (!body.is_object() || !body.value("offer", json()).is_string()) {
            response.status = 400;
            return;
        }
        answerFromMainLoop(response, [offer = body["offer"].get<std::string>(), downloaded = body.value("downloaded", false)](ScreenPublisher& publisher) -> Status {
            return publisher.openInOffers().resolve(offer, downloaded) ? Status() : badRequest("that offer has closed");
        });
    });
}

// Asked for after the action ran, so it runs after the tasks the action posted for that same moment
// and publishes what they did too: the snapshot named shows all the action did at once. The page's
// screen is busy until it has drawn that snapshot.
void PageServer::nameSnapshotShown(HttpResponse& response) {
    std::weak_ptr<ScreenPublisher> publisher = m_publisher;
    auto shown = callOnMainLoop<std::uint64_t>(
        [publisher, channel = m_channel]() -> std::uint64_t {
            if (auto p = publisher.lock()) p->publish();
            return channel->latestSnapshotSequence();
        },
        m_options.mainLoopTimeout);
    // If the loop did not answer in time, the plain {"ok":true} stays: the action itself was done.
    if (shown) response.setContent(json{{"ok", true}, {"shown", *shown}}.dump(), "application/json");
}

void PageServer::answerFromMainLoop(HttpResponse& response, std::function<Status(ScreenPublisher&)> work) {
    std::weak_ptr<ScreenPublisher> publisher = m_publisher;
    auto status = callOnMainLoop<Status>(
        [publisher, work = std::move(work)]() -> Status {
            auto p = publisher.lock();
            return p ? work(*p) : Status(Error{"PageServer", 6, "the page server has stopped"});
        },
        m_options.mainLoopTimeout);
    // No status at all means the wait ran out or the work was dropped. After a timeout the work
    // may still run, so a 503 does not prove that the action was not done.
    if (!status) {
        response.status = 503;
        response.setContent(json{{"error", "the application is busy or stopping"}}.dump(), "application/json");
    } else if (!*status) {
        response.status = status->error().code == 400 ? 400 : 409;
        response.setContent(json{{"error", status->error().message}}.dump(), "application/json");
    } else {
        response.setContent(R"({"ok":true})", "application/json");
    }
}

}  // namespace velt::web
