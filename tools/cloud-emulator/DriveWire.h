#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cloud-emulator/DriveStore.h"
#include "cloud-emulator/EmulatorTypes.h"
#include "platform/foundation/Json.h"

namespace cloud_emulator {

// {"error": {"code", "message", "errors": [{"domain", "reason", "message", ...}]}}, the body of every
// Drive API failure.
EmulatorResponse driveError(int status, const std::string& reason, const std::string& message,
                            const std::string& domain = "global", const std::string& location = {},
                            const std::string& locationType = {});
EmulatorResponse driveNotFound(const std::string& id);

// The request's body, whether it came in memory or spooled to a file; none when the file is unreadable.
std::optional<std::string> driveRequestBody(const EmulatorRequest& request);
// The request's metadata: its body read as a JSON object ({} for an empty body) into `metadata`, or
// the Drive error that answers an unreadable or malformed one.
std::optional<EmulatorResponse> driveJsonBody(const EmulatorRequest& request, nlohmann::json& metadata);
// Writes (or appends) the request's body to `target` without holding a spooled body in memory.
platform::foundation::Status driveWriteBody(const EmulatorRequest& request, const std::filesystem::path& target, bool append);
std::uint64_t driveBodySize(const EmulatorRequest& request);

// Every field the emulator knows of a file, as the API names and types them (`size` as a string).
nlohmann::json driveFileJson(const DriveItem& item);

// A permission as the API gives it.
nlohmann::json drivePermissionJson(const DrivePermission& permission);

// Applies a `fields` selection such as "id,name" or "nextPageToken,files(id,name,size)" ("*": all);
// an empty selection keeps `defaults`.
nlohmann::json driveSelectFields(const nlohmann::json& resource, const std::string& fields, const std::string& defaults);
// The service's defaults for a file: kind, id, name and mimeType.
nlohmann::json driveSelectFileFields(const nlohmann::json& file, const std::string& fields);
nlohmann::json driveSelectListFields(const nlohmann::json& list, const std::string& fields);

}  // namespace cloud_emulator
