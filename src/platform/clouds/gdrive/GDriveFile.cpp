#include "platform/clouds/gdrive/GDriveFile.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/foundation/DateFormatter.h"
#include "platform/net/Url.h"

namespace platform::clouds::gdrive {

namespace {

std::string text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only items with binary content can be fetched with alt=media; folders and Docs-style items cannot.
bool hasContent(const std::string& mimeType) { return mimeType.rfind("application/vnd.google-apps.", 0) != 0; }

}  // namespace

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
    if (const std::string size = text(file, "size"); !size.empty()) {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
        if (error == std::errc() && end == size.data() + size.size()) result.fileSize = value;
    }
    if (const std::string modified = text(file, "modifiedTime"); !modified.empty())
        result.modifiedDate = foundation::DateFormatter::dateFromIso8601(modified);
    if (!result.identifier.empty() && hasContent(result.mimeType))
        result.downloadUrl = apiBase + "/drive/v3/files/" + net::percentEncode(result.identifier) + "?alt=media";
    if (const std::string link = text(file, "webContentLink"); !link.empty()) result.webContentLink = link;
    if (const std::string md5 = text(file, "md5Checksum"); !md5.empty()) result.md5Checksum = md5;
    return result;
}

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
