#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clouds/dropbox/DBError.h"
#include "platform/clouds/dropbox/DBMetadata.h"
#include "platform/foundation/Clock.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::dropbox::wire {

// The service's form of a path the screens built: "" for the root, otherwise one leading "/", no
// doubled or trailing "/" ("name", "/name/", "//name" all give "/name").
std::string normalizePath(std::string_view path);

// JSON for the Dropbox-API-Arg header: every character past ASCII (and DEL) as a \uXXXX escape.
std::string headerSafe(const nlohmann::json& value);

// Parses without throwing; a discarded value when the text is not JSON.
nlohmann::json parse(std::string_view text);

// A member of an object when it is a string (a boolean), else empty (false): never throws.
std::string text(const nlohmann::json& object, const char* key);
bool flag(const nlohmann::json& object, const char* key);

// "2024-05-01T09:00:02Z", with or without fractional seconds.
std::optional<foundation::WallTime> parseTimestamp(const std::string& text);

// A file or folder record of the service, tagged or not.
DBMetadata metadataFrom(const nlohmann::json& record);

// The tag chain of an error union: {".tag":"path","path":{".tag":"not_found"}} -> {"path", "not_found"}.
std::vector<std::string> errorTags(const nlohmann::json& error);

// The Error for an answer that is not a success, or for a transport failure, about `path`.
DBError errorFromResponse(const net::HttpResponse& response, const std::string& path);
DBError errorFromTransport(const foundation::Error& error, const std::string& path);
// An answer that could not be read as the service's JSON.
DBError malformedAnswer(const std::string& path);

// Success when a download's Dropbox-API-Result gives no content_hash or the one of the bytes received;
// otherwise a transport Error (kChecksumMismatch).
foundation::Status checkContentHash(const net::HttpResponse& response, const net::ContentDigest& received);
// The Error of an upload whose stored content is not what was sent.
DBError uploadCorrupted(const std::string& path);

// True for a 409 the service asks to retry (too_many_write_operations).
bool isRetryableConflict(const net::HttpResponse& response);

}  // namespace platform::clouds::dropbox::wire
