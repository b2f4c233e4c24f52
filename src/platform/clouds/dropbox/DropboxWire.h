#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clouds/dropbox/DBError.h"
#include "platform/clouds/dropbox/DBMetadata.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/ListingGuards.h"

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

// The members of a file or folder record the rows are made of, as the service gave them: a text member
// holds its text only when it is a string, else it is empty.
struct RecordFields {
    enum class Size { Absent, Valid, NoFilesSize };

    bool isRecord = false;  // a JSON object; nothing else below is then given
    std::string tag, name, pathDisplay, pathLower, id, rev, contentHash, serverModified;
    bool nameGiven = false;  // "name" is a string
    bool revGiven = false;   // "rev" is there, whatever its type: an untagged record with one is a file
    // Valid: a whole number from 0 to 2^63 - 1; anything else (negative, fractional, larger, not a
    // number) is no file's size.
    Size size = Size::Absent;
    std::int64_t bytes = 0;
};
RecordFields fieldsOf(const nlohmann::json& record);

// A file or folder record of the service, tagged or not. A size beyond any file is left out (0).
DBMetadata metadataFrom(const nlohmann::json& record);
DBMetadata metadataFrom(RecordFields record);
// Why a list_folder entry cannot be a row, or nothing when it can: not an object, no usable name, a
// size that is no file's, no display path to place it by, or, in a listing of `listedFolder`'s own
// children, a path outside that folder (a row is shown by its path's last part, which would put an
// item of elsewhere in the folder).
std::optional<std::string> whyNotARow(const RecordFields& entry, const std::optional<std::string>& listedFolder);
// The folder a list_folder entry lies in, as the service names it: from its lower-case path, which is
// one spelling for all of a folder's entries, else from its display path; empty when it has neither.
std::string_view entryFolder(const RecordFields& entry);
// A list_folder entry that whyNotARow refused for `why`, as its caller is told of it. `listedFolder`:
// the folder whose own children the listing gives, in which an entry with a usable name and no path
// lies; none for a listing of a whole tree, where a name alone places nothing.
DBMetadata::LeftOutEntry leftOutEntry(const RecordFields& entry, std::string why,
                                      const std::optional<std::string>& listedFolder);

// Whether an RPC route only reads, so that it may be sent again after a lost connection.
bool isReadOnlyRoute(std::string_view route);

// The tag chain of an error union: {".tag":"path","path":{".tag":"not_found"}} -> {"path", "not_found"}.
std::vector<std::string> errorTags(const nlohmann::json& error);

// The Error for an answer that is not a success, or for a transport failure, about `path`.
DBError errorFromResponse(const net::HttpResponse& response, const std::string& path);
DBError errorFromTransport(const foundation::Error& error, const std::string& path);
// An answer that could not be read as the service's JSON.
DBError malformedAnswer(const std::string& path);
// A folder listing the service kept going without end (`why` says how).
DBError endlessListing(const std::string& path, net::ListingBound bound);

// Success when a download's body is the file its Dropbox-API-Result describes (size and content_hash)
// and, where given, the file a listing showed (`listedSize`, `listedHash`); otherwise a transport
// Error (kBodyIncomplete or kChecksumMismatch). An answer that gives no size is not trusted either.
foundation::Status checkDownload(const net::HttpResponse& response, const net::ContentDigest& received,
                                 std::optional<std::uint64_t> listedSize, const std::string& listedHash);
// The Error of an upload whose stored content is not what was sent.
DBError uploadCorrupted(const std::string& path);
// The Error of an upload the service refused because its bytes did not arrive as sent.
DBError uploadRefused(const std::string& path);
// True for a 409 content_hash_mismatch.
bool isContentHashMismatch(const net::HttpResponse& response);

// True for a 409 the service asks to retry (too_many_write_operations).
bool isRetryableConflict(const net::HttpResponse& response);

}  // namespace platform::clouds::dropbox::wire
