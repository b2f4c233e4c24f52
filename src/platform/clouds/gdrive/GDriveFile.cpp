/*
 * Turns the JSON of a Drive file resource into a GDriveFile, and the fields of a new item back
 * into request JSON. Reading is lenient: a missing field, or one of the wrong type, leaves its
 * member at the default and nothing is reported. A caller that must refuse bad records therefore
 * asks brokenListingEntry before it converts. Both read the size through the same helper, so a
 * size that fromJson would silently drop is one that the listing check refuses.
 */
#include "platform/clouds/gdrive/GDriveFile.h"

#include <charconv>
#include <cstdint>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Json.h"
#include "platform/net/ListingGuards.h"
#include "platform/net/Url.h"

namespace platform::clouds::gdrive {

namespace {

// A missing key, a null and a value of another type all come back as an empty string, so callers
// cannot tell them from a field that was sent empty.
std::string text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only items with binary content can be fetched with alt=media; folders and Docs-style items cannot.
bool hasContent(const std::string& mimeType) { return mimeType.rfind("application/vnd.google-apps.", 0) != 0; }

// The service's size ("12", a string; a plain number is read too) as a size; nothing when it is none
// (negative, not a whole number, or beyond 2^63 - 1).
std::optional<std::int64_t> fileSizeOf(const nlohmann::json& size) {
    if (size.is_number_unsigned() && size.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(size.get<std::uint64_t>());
    // A negative or fractional number is not unsigned, and one above 2^63 - 1 fails the
    // comparison; they get this far and, not being strings, end as nothing.
    if (!size.is_string()) return std::nullopt;
    const std::string text = size.get<std::string>();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is checked too: "12a"
    // gives 12 with one character left over and is refused, while "-1" parses whole and is refused
    // by the sign check.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> GDriveFile::brokenListingEntry(const nlohmann::json& file) {
    if (!file.is_object()) return "an entry that is not a record";
    if (text(file, "id").empty()) return "an entry without an id";
    const auto name = file.find("name");
    if (name == file.end() || !name->is_string()) return "an entry without a name";
    if (const auto unusable = net::unusableListedName(name->get<std::string>())) return unusable;
    // A missing size is accepted, since folders have none, but a size that is present and
    // unreadable, even null, refuses the entry.
    if (const auto size = file.find("size"); size != file.end() && !fileSizeOf(*size))
        return "\"" + name->get<std::string>() + "\" with a size no file has";
    return std::nullopt;
}

std::string GDriveFile::contentAddress(const std::string& apiBase, const std::string& identifier) {
    return apiBase + "/drive/v3/files/" + net::percentEncode(identifier) + "?alt=media";
}

GDriveFile GDriveFile::fromJson(const nlohmann::json& file, const std::string& apiBase) {
    GDriveFile result;
    if (!file.is_object()) return result;
    result.title = text(file, "name");
    result.mimeType = text(file, "mimeType");
    result.identifier = text(file, "id");
    if (auto parents = file.find("parents"); parents != file.end() && parents->is_array())
        for (const auto& parent : *parents)
            if (parent.is_string()) result.parents.push_back({parent.get<std::string>()});
    if (auto trashed = file.find("trashed"); trashed != file.end() && trashed->is_boolean())
        result.explicitlyTrashed = trashed->get<bool>();
    if (const auto size = file.find("size"); size != file.end())
        if (const auto bytes = fileSizeOf(*size)) result.fileSize = *bytes;
    if (const std::string modified = text(file, "modifiedTime"); !modified.empty())
        result.modifiedDate = foundation::DateFormatter::dateFromIso8601(modified);
    if (const std::string created = text(file, "createdTime"); !created.empty())
        result.createdDate = foundation::DateFormatter::dateFromIso8601(created);
    // An empty mimeType counts as having content, so a record read with only a few fields still
    // gets an address from its id.
    if (!result.identifier.empty() && hasContent(result.mimeType))
        result.downloadUrl = contentAddress(apiBase, result.identifier);
    if (const std::string link = text(file, "webContentLink"); !link.empty()) result.webContentLink = link;
    if (const std::string md5 = text(file, "md5Checksum"); !md5.empty()) result.md5Checksum = md5;
    return result;
}

// With nothing set this gives an empty object rather than null, so the result can still go out as
// a JSON body.
nlohmann::json GDriveFile::metadataJson() const {
    nlohmann::json metadata = nlohmann::json::object();
    if (!title.empty()) metadata["name"] = title;
    if (!mimeType.empty()) metadata["mimeType"] = mimeType;
    if (!parents.empty()) {
        nlohmann::json ids = nlohmann::json::array();
        for (const auto& parent : parents) ids.push_back(parent.identifier);
        metadata["parents"] = std::move(ids);
    }
    return metadata;
}

}  // namespace platform::clouds::gdrive
