/*
 * Keeps the routes in the order they were added and hands a request to the first one that fits. A
 * route without an end function needs the exact path; one with it needs its start and an end that
 * the function accepts. The functions at the bottom are those checks, and they judge the
 * characters of the end alone.
 */
#include "web/HttpRoutes.h"

#include <algorithm>

namespace velt::web {

namespace {

bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

void HttpRoutes::get(std::string path, Handler handler) {
    m_routes.push_back({"GET", std::move(path), nullptr, std::move(handler)});
}

void HttpRoutes::get(std::string start, End end, Handler handler) {
    m_routes.push_back({"GET", std::move(start), end, std::move(handler)});
}

void HttpRoutes::post(std::string path, Handler handler) {
    m_routes.push_back({"POST", std::move(path), nullptr, std::move(handler)});
}

void HttpRoutes::post(std::string start, End end, Handler handler) {
    m_routes.push_back({"POST", std::move(start), end, std::move(handler)});
}

void HttpRoutes::dispatch(HttpRequest& request, HttpResponse& response) const {
    const std::string method = request.method == "HEAD" ? std::string("GET") : request.method;
    const std::string_view path = request.path;
    for (const auto& route : m_routes) {
        if (route.method != method) continue;
        if (!route.end) {
            if (path != route.start) continue;
            request.matches = {request.path};
        } else {
            // A path no longer than the start has no end and is skipped here. The check is needed
            // because most of the end functions accept an empty string.
            if (path.size() <= route.start.size() || !path.starts_with(route.start)) continue;
            const std::string_view end = path.substr(route.start.size());
            if (!route.end(end)) continue;
            request.matches = {request.path, std::string(end)};
        }
        route.handler(request, response);
        return;
    }
    // Also reached when the path is known but under another method.
    response.status = 404;
}

bool isLettersAndDigits(std::string_view end) { return std::all_of(end.begin(), end.end(), isLetterOrDigit); }

bool isDigits(std::string_view end) {
    return std::all_of(end.begin(), end.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isPlainName(std::string_view end) {
    return std::all_of(end.begin(), end.end(), [](char c) { return isLetterOrDigit(c) || c == '_' || c == '-'; });
}

bool isScriptOrStyleName(std::string_view end) {
    // The size checks refuse a bare ".js" or ".css", which has no name before the dot.
    const bool named = (end.size() > 3 && end.ends_with(".js")) || (end.size() > 4 && end.ends_with(".css"));
    return named && std::all_of(end.begin(), end.end(),
                                [](char c) { return isLetterOrDigit(c) || c == '_' || c == '-' || c == '.'; });
}

bool isOneName(std::string_view end) { return end.find('/') == std::string_view::npos; }

}  // namespace velt::web
