#pragma once

#include <string>

#include "web/HttpMessage.h"

namespace velt::web {

// The page's door checks. Only this process's own origin may talk to the server: the Host header must
// name it (a rebound DNS name cannot), an Origin header must be ours, reading needs the session cookie,
// and writing needs the token header besides, which a page of another site can never add.
class RequestGuard {
public:
    static constexpr const char* kTokenHeader = "X-Velt-Token";
    // A browser sends a host's cookies to every port of it: each running program names its session by
    // its own port, so that opening a second one in the same browser leaves the first one's session be.
    static std::string cookieName(int port) { return "velt_session_" + std::to_string(port); }

    RequestGuard(std::string token, int port);

    enum class Verdict { Allowed, ForeignHost, ForeignOrigin, NoSession, NoToken };
    // What the request may do before any handler sees it.
    Verdict check(const HttpRequest& request) const;

    // "/?token=..." with the right token: the one request that may come without the cookie.
    bool offersToken(const HttpRequest& request) const;
    bool hasSession(const HttpRequest& request) const;
    bool hasTokenHeader(const HttpRequest& request) const;
    // The Set-Cookie value that gives the browser its session.
    std::string sessionCookie() const;

    static const char* describe(Verdict verdict);

private:
    bool hostAllowed(const std::string& host) const;
    bool originAllowed(const std::string& origin) const;

    std::string m_token;
    std::string m_port;
    std::string m_cookieName;
};

}  // namespace velt::web
