/*
 * Reads Drive's error bodies to make Errors and to tell throttling from other refusals. Both
 * readers of the body go through errorObject, and a body without an error object leads to a
 * general message or an empty reason.
 */
#include "platform/clouds/gdrive/GDriveErrors.h"

#include "platform/foundation/Json.h"

namespace platform::clouds::gdrive {

namespace {

// The pointer leads into `body`, so the caller must keep that value in a variable for as long as
// it uses the result.
const nlohmann::json* errorObject(const nlohmann::json& body) {
    if (!body.is_object()) return nullptr;
    auto it = body.find("error");
    return it != body.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

foundation::Error errorFromResponse(const net::HttpResponse& response) {
    const auto body = foundation::parseJson(response.body);
    if (const auto* error = errorObject(body)) {
        // An empty message counts as none, so the Error falls back to the text with the status.
        if (auto message = error->find("message"); message != error->end() && message->is_string() && !message->get<std::string>().empty())
            return {kGDriveErrorDomain, response.status, message->get<std::string>()};
    }
    return {kGDriveErrorDomain, response.status,
            "Google Drive answered with HTTP status " + std::to_string(response.status) + "."};
}

std::string errorReason(const net::HttpResponse& response) {
    const auto body = foundation::parseJson(response.body);
    const auto* error = errorObject(body);
    if (!error) return {};
    auto errors = error->find("errors");
    if (errors == error->end() || !errors->is_array() || errors->empty() || !(*errors)[0].is_object()) return {};
    return (*errors)[0].value("reason", std::string());
}

bool isRateLimitAnswer(const net::HttpResponse& response) {
    // A 429 gives false here: callers have to test for it themselves.
    if (response.status != 403) return false;
    const std::string reason = errorReason(response);
    return reason == "rateLimitExceeded" || reason == "userRateLimitExceeded";
}

}  // namespace platform::clouds::gdrive
