#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Clock.h"

namespace platform::clouds::gdrive {

inline constexpr const char* kGDriveFolderMimeType = "application/vnd.google-apps.folder";

struct GDriveParentReference {
    std::string identifier;
};

// One Drive item in the object model the screens know (title, fileSize, modifiedDate, downloadUrl...),
// filled from and written to the v3 wire names (name, size, modifiedTime, alt=media...).
struct GDriveFile {
    std::string title;
    std::string mimeType;
    std::string identifier;
    std::vector<GDriveParentReference> parents;
    // In the trash (the service's `trashed`, whether put there directly or with its folder).
    bool explicitlyTrashed = false;
    // Absent for folders and native documents.
    std::optional<std::int64_t> fileSize;
    std::optional<foundation::WallTime> modifiedDate;
    // When the service made the item (its createdTime).
    std::optional<foundation::WallTime> createdDate;
    // The alt=media address of the content; absent where there is no content to fetch.
    std::optional<std::string> downloadUrl;
    std::optional<std::string> webContentLink;
    // The service's MD5 of the content (lowercase hex), by which a transfer is checked; blobs only.
    std::optional<std::string> md5Checksum;

    void setTitle(std::string value) { title = std::move(value); }
    void setMimeType(std::string value) { mimeType = std::move(value); }
    void setParents(std::vector<GDriveParentReference> value) { parents = std::move(value); }
    bool isFolder() const { return mimeType == kGDriveFolderMimeType; }

    // From a v3 file resource; `apiBase` makes the download address. Missing fields stay empty, and so
    // does a size that is no file's (not a whole number from 0 to 2^63 - 1).
    static GDriveFile fromJson(const nlohmann::json& file, const std::string& apiBase);
    // The address a file's content is fetched from, on the service at `apiBase`.
    static std::string contentAddress(const std::string& apiBase, const std::string& identifier);
    // Why a listed file resource cannot be a row (not an object, no id, no usable name, a size no file
    // has), or nothing when it can.
    static std::optional<std::string> brokenListingEntry(const nlohmann::json& file);
    // The v3 metadata of a new item: name, mimeType and parents, each only when set.
    nlohmann::json metadataJson() const;
};

// The `fields` selection that fills every member above.
inline constexpr const char* kGDriveFileFields =
    "id,name,mimeType,parents,trashed,explicitlyTrashed,size,modifiedTime,createdTime,webContentLink,md5Checksum";

}  // namespace platform::clouds::gdrive
