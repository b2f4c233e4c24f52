/*
 * Decides whether a request may go on, from its Host, Origin, session cookie and token header.
 * check runs its tests in a fixed order and returns the first failure as a verdict, which describe
 * turns into text. One secret serves as URL token, cookie value and header value, and
 * sessionCookie builds the cookie that hasSession later looks for.
 */
#include "web/RequestGuard.h"

#include "web/RandomToken.h"

namespace velt::web {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // Text of only spaces and tabs ends here; substr would throw if given npos as its start.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Goes through every Cookie header and returns the first match, or an empty string if there is
// none. For velt_session_8080, the header "a=1; velt_session_8080=xy" is cut at the semicolon, the
// second piece loses its leading space, and "xy" is returned.
std::string cookieValue(const HttpRequest& request, const std::string& name) {
    for (std::size_t i = 0, count = request.headerCount("Cookie"); i < count; ++i) {
        const std::string header = request.header("Cookie", i);
        std::size_t start = 0;
        while (start <= header.size()) {
            auto end = header.find(';', start);
            if (end == std::string::npos) end = header.size();
            const std::string pair = trimmed(header.substr(start, end - start));
            const auto equals = pair.find('=');
            // Only the first equals sign splits the pair, so a value may contain more of them.
            if (equals != std::string::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
            start = end + 1;
        }
    }
    return {};
}

}  // namespace

RequestGuard::RequestGuard(std::string token, int port)
    : m_token(std::move(token)), m_port(std::to_string(port)), m_cookieName(cookieName(port)) {}

bool RequestGuard::hostAllowed(const std::string& host) const {
    return host == "127.0.0.1:" + m_port || host == "localhost:" + m_port;
}

bool RequestGuard::originAllowed(const std::string& origin) const {
    return origin == "http://127.0.0.1:" + m_port || origin == "http://localhost:" + m_port;
}

RequestGuard::Verdict RequestGuard::check(const HttpRequest& request) const {
    // A second Host header is refused because only the first one's value is compared here.
    if (request.headerCount("Host") != 1 || !hostAllowed(request.header("Host"))) {
        return Verdict::ForeignHost;
    }
    if (request.hasHeader("Origin") && !originAllowed(request.header("Origin"))) return Verdict::ForeignOrigin;
    const bool reads = request.method == "GET" || request.method == "HEAD";
    // The sign-in service sends the browser back here from its own site, so that navigation carries no
    // SameSite cookie; the app checks the redirect's state value instead.
    if (reads && request.path.rfind("/oauth/", 0) == 0) return Verdict::Allowed;
    // Stands ahead of the session test, which a browser without the cookie would fail before it
    // could be given one.
    if (reads && request.path == "/" && offersToken(request)) return Verdict::Allowed;
    if (!hasSession(request)) return Verdict::NoSession;
    if (!reads && !hasTokenHeader(request)) return Verdict::NoToken;
    return Verdict::Allowed;
}

bool RequestGuard::offersToken(const HttpRequest& request) const {
    return request.hasParam("token") && RandomToken::equals(request.param("token"), m_token);
}

bool RequestGuard::hasSession(const HttpRequest& request) const {
    return RandomToken::equals(cookieValue(request, m_cookieName), m_token);
}

bool RequestGuard::hasTokenHeader(const HttpRequest& request) const {
    return request.headerCount(kTokenHeader) == 1 && RandomToken::equals(request.header(kTokenHeader), m_token);
}

std::string RequestGuard::sessionCookie() const {
    // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps it off requests that other
    // sites start. Without an expiry it lasts for the browser session.
    return m_cookieName + "=" + m_token + "; Path=/; HttpOnly; SameSite=Strict";
}

const char* RequestGuard::describe(Verdict verdict) {
    switch (verdict) {
        case Verdict::Allowed: return "allowed";
        case Verdict::ForeignHost: return "This server answers only to its own address.";
        case Verdict::ForeignOrigin: return "Requests from other sites are refused.";
        case Verdict::NoSession: return "Open the address that velt-files printed when it started.";
        case Verdict::NoToken: return "A change needs the page's token.";
    }
    return "refused";
}

}  // namespace velt::web
