#pragma once

#include <string>

namespace httplib {
struct Request;
}

namespace velt::web {

// The page's door checks. Only this process's own origin may talk to the server: the Host header must
// name it (a rebound DNS name cannot), an Origin header must be ours, reading needs the session cookie,
// and writing needs the token header besides, which a page of another site can never add.
class RequestGuard {
public:
    static constexpr const char* kCookieName = "velt_session";
    static constexpr const char* kTokenHeader = "X-Velt-Token";

    RequestGuard(std::string token, int port);

    enum class Verdict { Allowed, ForeignHost, ForeignOrigin, NoSession, NoToken };
    // What the request may do before any handler sees it.
    Verdict check(const httplib::Request& request) const;

    // "/?token=..." with the right token: the one request that may come without the cookie.
    bool offersToken(const httplib::Request& request) const;
    bool hasSession(const httplib::Request& request) const;
    bool hasTokenHeader(const httplib::Request& request) const;
    // The Set-Cookie value that gives the browser its session.
    std::string sessionCookie() const;

    static const char* describe(Verdict verdict);

private:
    bool hostAllowed(const std::string& host) const;
    bool originAllowed(const std::string& origin) const;

    std::string m_token;
    std::string m_port;
};

}  // namespace velt::web
