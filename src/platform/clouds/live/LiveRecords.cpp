/*
 * Translates Graph JSON into the Live shapes the rest of the program reads. Each driveItem goes
 * through liveListedItemFromDriveItem, and the full record is built on top of that result, so a
 * listing and a single record agree on the fields they share. Conversion is lenient: a missing or
 * wrongly typed field becomes empty, zero or null. brokenListingEntry is the strict counterpart,
 * which reports an unusable entry instead of converting it. Failures take a separate path that
 * ends in one of four Live codes.
 */
#include "platform/clouds/live/LiveRecords.h"

#include "platform/clouds/live/LiveGraphMapping.h"
#include "platform/net/ListingGuards.h"

#include <cstdint>

namespace platform::clouds::live {

namespace {

// Gives a shared null for a missing field or a parent that is not an object, so lookups can be
// nested without a check at each level. The reference otherwise points into the object passed in,
// which must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    static const nlohmann::json kNull;
    if (!object.is_object()) return kNull;
    auto it = object.find(name);
    return it == object.end() ? kNull : *it;
}

std::string text(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// An entry for an item shared from another person's drive, which its remoteItem names.
bool isSharedEntry(const nlohmann::json& driveItem) {
    // Both ids are needed to build the qualified address; a remoteItem lacking either is treated
    // as an ordinary entry of the listed drive.
    const nlohmann::json& remote = member(driveItem, "remoteItem");
    return member(remote, "id").is_string() &&
           member(member(remote, "parentReference"), "driveId").is_string();
}

// The order decides when an item has several facets. An album is also a bundle, so it is tested
// before the folder case, and an item with both photo and video facets comes out as a photo.
LiveItemType liveType(const nlohmann::json& item) {
    const nlohmann::json& bundle = member(item, "bundle");
    if (bundle.is_object() && bundle.contains("album")) return LiveItemType::Album;
    if (!member(item, "folder").is_null() || !bundle.is_null() || !member(item, "package").is_null())
        return LiveItemType::Folder;
    if (!member(item, "photo").is_null() || !member(item, "image").is_null()) return LiveItemType::Photo;
    if (!member(item, "video").is_null()) return LiveItemType::Video;
    if (!member(item, "audio").is_null()) return LiveItemType::Audio;
    return LiveItemType::File;
}

// A JSON number that a file's size can be: a whole number from 0 to 2^63 - 1.
bool isItemSize(const nlohmann::json& size) {
    // The unsigned case comes first because a value of 2^63 or more would turn negative when read
    // as a signed number. Fractions match neither test and are refused.
    if (size.is_number_unsigned()) return size.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
    return size.is_number_integer() && size.get<std::int64_t>() >= 0;
}

// An id as the program addresses it: "drives/{driveId}/items/{id}" when reached through another drive.
std::string inDrive(std::string_view driveId, const std::string& id) {
    return driveId.empty() ? id : qualifiedLiveId(driveId, id);
}

bool isKnownGraphCode(const std::string& code) {
    return code == "nameAlreadyExists" || code == "itemNotFound" || code == "InvalidAuthenticationToken";
}

}  // namespace

std::string liveTimestamp(std::string_view rfc3339) {
    const auto seconds = liveSeconds(rfc3339);
    return seconds ? liveTimestampOf(*seconds) : std::string();
}

// A shared entry ignores driveId, since its remoteItem names the drive it is addressed through.
// Name and time still come from the entry itself, while the type comes from the remote item.
LiveListedItem liveListedItemFromDriveItem(const nlohmann::json& driveItem, std::string_view driveId) {
    const nlohmann::json& remote = member(driveItem, "remoteItem");
    const bool isShared = isSharedEntry(driveItem);
    LiveListedItem item;
    item.id = isShared
                  ? qualifiedLiveId(text(member(remote, "parentReference"), "driveId"), text(remote, "id"))
                  : inDrive(driveId, text(driveItem, "id"));
    item.name = text(driveItem, "name");
    // A shared item's own version is its remote one.
    if (!isShared) item.etag = text(driveItem, "eTag");
    if (!isShared) item.ctag = text(driveItem, "cTag");
    if (!isShared) item.quickXorHash = text(member(member(driveItem, "file"), "hashes"), "quickXorHash");
    item.type = liveType(isShared ? remote : driveItem);
    // The remote size is preferred for a shared item, with the entry's own as the fallback when
    // the remote item gives none.
    const nlohmann::json& size = isShared && !member(remote, "size").is_null() ? member(remote, "size")
                                                                               : member(driveItem, "size");
    item.size = isItemSize(size) ? size.get<std::int64_t>() : std::int64_t{0};
    item.updatedSeconds = liveSeconds(text(driveItem, "lastModifiedDateTime"));
    return item;
}

nlohmann::json liveRecordFromDriveItem(const nlohmann::json& driveItem, std::string_view driveId) {
    const LiveListedItem item = liveListedItemFromDriveItem(driveItem, driveId);
    nlohmann::json record = {{"id", item.id},
                             {"name", item.name},
                             {"type", item.typeName()},
                             {"size", item.size},
                             {"updated_time", item.updatedTime()}};
    // Versions are left out of the record when empty, so a reader can tell "none given" by the
    // missing key.
    if (!item.etag.empty()) record["etag"] = item.etag;
    if (!item.ctag.empty()) record["ctag"] = item.ctag;
    // A shared item's facets are its remote one's.
    const nlohmann::json& facets = isSharedEntry(driveItem) ? member(driveItem, "remoteItem") : driveItem;
    record["created_time"] = liveTimestamp(text(driveItem, "createdDateTime"));
    const nlohmann::json& parentId = member(member(driveItem, "parentReference"), "id");
    // Unlike the optional fields below, parent_id is present in every record, as null when Graph
    // names no parent.
    record["parent_id"] = parentId.is_string() ? nlohmann::json(inDrive(driveId, parentId.get<std::string>()))
                                               : nlohmann::json(nullptr);
    const nlohmann::json& count = member(member(facets, "folder"), "childCount");
    // A count is copied only when it is a whole number, so items without a folder facet carry no
    // "count".
    if (count.is_number_integer()) record["count"] = count;
    if (const std::string link = text(driveItem, "webUrl"); !link.empty()) record["link"] = link;
    if (const std::string source = text(driveItem, "@microsoft.graph.downloadUrl"); !source.empty())
        record["source"] = source;
    return record;
}

std::optional<std::string> brokenListingEntry(const nlohmann::json& driveItem) {
    if (!driveItem.is_object()) return "an entry that is not a record";
    const nlohmann::json& id = member(driveItem, "id");
    if (!id.is_string() || id.get<std::string>().empty()) return "an entry without an id";
    const nlohmann::json& name = member(driveItem, "name");
    if (!name.is_string()) return "an entry without a name";
    if (const auto unusable = net::unusableListedName(name.get<std::string>())) return unusable;
    // Both sizes are checked, though the conversion reads only one of them. A missing size passes
    // and later becomes 0; a present but impossible one, such as -1, makes the entry broken.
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
    // Stands when the answer holds no message text, so the person still sees the status.
    std::string message = "The request failed with status " + std::to_string(status) + ".";
    if (const nlohmann::json& text = member(error, "message"); text.is_string()) message = text.get<std::string>();
    // Walks from the outer error inwards. The first code found is kept until a deeper level has
    // one that liveErrorCode can translate, so the deepest known code wins. An outer
    // "unauthenticated" with an inner "InvalidAuthenticationToken" gives "request_token_expired",
    // while an unknown inner code leaves an outer "itemNotFound" in place. The walk ends at the
    // first level that is not an object.
    for (const nlohmann::json* level = &error; level->is_object();) {
        const nlohmann::json& levelCode = member(*level, "code");
        if (levelCode.is_string() && (code.empty() || isKnownGraphCode(levelCode.get<std::string>())))
            code = levelCode.get<std::string>();
        const nlohmann::json& inner = member(*level, "innerError");
        // Both spellings are accepted at each level. The pointer stays valid because it leads into
        // `answer`, which lives until the function returns, or to the shared null.
        level = inner.is_null() ? &member(*level, "innererror") : &inner;
    }
    return LiveError{foundation::Error{kLiveErrorDomain, status, message}, {{"code", liveErrorCode(code)}}};
}

// The transport's own error is kept whole, so its domain and code still tell what failed; only the
// Live code is added.
LiveError liveErrorFromTransport(const foundation::Error& error) {
    return LiveError{error, {{"code", "request_failed"}}};
}

LiveError liveUnreadableAnswer(std::string message) {
    return LiveError{foundation::Error{kLiveErrorDomain, 0, std::move(message)}, {{"code", "request_failed"}}};
}

}  // namespace platform::clouds::live
