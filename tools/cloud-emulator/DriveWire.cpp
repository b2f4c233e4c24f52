/*
 * Builds the JSON bodies of the emulated Drive API and reads the bodies of its requests. A
 * resource is first built whole, by driveFileJson or drivePermissionJson, and a `fields` selection
 * then cuts it down: splitFields breaks the text into names with optional inner selections, and
 * selectObject applies them level by level. The body functions take the spooled file when
 * `bodyFile` is set and the in-memory `body` otherwise. Nothing is kept between calls.
 */
#include "cloud-emulator/DriveWire.h"

#include <fstream>
#include <map>
#include <optional>

#include "platform/foundation/WholeFile.h"

namespace cloud_emulator {

using nlohmann::json;

namespace {

// "a,b(c,d)" -> {a: none, b: "c,d"}; commas inside parentheses belong to the inner selection.
std::map<std::string, std::optional<std::string>> splitFields(const std::string& fields) {
    std::map<std::string, std::optional<std::string>> result;
    std::string name;
    std::string inner;
    int depth = 0;
    bool hasInner = false;
    // Stores the name and inner selection gathered so far and resets them for the next. It runs at
    // each top-level comma and once more after the loop, since the last name has no comma behind
    // it.
    auto flush = [&] {
        auto trim = [](std::string s) {
            const auto first = s.find_first_not_of(' ');
            const auto last = s.find_last_not_of(' ');
            return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
        };
        name = trim(name);
        // "files/id" is the same selection as "files(id)".
        if (const auto slash = name.find('/'); slash != std::string::npos && !hasInner) {
            // The split is at the first slash, and deeper paths are left for the next level:
            // "a/b/c" becomes "a" with inner "b/c", which selectObject splits again.
            inner = name.substr(slash + 1);
            name = name.substr(0, slash);
            hasInner = true;
        }
        // Empty names, as from "a,,b" or an empty selection, add nothing.
        if (!name.empty()) {
            auto& slot = result[name];
            // Inner selections of the same name add up: "files/id,files/name" ends as files with
            // "id,name".
            if (hasInner) slot = slot ? *slot + "," + inner : inner;
        }
        name.clear();
        inner.clear();
        hasInner = false;
    };
    for (char c : fields) {
        // The depth changes inside the conditions, so that only the outermost pair is dropped. For
        // "a(b(c),d)" the nested parentheses fall through to the last branch and inner ends as
        // "b(c),d".
        if (c == '(' && depth++ == 0) {
            hasInner = true;
        } else if (c == ')' && depth > 0 && --depth == 0) {
        } else if (c == ',' && depth == 0) {
            flush();
        } else {
            (depth > 0 ? inner : name) += c;
        }
    }
    flush();
    return result;
}

// Copies the chosen members into a new object and recurses where a name has an inner selection and
// its value is an object; other values, arrays among them, are copied whole. Unknown names are
// skipped without an error, and a selection without names gives {}.
json selectObject(const json& object, const std::string& fields) {
    if (fields == "*") return object;
    json selected = json::object();
    for (const auto& [name, inner] : splitFields(fields)) {
        auto it = object.find(name);
        if (it == object.end()) continue;
        if (inner && it->is_object()) selected[name] = selectObject(*it, *inner);
        else selected[name] = *it;
    }
    return selected;
}

}  // namespace

// `message` goes out twice, beside the code and in the single entry of `errors`; an empty location
// or locationType is left out.
EmulatorResponse driveError(int status, const std::string& reason, const std::string& message, const std::string& domain,
                            const std::string& location, const std::string& locationType) {
    json detail = {{"domain", domain}, {"reason", reason}, {"message", message}};
    if (!location.empty()) detail["location"] = location;
    if (!locationType.empty()) detail["locationType"] = locationType;
    return EmulatorResponse::json(status,
                                  json{{"error", {{"code", status}, {"message", message}, {"errors", json::array({detail})}}}}.dump());
}

EmulatorResponse driveNotFound(const std::string& id) {
    return driveError(404, "notFound", "File not found: " + id + ".", "global", "fileId", "parameter");
}

std::optional<std::string> driveRequestBody(const EmulatorRequest& request) {
    if (request.bodyFile.empty()) return request.body;
    auto body = platform::foundation::readWholeFileText(request.bodyFile);
    if (!body) return std::nullopt;
    return std::move(body.value());
}

// An empty result means success, and only then is `metadata` fit for use: after a parse failure it
// holds whatever the parser gave.
std::optional<EmulatorResponse> driveJsonBody(const EmulatorRequest& request, nlohmann::json& metadata) {
    const auto body = driveRequestBody(request);
    if (!body) return driveError(500, "backendError", "The request body could not be read.");
    metadata = nlohmann::json::object();
    if (body->empty()) return std::nullopt;
    metadata = platform::foundation::parseJson(*body);
    // Valid JSON that is not an object, such as [] or 5, is refused like malformed text, so
    // callers can look up members without checking the type.
    if (metadata.is_discarded() || !metadata.is_object()) return driveError(400, "parseError", "Parse Error");
    return std::nullopt;
}

platform::foundation::Status driveWriteBody(const EmulatorRequest& request, const std::filesystem::path& target,
                                            bool append) {
    std::ofstream out(target, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) return platform::foundation::Error{"DriveService", 0, "Cannot write " + target.string()};
    if (request.bodyFile.empty()) {
        out.write(request.body.data(), static_cast<std::streamsize>(request.body.size()));
    } else {
        std::ifstream in(request.bodyFile, std::ios::binary);
        if (!in) return platform::foundation::Error{"DriveService", 0, "Cannot read " + request.bodyFile.string()};
        char buffer[64 * 1024];
        // The last read may come up short and fail the stream, yet its bytes count: a body of 100
        // KiB gives 65536 bytes, then a failed read with gcount 36864, then 0, which ends the
        // loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
            out.write(buffer, in.gcount());
    }
    // Writes are buffered, so an error such as a full disk may show only here; the stream also
    // remembers an earlier failed write.
    if (!out.flush()) return platform::foundation::Error{"DriveService", 0, "Cannot write " + target.string()};
    return platform::foundation::Status::success();
}

std::uint64_t driveBodySize(const EmulatorRequest& request) {
    if (request.bodyFile.empty()) return request.body.size();
    std::error_code ec;
    const auto size = std::filesystem::file_size(request.bodyFile, ec);
    // On error file_size returns the largest value of its type, so a failure is turned into 0.
    return ec ? 0 : size;
}

json driveFileJson(const DriveItem& item) {
    json file = {{"kind", "drive#file"},
                 {"id", item.id},
                 {"name", item.name},
                 {"mimeType", item.mimeType},
                 {"parents", item.parents},
                 {"trashed", item.trashed},
                 {"explicitlyTrashed", item.explicitlyTrashed},
                 {"createdTime", item.createdTime},
                 {"modifiedTime", item.modifiedTime},
                 {"webViewLink", "https://drive.google.com/file/d/" + item.id + "/view?usp=drivesdk"}};
    if (item.size) {
        file["size"] = std::to_string(*item.size);
        file["webContentLink"] = "https://drive.google.com/uc?id=" + item.id + "&export=download";
    }
    if (!item.md5Checksum.empty()) file["md5Checksum"] = item.md5Checksum;
    // Derived, not stored: a single permission of any type makes the file shared.
    file["shared"] = !item.permissions.empty();
    return file;
}

json drivePermissionJson(const DrivePermission& permission) {
    json answer = {{"kind", "drive#permission"},
                   {"id", permission.id},
                   {"type", permission.type},
                   {"role", permission.role}};
    if (!permission.emailAddress.empty()) answer["emailAddress"] = permission.emailAddress;
    if (!permission.domain.empty()) answer["domain"] = permission.domain;
    if (permission.type == "anyone" || permission.type == "domain") answer["allowFileDiscovery"] = permission.allowFileDiscovery;
    return answer;
}

json driveSelectFields(const json& resource, const std::string& fields, const std::string& defaults) {
    return selectObject(resource, fields.empty() ? defaults : fields);
}

json driveSelectFileFields(const json& file, const std::string& fields) {
    return driveSelectFields(file, fields, "kind,id,name,mimeType");
}

// `files` is an array, which selectObject would copy whole, so its inner selection is applied here
// file by file. "nextPageToken,files(id)" keeps the token, if the list has one, and cuts each file
// to its id.
json driveSelectListFields(const json& list, const std::string& fields) {
    if (fields.empty()) {
        json selected = list;
        // Without a selection the top-level members stay and only the files are cut to their
        // defaults.
        for (auto& file : selected["files"]) file = driveSelectFileFields(file, {});
        return selected;
    }
    if (fields == "*") return list;
    json selected = json::object();
    for (const auto& [name, inner] : splitFields(fields)) {
        auto it = list.find(name);
        if (it == list.end()) continue;
        if (name == "files") {
            json files = json::array();
            for (const auto& file : *it) files.push_back(inner ? selectObject(file, *inner) : file);
            selected["files"] = std::move(files);
        } else {
            selected[name] = *it;
        }
    }
    return selected;
}

}  // namespace cloud_emulator
