#include "web/HttpMessage.h"

#include <algorithm>
#include <cctype>

namespace velt::web {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" -> "A"; a '+' becomes a space only where asked (a query, not a path).
std::string percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

}  // namespace

bool sameHeaderName(std::string_view a, std::string_view b) {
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
    path = percentDecoded(std::string_view(target).substr(0, question), false);
    params.clear();
    if (question == std::string::npos) return;
    const std::string_view query = std::string_view(target).substr(question + 1);
    std::size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            params.emplace(percentDecoded(pair.substr(0, equals), true),
                           equals == std::string_view::npos ? std::string() : percentDecoded(pair.substr(equals + 1), true));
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
