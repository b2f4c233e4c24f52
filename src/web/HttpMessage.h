#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velt::web {

// One request of the page server as its handlers see it: read whole, body included, before any handler
// runs. The path is percent-decoded; the query's parameters are decoded, '+' read as a space.
struct HttpRequest {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;
    std::multimap<std::string, std::string> params;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent, names as sent
    std::string body;
    std::vector<std::string> matches;  // the route pattern's groups; [0] is the whole path

    // Header names compare without regard to case.
    std::size_t headerCount(std::string_view name) const;
    std::string header(std::string_view name, std::size_t index = 0) const;
    bool hasHeader(std::string_view name) const { return headerCount(name) > 0; }
    bool hasParam(const std::string& name) const { return params.count(name) > 0; }
    std::string param(const std::string& name) const;

    // Fills path and params from target.
    void splitTarget();
};

// A writer the server hands a streamed body: false once the peer has gone or stopped reading.
using BodyWriter = std::function<bool(std::string_view bytes)>;

// The answer a handler builds. A body either sits in `body` or comes from `stream`, which the server calls
// once with a writer and which returns when the body is complete (false: it broke off).
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::function<bool(const BodyWriter&)> stream;
    std::optional<std::uint64_t> streamLength;  // none: sent chunked
    // A stream that lasts as long as the page stays open gets a thread of its own, not a worker.
    bool lasting = false;

    // Replaces any header of that name.
    void setHeader(const std::string& name, const std::string& value);
    void removeHeader(std::string_view name);
    void setContent(std::string content, const std::string& type);
    void setRedirect(const std::string& location, int redirectStatus);
};

bool sameHeaderName(std::string_view a, std::string_view b);
const char* reasonPhrase(int status);

}  // namespace velt::web
