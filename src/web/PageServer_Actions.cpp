
#include "platform/ui/Action.h"
#include "platform/foundation/Json.h"
#include "web/MainLoopCall.h"
#include "web/PageServer.h"
#include "web/ScreenPublisher.h"

namespace velt::web {

using nlohmann::json;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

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
    });
    m_routes.post("/api/open-in", [this](const HttpRequest& request, HttpResponse& response) {
        const json body = platform::foundation::parseJson(request.body);
        if (!body.is_object() || !body.value("offer", json()).is_string()) {
            response.status = 400;
            return;
        }
        answerFromMainLoop(response, [offer = body["offer"].get<std::string>(), downloaded = body.value("downloaded", false)](ScreenPublisher& publisher) -> Status {
            return publisher.openInOffers().resolve(offer, downloaded) ? Status() : badRequest("that offer has closed");
        });
    });
}

void PageServer::answerFromMainLoop(HttpResponse& response, std::function<Status(ScreenPublisher&)> work) {
    std::weak_ptr<ScreenPublisher> publisher = m_publisher;
    auto status = callOnMainLoop<Status>(
        [publisher, work = std::move(work)]() -> Status {
            auto p = publisher.lock();
            return p ? work(*p) : Status(Error{"PageServer", 6, "the page server has stopped"});
        },
        m_options.mainLoopTimeout);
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
