#include "platform/clouds/live/LiveRecords.h"

#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/net/ListingGuards.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace platform::clouds::live {

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    static const nlohmann::json kNull;
    if (!object.is_object()) return kNull;
    auto it = object.find(name);
    return it == object.end() ? kNull : *it;
}

std::string liveType(const nlohmann::json& item) {
    const nlohmann::json& bundle = member(item, "bundle");
    if (bundle.is_object() && bundle.contains("album")) return "album";
    if (!member(item, "folder").is_null() || !bundle.is_null() || !member(item, "package").is_null()) return "folder";
    if (!member(item, "photo").is_null() || !member(item, "image").is_null()) return "photo";
    if (!member(item, "video").is_null()) return "video";
    if (!member(item, "audio").is_null()) return "audio";
    return "file";
}

// A JSON number that a file's size can be: a whole number from 0 to 2^63 - 1.
bool isItemSize(const nlohmann::json& size) {
    if (size.is_number_unsigned()) return size.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
    return size.is_number_integer() && size.get<std::int64_t>() >= 0;
}

bool isKnownGraphCode(const std::string& code) {
    return code == "nameAlreadyExists" || code == "itemNotFound" || code == "InvalidAuthenticationToken";
}

}  // namespace

std::string liveTimestamp(std::string_view rfc3339) {
    std::tm parts{};
    int consumed = 0;
    const std::string text(rfc3339);
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6)
        return {};
    std::size_t at = static_cast<std::size_t>(consumed);
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));) ++at;
    long offsetSeconds = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int hours = 0, minutes = 0;
        if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &hours, &minutes) != 2) return {};
        offsetSeconds = (hours * 3600L + minutes * 60L) * (text[at] == '+' ? 1 : -1);
    } else if (at >= text.size() || (text[at] != 'Z' && text[at] != 'z')) {
        return {};
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::time_t utcSeconds = timegm(&parts) - offsetSeconds;
    std::tm utc{};
    gmtime_r(&utcSeconds, &utc);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S+0000", &utc);
    return out;
}

nlohmann::json liveRecordFromDriveItem(const nlohmann::json& driveItem, std::string_view driveId) {
    nlohmann::json record = nlohmann::json::object();
    const auto text = [&](const char* name) {
        const nlohmann::json& value = member(driveItem, name);
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    const auto inDrive = [driveId](const std::string& id) {
        return driveId.empty() ? id : qualifiedLiveId(driveId, id);
    };
    const nlohmann::json& remote = member(driveItem, "remoteItem");
    const nlohmann::json& remoteId = member(remote, "id");
    const nlohmann::json& remoteDrive = member(member(remote, "parentReference"), "driveId");
    const bool isShared = remoteId.is_string() && remoteDrive.is_string();
    record["id"] = isShared ? qualifiedLiveId(remoteDrive.get<std::string>(), remoteId.get<std::string>())
                            : inDrive(text("id"));
    record["name"] = text("name");
    // The version the item is acted on by (If-Match); a shared item's own is its remote one.
    if (!isShared && !text("eTag").empty()) record["etag"] = text("eTag");
    record["type"] = liveType(isShared ? remote : driveItem);
    const nlohmann::json& size = isShared && !member(remote, "size").is_null() ? member(remote, "size")
                                                                               : member(driveItem, "size");
    record["size"] = isItemSize(size) ? size.get<std::int64_t>() : std::int64_t{0};
    record["updated_time"] = liveTimestamp(text("lastModifiedDateTime"));
    record["created_time"] = liveTimestamp(text("createdDateTime"));
    const nlohmann::json& parentId = member(member(driveItem, "parentReference"), "id");
    record["parent_id"] = parentId.is_string() ? nlohmann::json(inDrive(parentId.get<std::string>()))
                                               : nlohmann::json(nullptr);
    const nlohmann::json& count = member(member(isShared ? remote : driveItem, "folder"), "childCount");
    if (count.is_number_integer()) record["count"] = count;
    if (!text("webUrl").empty()) record["link"] = text("webUrl");
    if (!text("@microsoft.graph.downloadUrl").empty()) record["source"] = text("@microsoft.graph.downloadUrl");
    return record;
}

std::optional<std::string> brokenListingEntry(const nlohmann::json& driveItem) {
    if (!driveItem.is_object()) return "an entry that is not a record";
    const nlohmann::json& id = member(driveItem, "id");
    if (!id.is_string() || id.get<std::string>().empty()) return "an entry without an id";
    const nlohmann::json& name = member(driveItem, "name");
    if (!name.is_string()) return "an entry without a name";
    if (const auto unusable = net::unusableListedName(name.get<std::string>())) return unusable;
    for (const nlohmann::json* item : {&driveItem, &member(driveItem, "remoteItem")}) {
        const nlohmann::json& size = member(*item, "size");
        if (!size.is_null() && !isItemSize(size)) return "\"" + name.get<std::string>() + "\" with a size no file has";
    }
    return std::nullopt;
}

std::string liveErrorCode(std::string_view graphCode) {
    if (graphCode == "nameAlreadyExists") return "resource_already_exists";
    if (graphCode == "itemNotFound") return "resource_not_found";
    if (graphCode == "InvalidAuthenticationToken") return "request_token_expired";
    return "request_failed";
}

LiveError liveErrorFromGraphAnswer(int status, const std::string& body) {
    const nlohmann::json answer = foundation::parseJson(body);
    const nlohmann::json& error = member(answer, "error");
    std::string code;
    std::string message = "The request failed with status " + std::to_string(status) + ".";
    if (const nlohmann::json& text = member(error, "message"); text.is_string()) message = text.get<std::string>();
    for (const nlohmann::json* level = &error; level->is_object();) {
        const nlohmann::json& levelCode = member(*level, "code");
        if (levelCode.is_string() && (code.empty() || isKnownGraphCode(levelCode.get<std::string>())))
            code = levelCode.get<std::string>();
        const nlohmann::json& inner = member(*level, "innerError");
        level = inner.is_null() ? &member(*level, "innererror") : &inner;
    }
    return LiveError{foundation::Error{kLiveErrorDomain, status, message}, {{"code", liveErrorCode(code)}}};
}

LiveError liveErrorFromTransport(const foundation::Error& error) {
    return LiveError{error, {{"code", "request_failed"}}};
}

LiveError liveUnreadableAnswer(std::string message) {
    return LiveError{foundation::Error{kLiveErrorDomain, 0, std::move(message)}, {{"code", "request_failed"}}};
}

}  // namespace platform::clouds::live
