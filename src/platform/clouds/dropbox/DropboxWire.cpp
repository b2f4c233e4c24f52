#include "platform/clouds/dropbox/DropboxWire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace platform::clouds::dropbox::wire {

using nlohmann::json;

std::string normalizePath(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        const std::size_t end = std::min(path.find('/', i), path.size());
        if (end > i) out += "/" + std::string(path.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string headerSafe(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

json parse(std::string_view text) { return json::parse(text.begin(), text.end(), nullptr, false); }

std::string text(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<foundation::WallTime> parseTimestamp(const std::string& text) {
    std::tm tm{};
    int fractionStart = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &fractionStart) != 6)
        return std::nullopt;
    std::size_t rest = static_cast<std::size_t>(fractionStart);
    if (rest < text.size() && text[rest] == '.') {
        ++rest;
        while (rest < text.size() && std::isdigit(static_cast<unsigned char>(text[rest]))) ++rest;
    }
    if (rest >= text.size() || text[rest] != 'Z') return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

DBMetadata metadataFrom(const json& record) {
    DBMetadata m;
    if (!record.is_object()) return m;
    const std::string tag = text(record, ".tag");
    m.setIsDirectory(tag.empty() ? !record.contains("rev") : tag == "folder");
    std::string path = record.contains("path_display") && record["path_display"].is_string()
                           ? record["path_display"].get<std::string>()
                           : std::string();
    // path_display may carry the right case only in its last component; the name always does.
    const std::string name = text(record, "name");
    if (!name.empty() && path.size() >= name.size()) path = path.substr(0, path.size() - name.size()) + name;
    m.setPath(path);
    m.setPathLower(text(record, "path_lower"));
    m.setId(text(record, "id"));
    m.setRev(text(record, "rev"));
    m.setContentHash(text(record, "content_hash"));
    if (record.contains("size") && record["size"].is_number_unsigned())
        m.setTotalBytes(static_cast<std::int64_t>(record["size"].get<std::uint64_t>()));
    if (const auto modified = parseTimestamp(text(record, "server_modified"))) m.setLastModifiedDate(*modified);
    return m;
}

std::vector<std::string> errorTags(const json& error) {
    std::vector<std::string> tags;
    const json* current = &error;
    while (current->is_object() && current->contains(".tag") && (*current)[".tag"].is_string()) {
        const std::string tag = (*current)[".tag"].get<std::string>();
        tags.push_back(tag);
        // The nested union sits under the member's own name, or under "reason" for upload failures.
        if (current->contains(tag) && (*current)[tag].is_object()) current = &(*current)[tag];
        else if (current->contains("reason") && (*current)["reason"].is_object()) current = &(*current)["reason"];
        else break;
    }
    return tags;
}

DBError errorFromResponse(const net::HttpResponse& response, const std::string& path) {
    DBError e;
    e.domain = kDBErrorDomain;
    e.code = response.status;
    e.userInfo["path"] = path;
    const json body = parse(response.body);
    if (body.is_object() && body.contains("error_summary") && body["error_summary"].is_string()) {
        e.message = body["error_summary"].get<std::string>();
        std::string chain;
        for (const auto& tag : errorTags(body.value("error", json()))) chain += (chain.empty() ? "" : "/") + tag;
        if (!chain.empty()) e.userInfo["error"] = chain;
    } else if (body.is_object() && body.contains("error") && body["error"].is_string()) {
        e.message = text(body, "error_description").empty() ? body["error"].get<std::string>()
                                                             : text(body, "error_description");
        e.userInfo["error"] = body["error"].get<std::string>();
    } else if (!response.body.empty() && response.body.size() < 1000) {
        e.message = response.body;
    } else {
        e.message = "The Dropbox server answered with status " + std::to_string(response.status);
    }
    return e;
}

DBError errorFromTransport(const foundation::Error& error, const std::string& path) {
    DBError e;
    static_cast<foundation::Error&>(e) = error;
    e.userInfo["path"] = path;
    return e;
}

foundation::Status checkContentHash(const net::HttpResponse& response, const net::ContentDigest& received) {
    const auto header = response.headers.find("Dropbox-API-Result");
    const json record = header == response.headers.end() ? json() : parse(header->second);
    const std::string expected = record.is_object() ? text(record, "content_hash") : std::string();
    if (expected.empty() || received.matches(expected)) return foundation::Status::success();
    return foundation::Error{net::kHttpTransportErrorDomain, net::kChecksumMismatch,
                             "The downloaded file is damaged: its content is not the one stored on Dropbox"};
}

DBError uploadCorrupted(const std::string& path) {
    DBError e;
    e.domain = net::kHttpTransportErrorDomain;
    e.code = net::kChecksumMismatch;
    e.message = "The file arrived damaged on Dropbox: its stored content is not the one sent";
    e.userInfo["path"] = path;
    return e;
}

DBError malformedAnswer(const std::string& path) {
    DBError e;
    e.domain = kDBErrorDomain;
    e.code = 0;
    e.message = "The Dropbox server sent an answer that could not be read";
    e.userInfo["path"] = path;
    return e;
}

bool isRetryableConflict(const net::HttpResponse& response) {
    if (response.status != 409) return false;
    const json body = parse(response.body);
    if (!body.is_object()) return false;
    const auto tags = errorTags(body.value("error", json()));
    return std::find(tags.begin(), tags.end(), "too_many_write_operations") != tags.end();
}

}  // namespace platform::clouds::dropbox::wire
