#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "web/HttpMessage.h"

namespace velt::web {

// The server's routes: a method and a pattern the whole decoded path must match. The first route that
// matches answers, with the pattern's groups in the request's matches; HEAD takes the GET routes; a
// request no route matches is answered 404. Filled before the server starts, then only read; it owns
// its handlers.
class HttpRoutes {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    void dispatch(HttpRequest& request, HttpResponse& response) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> m_routes;
};

}  // namespace velt::web
