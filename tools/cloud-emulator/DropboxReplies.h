#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cloud-emulator/DropboxStore.h"
#include "cloud-emulator/EmulatorTypes.h"
#include "platform/foundation/Json.h"

namespace cloud_emulator::dropbox_replies {

// JSON whose every non-ASCII character (and DEL) is a \uXXXX escape, fit for an HTTP header.
std::string headerSafe(const nlohmann::json& value);

EmulatorResponse ok(const nlohmann::json& body);
// A route's own failure: 409 with the tag chain as error_summary ("path/not_found/..").
EmulatorResponse routeError(const std::vector<std::string>& tags, nlohmann::json error);
// Malformed input: 400 with plain text, as the service answers.
EmulatorResponse badInput(const std::string& route, const std::string& text);
EmulatorResponse unknownRoute(const std::string& route);
EmulatorResponse authError(const std::string& tag);

// The name of the first flag among the routes' boolean arguments that is present but not a boolean.
std::optional<std::string> misTypedFlag(const nlohmann::json& args);

// The union {".tag": outer, outer: {".tag": inner}} that lookup failures use.
nlohmann::json nested(const std::string& outer, const std::string& inner);
// The tag and, when it carries another union under its own name, that union's tag:
// {".tag":"conflict","conflict":{".tag":"file"}} -> {"conflict", "file"}.
std::vector<std::string> tags(const nlohmann::json& unionValue);
// {".tag": "conflict", "conflict": {".tag": kind}}
nlohmann::json conflict(const std::string& kind);

// Metadata of an item; `tagged` adds ".tag" for fields declared as the Metadata union.
nlohmann::json metadata(const DropboxEntry& entry, bool tagged);
// The same tagged metadata as JSON text, written straight out: a listing renders thousands of them.
std::string metadataText(const DropboxEntry& entry);
// A listing's entry for an item deleted since its cursor.
std::string deletedText(const std::string& name, const std::string& pathLower, const std::string& pathDisplay);

}  // namespace cloud_emulator::dropbox_replies
