#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::clouds::live {

// A Live record's "type".
enum class LiveItemType : std::uint8_t { File, Folder, Album, Photo, Video, Audio };

// "file", "folder", "album", "photo", "video" or "audio".
std::string_view liveTypeName(LiveItemType type);

// One entry of a folder listing, as the screens and requests read it: the "id", "name", "type",
// "size", "updated_time", "etag" and "ctag" of a Live "data" record. A listing of a folder of 100,000 items is
// ordinary, so an entry keeps these alone, the type and time as numbers; the fields no listing reader
// needs ("parent_id", the listed folder itself; "created_time", "count", "link", "source") are left
// with the service.
struct LiveListedItem {
    std::string id;
    std::string name;
    // The version a change of the item is bound to (If-Match); empty when the service gave none, and for
    // an item shared from another drive.
    std::string etag;
    // The version of its content alone (cTag): a rename or a move of the item keeps it, a change of
    // its bytes, or of anything in a folder, gives a new one. Empty when the service gave none.
    std::string ctag;
    // A file's content checksum as the service keeps it (file.hashes.quickXorHash); empty where none.
    std::string quickXorHash;
    std::int64_t size = 0;
    // "updated_time" as seconds since 1970-01-01 UTC; none when the service's time was unreadable.
    std::optional<std::int64_t> updatedSeconds;
    LiveItemType type = LiveItemType::File;

    std::string_view typeName() const { return liveTypeName(type); }
    // A "folder" or an "album".
    bool isFolder() const { return type == LiveItemType::Folder || type == LiveItemType::Album; }
    // "2013-04-05T10:20:30+0000"; empty when unreadable.
    std::string updatedTime() const;
};

// Seconds since 1970-01-01 UTC of "2024-05-01T09:00:02.57Z" or "...+02:00" (fractions dropped); none
// when unreadable.
std::optional<std::int64_t> liveSeconds(std::string_view rfc3339);
// Those seconds as "2024-05-01T09:00:02+0000".
std::string liveTimestampOf(std::int64_t seconds);

}  // namespace platform::clouds::live
