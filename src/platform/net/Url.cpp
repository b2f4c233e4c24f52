/*
 * Splits http and https URLs into parts and converts text to and from percent-encoding.
 * Url::parse() cuts the text from the outside in and refuses what it cannot accept by returning
 * nullopt; origin() and target() put the parts together again. buildQuery() and parseQuery() sit
 * on top of percentEncode() and percentDecode(). The functions share no changing state.
 */
#include "platform/net/Url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform::net {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned parameter matters: tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

int defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;
    Url url;
    url.scheme = lower(text.substr(0, schemeEnd));
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    std::string_view rest = text.substr(schemeEnd + 3);

    // Cut off first, since a fragment may itself contain "/", "?", ":" or "@", which would mislead
    // the searches below.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const auto authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view pathAndQuery = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;  // credentials in URLs are refused

    url.port = defaultPort(url.scheme);
    // front() is reached only after a colon was found, so the authority is not empty there.
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.front() != '[') {
        const std::string_view portText = authority.substr(colon + 1);
        int port = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The port must be digits to its end and from 1 to 65535; "host:", "host:0" and "host:80x"
        // are all refused.
        if (ec != std::errc() || end != portText.data() + portText.size() || port <= 0 || port > 65535) {
            return std::nullopt;
        }
        url.port = port;
        authority = authority.substr(0, colon);
    }
    // Checked after the port is cut off, so that ":80" is refused too.
    if (authority.empty()) return std::nullopt;
    url.host = lower(authority);

    if (const auto question = pathAndQuery.find('?'); question != std::string_view::npos) {
        url.query = std::string(pathAndQuery.substr(question + 1));
        pathAndQuery = pathAndQuery.substr(0, question);
    }
    url.path = pathAndQuery.empty() ? "/" : std::string(pathAndQuery);
    return url;
}

std::string Url::origin() const {
    std::string out = scheme + "://" + host;
    if (port != defaultPort(scheme)) out += ":" + std::to_string(port);
    return out;
}

// Leaves out the fragment, which HTTP does not send to the server. A bare "?" is lost, since
// parse() stores it as an empty query.
std::string Url::target() const { return query.empty() ? path : path + "?" + query; }

std::string percentEncode(std::string_view text, bool keepSlash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127; the UTF-8 bytes C3 A9
    // become "%C3%A9".
    for (unsigned char c : text) {
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Needs two more characters: "%41" decodes to "A", while "%4" or a "%" at the end is
        // copied unchanged.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                // Skips the plus rule below, so an escaped "%2B" stays a plus sign even with
                // `plusIsSpace`.
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

std::string buildQuery(const QueryItems& items) {
    std::string out;
    for (const auto& [name, value] : items) {
        if (!out.empty()) out += '&';
        // Slashes, "&" and "=" inside names and values are escaped, so they cannot be taken for
        // separators: ("q", "a/b") and ("n", "") give "q=a%2Fb&n=".
        out += percentEncode(name) + "=" + percentEncode(value);
    }
    return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty pairs, as in "a=1&&b=2", are skipped.
        if (pair.empty()) continue;
        // Only the first "=" separates, so "t=x=y" gives "x=y"; a name without "=" gets an empty
        // value.
        const auto eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        // Decoded only after splitting, so that an escaped "%26" or "%3D" stays part of its name
        // or value.
        out[percentDecode(name, true)] = percentDecode(value, true);
    }
    return out;
}

}  // namespace platform::net
