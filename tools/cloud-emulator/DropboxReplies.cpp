/*
 * Builds the JSON and plain-text replies the Dropbox routes give, and reads the tagged unions that
 * errors are made of. ok() and routeError() turn a json value into a response, while the union
 * builders make the error value and tags() takes the tag chain back out of one. Item metadata
 * exists in two forms, metadata() as a json value and metadataText() as finished text; a field
 * added to one has to be added to the other, in name order, or the two will differ. Nothing here
 * keeps state between calls.
 */
#include "cloud-emulator/DropboxReplies.h"

#include <algorithm>

#include "cloud-emulator/DropboxStore.h"

namespace cloud_emulator::dropbox_replies {

using nlohmann::json;

namespace {

// A JSON string as ok() writes it. Plain ASCII goes as it is; anything to escape or to check as UTF-8
// takes the library's writer, so both forms always agree.
void appendString(std::string& out, const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative as a
    // char, while as 195 it fails the upper bound and goes to the library's writer.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
        out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// The member names, quotes, commas and the size of a file's metadata text, besides its fields' values.
constexpr std::size_t kMetadataFixedLength = 224;

void appendField(std::string& out, const char* name, const std::string& value) {
    out += '"';
    out += name;
    out += "\":";
    appendString(out, value);
    out += ',';
}

}  // namespace

// Bytes that are not valid UTF-8 become the replacement character; without that handler dump()
// would throw on them.
std::string headerSafe(const json& value) {
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

EmulatorResponse ok(const json& body) {
    return EmulatorResponse::json(200, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The tags path, conflict, file give the summary "path/conflict/file/..". Tags and error value
// arrive separately, so the caller must keep the two in agreement.
EmulatorResponse routeError(const std::vector<std::string>& tags, json error) {
    std::string summary;
    for (const auto& tag : tags) summary += tag + "/";
    summary += "..";
    const json body = {{"error_summary", summary}, {"error", std::move(error)}};
    return EmulatorResponse::json(409, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

// An empty route leaves the text without its prefix; unknownRoute() relies on this and then
// changes the status to 404.
EmulatorResponse badInput(const std::string& route, const std::string& text) {
    EmulatorResponse r;
    r.status = 400;
    r.headers["Content-Type"] = "text/plain; charset=utf-8";
    r.body = route.empty() ? text : "Error in call to API function \"" + route + "\": " + text;
    return r;
}

EmulatorResponse unknownRoute(const std::string& route) {
    EmulatorResponse r = badInput("", "Unknown API function: \"" + route + "\"");
    r.status = 404;
    return r;
}

EmulatorResponse authError(const std::string& tag) {
    const json body = {{"error_summary", tag + "/.."}, {"error", {{".tag", tag}}}};
    return EmulatorResponse::json(401, body.dump());
}

// A flag set to null counts as mistyped too. Flags inside a "commit" object are looked at after
// the outer ones, and the name comes back without a "commit" prefix.
std::optional<std::string> misTypedFlag(const json& args) {
    static const char* kFlags[] = {"autorename", "recursive", "include_deleted", "direct_only", "close",
                                   "strict_conflict", "mute", "allow_ownership_transfer"};
    for (const char* flag : kFlags)
        if (args.contains(flag) && !args[flag].is_boolean()) return flag;
    if (args.contains("commit") && args["commit"].is_object()) return misTypedFlag(args["commit"]);
    return std::nullopt;
}

json nested(const std::string& outer, const std::string& inner) {
    return {{".tag", outer}, {outer, {{".tag", inner}}}};
}

std::vector<std::string> tags(const json& unionValue) {
    std::vector<std::string> out;
    // A value that is not a tagged union yields an empty chain rather than an exception.
    if (!unionValue.is_object() || !unionValue.contains(".tag") || !unionValue[".tag"].is_string()) return out;
    const std::string tag = unionValue[".tag"].get<std::string>();
    out.push_back(tag);
    if (unionValue.contains(tag) && unionValue[tag].is_object() && unionValue[tag].contains(".tag"))
        out.push_back(unionValue[tag][".tag"].get<std::string>());
    return out;
}

json conflict(const std::string& kind) {
    return {{".tag", "conflict"}, {"conflict", {{".tag", kind}}}};
}

json metadata(const DropboxEntry& entry, bool tagged) {
    json m = json::object();
    if (tagged) m[".tag"] = entry.isFolder ? "folder" : "file";
    m["name"] = entry.name;
    m["path_lower"] = entry.pathLower;
    m["path_display"] = entry.pathDisplay;
    m["id"] = entry.id;
    if (!entry.isFolder) {
        m["client_modified"] = entry.clientModified;
        m["server_modified"] = entry.serverModified;
        m["rev"] = entry.rev;
        m["size"] = entry.size;
        m["is_downloadable"] = true;
        // An entry without a stored hash has it computed from the file on disk, so this has to run
        // while the file still exists.
        m["content_hash"] = entry.contentHash.empty() ? DropboxStore::contentHash(entry.diskPath) : entry.contentHash;
    }
    return m;
}

std::string metadataText(const DropboxEntry& entry) {
    // The members in the order the library writes an object's: by name. Room for the fixed text and
    // the fields, so that the text is written without moving.
    std::string out;
    out.reserve(kMetadataFixedLength + entry.name.size() + entry.pathDisplay.size() + entry.pathLower.size() + entry.id.size() +
                entry.rev.size() + entry.clientModified.size() + entry.serverModified.size() + 64);
    out += entry.isFolder ? "{\".tag\":\"folder\"," : "{\".tag\":\"file\",";
    if (!entry.isFolder) {
        appendField(out, "client_modified", entry.clientModified);
        appendField(out, "content_hash", entry.contentHash.empty() ? DropboxStore::contentHash(entry.diskPath) : entry.contentHash);
    }
    appendField(out, "id", entry.id);
    if (!entry.isFolder) out += "\"is_downloadable\":true,";
    appendField(out, "name", entry.name);
    appendField(out, "path_display", entry.pathDisplay);
    appendField(out, "path_lower", entry.pathLower);
    if (!entry.isFolder) {
        appendField(out, "rev", entry.rev);
        appendField(out, "server_modified", entry.serverModified);
        out += "\"size\":" + std::to_string(entry.size) + ",";
    }
    // Each member above leaves a comma behind, so the last character is the one to replace: after
    // path_lower for a folder, after size for a file.
    out.back() = '}';
    return out;
}

std::string deletedText(const std::string& name, const std::string& pathLower, const std::string& pathDisplay) {
    std::string out = "{\".tag\":\"deleted\",";
    appendField(out, "name", name);
    appendField(out, "path_display", pathDisplay);
    appendField(out, "path_lower", pathLower);
    out.back() = '}';
    return out;
}

}  // namespace cloud_emulator::dropbox_replies
