/*
 * Holds the parts of a request and an answer that need more than plain fields: finding headers and
 * parameters, splitting the target and building the header list. splitTarget has to run after
 * target is set, since path and params are empty before. Headers stay in a list in their order,
 * and every search compares names through sameHeaderName.
 */
#include "web/HttpMessage.h"

#include "platform/net/Url.h"

#include <algorithm>
#include <cctype>

namespace velt::web {

bool sameHeaderName(std::string_view a, std::string_view b) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::size_t HttpRequest::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& field) { return sameHeaderName(field.first, name); }));
}

std::string HttpRequest::header(std::string_view name, std::size_t index) const {
    for (const auto& [fieldName, value] : headers) {
        // The index counts down on matching names alone, so index 1 gives the second header of
        // that name. An empty result can mean a missing header or an empty value; headerCount
        // tells them apart.
        if (sameHeaderName(fieldName, name) && index-- == 0) return value;
    }
    return {};
}

std::string HttpRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

void HttpRequest::splitTarget() {
    const auto question = target.find('?');
    // Without a '?' the length is npos and substr takes the whole target. The path is decoded with
    // '+' left as it is, unlike the query.
    path = platform::net::percentDecode(std::string_view(target).substr(0, question), false);
    params.clear();
    if (question == std::string::npos) return;
    const std::string_view query = std::string_view(target).substr(question + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        // Skips the gaps in a query such as "a=1&&b=2" or one that ends in '&'.
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            // Splitting comes before decoding, so an escaped separator stays part of the value:
            // "q=a%26b+c" gives q the value "a&b c". A name without '=' is kept with an empty
            // value, and a repeated name keeps all its values.
            params.emplace(platform::net::percentDecode(pair.substr(0, equals), true),
                           equals == std::string_view::npos ? std::string() : platform::net::percentDecode(pair.substr(equals + 1), true));
        }
        start = end + 1;
    }
}

void HttpResponse::setHeader(const std::string& name, const std::string& value) {
    removeHeader(name);
    headers.emplace_back(name, value);
}

void HttpResponse::removeHeader(std::string_view name) {
    std::erase_if(headers, [&](const auto& field) { return sameHeaderName(field.first, name); });
}

void HttpResponse::setContent(std::string content, const std::string& type) {
    body = std::move(content);
    setHeader("Content-Type", type);
}

void HttpResponse::setRedirect(const std::string& location, int redirectStatus) {
    status = redirectStatus;
    setHeader("Location", location);
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 202: return "Accepted";
        case 303: return "See Other";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

}  // namespace velt::web
