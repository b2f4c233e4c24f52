#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/HttpMessage.h"

namespace velt::web {

// The server's routes: a method and a path, either one path alone or a fixed start followed by a
// non-empty end of the kind the route names. The first route that matches the whole decoded path
// answers, with the path in the request's matches[0] and a route's end in matches[1]; HEAD takes the
// GET routes; a request no route matches is answered 404. Filled before the server starts, then only
// read; it owns its handlers.
class HttpRoutes {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Whether a path's non-empty end, after a route's start, is one the route takes.
    using End = bool (*)(std::string_view end);

    void get(std::string path, Handler handler);
    void get(std::string start, End end, Handler handler);
    void post(std::string path, Handler handler);
    void post(std::string start, End end, Handler handler);
    void dispatch(HttpRequest& request, HttpResponse& response) const;

private:
    struct Route {
        std::string method;
        std::string start;
        End end;  // none: the path is the start alone
        Handler handler;
    };
    std::vector<Route> m_routes;
};

// The kinds of path ends the page's routes take.
// Letters and digits only: an id.
bool isLettersAndDigits(std::string_view end);
bool isDigits(std::string_view end);
// Letters, digits, '_' and '-': a name without a dot.
bool isPlainName(std::string_view end);
// Letters, digits, '_', '-' and '.', ending in ".js" or ".css" after at least one more character.
bool isScriptOrStyleName(std::string_view end);
// Anything but a slash: one name, no folder.
bool isOneName(std::string_view end);

}  // namespace velt::web
