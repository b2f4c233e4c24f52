#include "cloud-emulator/DropboxReplies.h"

#include "cloud-emulator/DropboxStore.h"

namespace cloud_emulator::dropbox_replies {

using nlohmann::json;

std::string headerSafe(const json& value) {
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

EmulatorResponse ok(const json& body) {
    return EmulatorResponse::json(200, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

EmulatorResponse routeError(const std::vector<std::string>& tags, json error) {
    std::string summary;
    for (const auto& tag : tags) summary += tag + "/";
    summary += "..";
    const json body = {{"error_summary", summary}, {"error", std::move(error)}};
    return EmulatorResponse::json(409, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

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
        m["content_hash"] = entry.contentHash.empty() ? DropboxStore::contentHash(entry.diskPath) : entry.contentHash;
    }
    return m;
}

}  // namespace cloud_emulator::dropbox_replies
