/*
 * Translates between what Dropbox sends and the types the rest of the program works with. An entry
 * is first reduced to RecordFields, by fieldsOf or by the listing page's reader; whyNotARow can
 * then judge it, metadataFrom turn it into metadata and leftOutEntry describe one that is not
 * shown. Error answers go through errorTags, whose chain picks the message and decides whether a
 * conflict is worth repeating or a content hash was refused. The functions share no state.
 */
#include "platform/clouds/dropbox/DropboxWire.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <ctime>

#include "platform/clouds/dropbox/DropboxRefusalWords.h"
#include "platform/foundation/NameFolding.h"
#include "platform/net/ListingGuards.h"

namespace platform::clouds::dropbox::wire {

using nlohmann::json;

// Gives each part exactly one leading slash and drops empty parts: "docs//a/" becomes "/docs/a".
// Both "" and "/" become "", which is how Dropbox writes the root folder.
std::string normalizePath(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        const std::size_t end = std::min(path.find('/', i), path.size());
        // After a trailing slash i is already at the end, so end equals i and no empty part is
        // added.
        if (end > i) out += "/" + std::string(path.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string headerSafe(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

json parse(std::string_view text) { return foundation::parseJson(text); }

// A missing member, one of another type and an empty string all read as ""; a caller that must
// tell them apart has to look at the object itself.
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

namespace {

// The number written by text[at, at + count), or -1 where one of them is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // Digits cannot make a negative number, so -1 is free to mean failure. The caller has checked
    // the length, without which substr could throw or return fewer digits.
    int value = 0;
    for (const char digit : text.substr(at, count)) {
        if (digit < '0' || digit > '9') return -1;
        value = value * 10 + (digit - '0');
    }
    return value;
}

// "2024-05-01T09:00:02" at the start of the text, every field its full width in digits: the form the
// service writes, read without the formatted scan, which is dear for one field of each of thousands of
// listed entries. Returns the length read, 0 for any other text (signs, blanks, short fields), which the
// scan reads as it always did.
std::size_t readPlainDateAndTime(std::string_view text, std::tm& tm) {
    constexpr std::size_t kLength = 19;
    // The length is tested first, as the fixed positions after it are read unchecked.
    if (text.size() < kLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return 0;
    const int fields[] = {digitsAt(text, 0, 4),  digitsAt(text, 5, 2),  digitsAt(text, 8, 2),
                          digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2)};
    if (std::any_of(std::begin(fields), std::end(fields), [](int field) { return field < 0; })) return 0;
    // Year and month are stored as written, just as the scan stores them; parseTimestamp converts
    // both readings in one place.
    tm.tm_year = fields[0];
    tm.tm_mon = fields[1];
    tm.tm_mday = fields[2];
    tm.tm_hour = fields[3];
    tm.tm_min = fields[4];
    tm.tm_sec = fields[5];
    return kLength;
}

}  // namespace

// Takes UTC times with an optional fraction, which is dropped: in "2024-05-01T09:00:02.123Z" rest
// starts at 19, moves to 23 past the fraction and must find the Z there.
std::optional<foundation::WallTime> parseTimestamp(const std::string& text) {
    std::tm tm{};
    std::size_t rest = readPlainDateAndTime(text, tm);
    if (rest == 0) {
        int fractionStart = 0;
        // %n is not counted in the result, so six means that all the fields were read, and only
        // then is fractionStart set.
        if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                        &tm.tm_min, &tm.tm_sec, &fractionStart) != 6)
            return std::nullopt;
        rest = static_cast<std::size_t>(fractionStart);
    }
    if (rest < text.size() && text[rest] == '.') {
        ++rest;
        while (rest < text.size() && std::isdigit(static_cast<unsigned char>(text[rest]))) ++rest;
    }
    // A time with an offset such as +02:00 is refused, because the fields are taken as UTC below.
    if (rest >= text.size() || text[rest] != 'Z') return std::nullopt;
    // A tm counts years from 1900 and months from 0, so 2024 and 5 become 124 and 4.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // Unlike mktime, timegm does not apply the machine's own time zone.
    const std::time_t seconds = timegm(&tm);
    // A year the clock cannot hold (before 1678, after 2261) would overflow it: no time is read.
    using Clock = std::chrono::system_clock;
    // The clock's range in whole seconds, 9223372036 when it ticks in nanoseconds. The comparison
    // has to come before from_time_t, which multiplies up to those ticks.
    constexpr auto kFurthest = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
    if (seconds > kFurthest || seconds < -kFurthest) return std::nullopt;
    return Clock::from_time_t(seconds);
}

// Follows the same rules as PageReader::take, which fills these fields for listings. A change to
// one belongs in the other too, or an item would read differently in a listing than in a single
// answer.
RecordFields fieldsOf(const json& record) {
    RecordFields fields;
    if (!record.is_object()) return fields;
    fields.isRecord = true;
    fields.tag = text(record, ".tag");
    fields.name = text(record, "name");
    fields.nameGiven = record.contains("name") && record["name"].is_string();
    fields.pathDisplay = text(record, "path_display");
    fields.pathLower = text(record, "path_lower");
    fields.id = text(record, "id");
    fields.rev = text(record, "rev");
    // Presence is enough, even with a null value, since it serves to tell files from folders.
    fields.revGiven = record.contains("rev");
    fields.contentHash = text(record, "content_hash");
    fields.serverModified = text(record, "server_modified");
    if (const auto size = record.find("size"); size != record.end()) {
        // The JSON library keeps a parsed whole number without a minus sign as unsigned, so -1 and
        // 5.0 both fail here. The upper limit keeps the cast to a signed number from overflowing.
        const bool valid = size->is_number_unsigned() && size->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
        fields.size = valid ? RecordFields::Size::Valid : RecordFields::Size::NoFilesSize;
        if (valid) fields.bytes = static_cast<std::int64_t>(size->get<std::uint64_t>());
    }
    return fields;
}

DBMetadata metadataFrom(const json& record) { return metadataFrom(fieldsOf(record)); }

// Takes the fields by value so that their strings can be moved into the result. Anything that is
// not a record gives default metadata.
DBMetadata metadataFrom(RecordFields record) {
    DBMetadata m;
    if (!record.isRecord) return m;
    // The tag decides when there is one. Without it a rev marks a file, as folders carry none.
    m.setIsDirectory(record.tag.empty() ? !record.revGiven : record.tag == "folder");
    std::string path = std::move(record.pathDisplay);
    // path_display may carry the right case only in its last component; the name always does.
    const std::string& name = record.name;
    // Overwrites the end of the path with the name: "/docs/report.txt" with the name "Report.txt"
    // becomes "/docs/Report.txt". The length test keeps the subtraction from wrapping below zero.
    if (!name.empty() && path.size() >= name.size()) path.replace(path.size() - name.size(), name.size(), name);
    m.setPath(std::move(path));
    m.setPathLower(std::move(record.pathLower));
    m.setId(std::move(record.id));
    m.setRev(std::move(record.rev));
    m.setContentHash(std::move(record.contentHash));
    // A folder has no size, so the total is left at its default rather than set; the same goes for
    // a date that cannot be read.
    if (record.size == RecordFields::Size::Valid) m.setTotalBytes(record.bytes);
    if (const auto modified = parseTimestamp(record.serverModified)) m.setLastModifiedDate(*modified);
    return m;
}

// Returns the reason to leave an entry out, or nothing when it can be a row. The name is checked
// before the later tests quote it, and without a listedFolder the place of the entry is not
// checked.
std::optional<std::string> whyNotARow(const RecordFields& entry, const std::optional<std::string>& listedFolder) {
    if (!entry.isRecord) return "an entry that is not a record";
    if (!entry.nameGiven) return "an entry without a name";
    if (auto unusable = net::unusableListedName(entry.name)) return unusable;
    // Only a size that is present and invalid counts; an entry with no size at all passes, as
    // folders do.
    if (entry.size == RecordFields::Size::NoFilesSize) return "\"" + entry.name + "\" with a size no file has";
    // A row without a path would read as absent to whatever compares the listing with what it knew.
    const std::string& path = entry.pathDisplay;
    if (path.empty()) return "\"" + entry.name + "\" without a path";
    if (listedFolder) {
        // The parent of "/a.txt" is "", which matches the root as normalizePath writes it.
        const auto slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        // Both sides are folded because Dropbox does not tell paths apart by case, so "/Docs" and
        // "/docs" are one folder.
        if (foundation::foldedName(parent) != foundation::foldedName(*listedFolder))
            return "\"" + path + "\", which is not in the folder listed";
    }
    return std::nullopt;
}

// The result is a view into the entry's own path and must not outlive it. An item in the root,
// such as "/a.txt", gives "".
std::string_view entryFolder(const RecordFields& entry) {
    const std::string_view path = entry.pathLower.empty() ? std::string_view(entry.pathDisplay) : std::string_view(entry.pathLower);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

DBMetadata::LeftOutEntry leftOutEntry(const RecordFields& entry, std::string why, const std::optional<std::string>& listedFolder) {
    std::string path = entry.pathDisplay;
    if (path.empty()) path = entry.pathLower;
    // With no path given, one is built from the folder and the name, but not from a name that was
    // itself found unusable. The path can therefore stay empty.
    if (path.empty() && listedFolder && !entry.name.empty() && !net::unusableListedName(entry.name))
        path = *listedFolder + "/" + entry.name;
    return {std::move(path), entry.tag == "folder", std::move(why)};
}

// Routes are compared whole and without a leading slash. One that is not listed counts as changing
// something, so a new read-only route has to be added here.
bool isReadOnlyRoute(std::string_view route) {
    return route == "files/list_folder" || route == "files/list_folder/continue" || route == "files/get_metadata" ||
           route == "sharing/list_shared_links";
}

// Walks from the outermost union inwards: {".tag": "path", "path": {".tag": "conflict"}} gives
// {"path", "conflict"}. It stops at the first level without a string tag or a nested object, and
// each step goes one level deeper, so it ends.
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

// Tries the shapes of an error from the most to the least telling: an API error with a summary, a
// sign-in error whose "error" is a string, a short body as it stands, and finally the bare status.
DBError errorFromResponse(const net::HttpResponse& response, const std::string& path) {
    DBError e;
    e.domain = kDBErrorDomain;
    e.code = response.status;
    e.userInfo["path"] = path;
    const json body = parse(response.body);
    if (body.is_object() && body.contains("error_summary") && body["error_summary"].is_string()) {
        // The summary is meant for logs, and the logs keep the chain in userInfo; the message is for people.
        const std::vector<std::string> tags = errorTags(body.value("error", json()));
        // The summary goes along for answers without tags; refusalWords then reads the chain from
        // it, while userInfo gets no "error".
        e.message = refusalWords(tags, body["error_summary"].get<std::string>());
        std::string chain;
        for (const auto& tag : tags) chain += (chain.empty() ? "" : "/") + tag;
        if (!chain.empty()) e.userInfo["error"] = chain;
    } else if (body.is_object() && body.contains("error") && body["error"].is_string()) {
        // OAuth answers carry a code such as "invalid_grant" and perhaps a description. The
        // description makes the better message, and the code is kept in userInfo either way.
        e.message = text(body, "error_description").empty() ? body["error"].get<std::string>()
                                                             : text(body, "error_description");
        e.userInfo["error"] = body["error"].get<std::string>();
    } else if (!response.body.empty() && response.body.size() < 1000) {
        e.message = response.body;
    } else {
        // Reached by an empty body and by one of 1000 bytes or more, such as a whole web page,
        // which would be no use as a message.
        e.message = "The Dropbox server answered with status " + std::to_string(response.status);
    }
    return e;
}

DBError errorFromTransport(const foundation::Error& error, const std::string& path) {
    DBError e;
    // Assigns only the foundation::Error part of the DBError; the path is added afterwards.
    static_cast<foundation::Error&>(e) = error;
    e.userInfo["path"] = path;
    return e;
}

// Compares the received bytes with what the answer announces and, where the caller has it, with
// what the listing showed. Sizes come before hashes, so a download cut short is reported as
// incomplete rather than as a checksum mismatch.
foundation::Status checkDownload(const net::HttpResponse& response, const net::ContentDigest& received,
                                 std::optional<std::uint64_t> listedSize, const std::string& listedHash) {
    const auto header = response.headers.find("Dropbox-API-Result");
    // A missing header gives a null record, whose fields hold no valid size, so the next check
    // reports the download as damaged.
    const json record = header == response.headers.end() ? json() : parse(header->second);
    const RecordFields announced = fieldsOf(record);
    const auto damaged = [](int code, const std::string& why) {
        return foundation::Error{net::kHttpTransportErrorDomain, code, "The downloaded file is damaged: " + why};
    };
    if (announced.size != RecordFields::Size::Valid) return damaged(net::kBodyIncomplete, "Dropbox did not say how large it is");
    if (response.bodyBytes != static_cast<std::uint64_t>(announced.bytes))
        return damaged(net::kBodyIncomplete, "it is not of the size Dropbox announced");
    // Also catches a file that was replaced on Dropbox after it was listed: the bytes may be
    // whole, yet they are not those of the row chosen.
    if (listedSize && response.bodyBytes != *listedSize)
        return damaged(net::kBodyIncomplete, "it is not of the size the folder's listing showed");
    // Each hash that is known must match; an empty one is skipped, so without either the sizes
    // alone decide.
    for (const std::string& expected : {text(record, "content_hash"), listedHash})
        if (!expected.empty() && !received.matches(expected))
            return damaged(net::kChecksumMismatch, "its content is not the one stored on Dropbox");
    return foundation::Status::success();
}

DBError uploadCorrupted(const std::string& path) {
    DBError e;
    e.domain = net::kHttpTransportErrorDomain;
    e.code = net::kChecksumMismatch;
    e.message = "The file arrived damaged on Dropbox: its stored content is not the one sent";
    e.userInfo["path"] = path;
    return e;
}

// Keeps the domain and code of uploadCorrupted, so code that tests those treats both alike; only
// the message says that the old file is still in place.
DBError uploadRefused(const std::string& path) {
    DBError e = uploadCorrupted(path);
    e.message = "The file arrived damaged on Dropbox and was refused: the file there is as it was";
    return e;
}

// Dropbox answers 409 for errors particular to a route. Only the outermost tag is looked at here,
// unlike in isRetryableConflict.
bool isContentHashMismatch(const net::HttpResponse& response) {
    if (response.status != 409) return false;
    const json body = parse(response.body);
    // value() throws on anything but an object, so another body is given as null and yields no
    // tags.
    const auto tags = errorTags(body.is_object() ? body.value("error", json()) : json());
    return !tags.empty() && tags.front() == "content_hash_mismatch";
}

// Code 0 is no HTTP status, which sets this apart from the errors of errorFromResponse in the same
// domain.
DBError malformedAnswer(const std::string& path) {
    DBError e;
    e.domain = kDBErrorDomain;
    e.code = 0;
    e.message = "The Dropbox server sent an answer that could not be read";
    e.userInfo["path"] = path;
    return e;
}

DBError endlessListing(const std::string& path, net::ListingBound bound) {
    DBError e;
    static_cast<foundation::Error&>(e) = net::stoppedListing("Dropbox", path, bound);
    e.userInfo["path"] = path;
    return e;
}

// The tag may sit at any depth, for instance as the "reason" under "path", so the whole chain is
// searched. Other conflicts, such as a name already taken, return false.
bool isRetryableConflict(const net::HttpResponse& response) {
    if (response.status != 409) return false;
    const json body = parse(response.body);
    if (!body.is_object()) return false;
    const auto tags = errorTags(body.value("error", json()));
    return std::find(tags.begin(), tags.end(), "too_many_write_operations") != tags.end();
}

}  // namespace platform::clouds::dropbox::wire
