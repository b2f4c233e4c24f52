#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clouds/live/LiveListedItem.h"
#include "platform/clouds/live/LiveOperation.h"
#include "platform/foundation/Json.h"

namespace platform::clouds::live {

// Graph answers turned into the records and errors of the Live Connect service:
//
//   Live field      Graph source
//   id              id
//   name            name
//   etag            eTag (none for an item shared from another drive)
//   ctag            cTag, likewise
//   type            bundle with album -> "album"; folder, bundle or package -> "folder"; photo or
//                   image -> "photo"; video -> "video"; audio -> "audio"; else "file"
//   size            size (64-bit)
//   updated_time    lastModifiedDateTime, as "2013-04-05T10:20:30+0000"
//   created_time    createdDateTime, likewise
//   parent_id       parentReference.id
//   count           folder.childCount (folders)
//   link            webUrl
//   source          @microsoft.graph.downloadUrl
//
// An entry for an item shared from another person's drive carries `remoteItem`: its type comes from
// remoteItem's facets and its id is "drives/{remoteItem's drive}/items/{remoteItem.id}", so that it is
// addressed through its own drive. An item reached through another drive (`driveId` given) gets ids
// of that form too, its parent_id included.
//
//   Live error code           Graph
//   resource_already_exists   409 nameAlreadyExists
//   resource_not_found        404 itemNotFound
//   request_token_expired     401 InvalidAuthenticationToken (after a refresh did not help)
//   request_failed            anything else
// A size that is no item's (negative, fractional, beyond 2^63 - 1) is given as 0.
nlohmann::json liveRecordFromDriveItem(const nlohmann::json& driveItem, std::string_view driveId = {});
// What a listing keeps of each entry: that record's "id", "name", "etag", "ctag", "type", "size" and
// "updated_time", made the same way.
LiveListedItem liveListedItemFromDriveItem(const nlohmann::json& driveItem, std::string_view driveId = {});
// Why a listed driveItem cannot be a row (not an object, no id, no usable name, a size no item has),
// or nothing when it can.
std::optional<std::string> brokenListingEntry(const nlohmann::json& driveItem);
// "2024-05-01T09:00:02.57Z" or "...+02:00" -> "2024-05-01T09:00:02+0000"; empty when unreadable.
std::string liveTimestamp(std::string_view rfc3339);
std::string liveErrorCode(std::string_view graphCode);
// The error of a Graph answer with a failure status: the most specific known code of the
// envelope (innerError or innererror, nested), else the outer one.
LiveError liveErrorFromGraphAnswer(int status, const std::string& body);
LiveError liveErrorFromTransport(const foundation::Error& error);
// An answer that arrived but could not be read as the record it should be.
LiveError liveUnreadableAnswer(std::string message);

}  // namespace platform::clouds::live
