#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// An absolute http(s) URL split into its parts; `path` and `query` stay percent-encoded.
struct Url {
    std::string scheme;   // lower case
    std::string host;     // lower case
    int port = 0;         // explicit or the scheme's default
    std::string path;     // "/" when absent
    std::string query;    // without "?"
    std::string fragment; // without "#"

    static std::optional<Url> parse(std::string_view text);
    // "scheme://host[:port]" (the port only when not the default)
    std::string origin() const;
    // path plus "?query" when there is one
    std::string target() const;
};

// Percent-encodes every byte outside the unreserved set [A-Za-z0-9-._~]; with `keepSlash`, "/" too
// stays as it is (for paths).
std::string percentEncode(std::string_view text, bool keepSlash = false);
// Decodes %XX escapes; with `plusIsSpace` (form bodies and queries), "+" becomes a space. A broken
// escape is kept as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace = false);

// "a=1&b=x%20y" from the items in their order.
std::string buildQuery(const QueryItems& items);
// Decoded name/value pairs of a query or form body; a later repeat of a name replaces the earlier.
std::map<std::string, std::string> parseQuery(std::string_view query);

}  // namespace platform::net
