#include "web/HttpRoutes.h"

namespace velt::web {

void HttpRoutes::get(const std::string& pattern, Handler handler) { m_routes.push_back({"GET", std::regex(pattern), std::move(handler)}); }

void HttpRoutes::post(const std::string& pattern, Handler handler) { m_routes.push_back({"POST", std::regex(pattern), std::move(handler)}); }

void HttpRoutes::dispatch(HttpRequest& request, HttpResponse& response) const {
    const std::string method = request.method == "HEAD" ? std::string("GET") : request.method;
    for (const auto& route : m_routes) {
        std::smatch found;
        if (route.method != method || !std::regex_match(request.path, found, route.pattern)) continue;
        request.matches.assign(found.begin(), found.end());
        route.handler(request, response);
        return;
    }
    response.status = 404;
}

}  // namespace velt::web
