#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace platform::clouds::live {

// How the answer of a Graph call becomes the Live answer record.
enum class LiveAnswerShape {
    Item,     // a driveItem -> one Live record ("id", "name", "type", ...)
    Listing,  // pages of driveItems -> {"data": [records]}
    Link,     // a permission -> {"link": webUrl}
    Empty,    // 204 -> {}
    CopyJob,  // 202 + monitor URL -> the copied item's record
    Content,  // the file's bytes
};

struct GraphCall {
    std::string method;
    std::string path;          // below the API base, percent-encoded
    nlohmann::json body;       // null: no body
    LiveAnswerShape shape = LiveAnswerShape::Item;
    // Sent as If-Match: the service acts only on the item while its eTag is this one (else 412).
    std::string ifMatch;
    bool operator==(const GraphCall&) const = default;
};

enum class LiveOverwriteOption { DoNotOverwrite = 0, Overwrite = 1, Rename = 2 };

// The Live Connect requests the program makes, as Microsoft Graph v1.0 calls:
//
//   Live                                   Graph
//   GET me/skydrive                        GET /me/drive/root
//   GET me/skydrive/files                  GET /me/drive/root/children (every @odata.nextLink page)
//   GET {folder-id}/files                  GET /me/drive/items/{id}/children
//   GET {id}                               GET /me/drive/items/{id}
//   GET {id}/shared_read_link              POST /me/drive/items/{id}/createLink {"type":"view","scope":"anonymous"}
//   GET {id}/shared_edit_link              POST ... createLink {"type":"edit","scope":"anonymous"}
//   GET {id}/content (download)            GET /me/drive/items/{id}/content (302 to the bytes)
//   POST {folder-id} {"name",type:folder}  POST /me/drive/items/{id}/children {"name","folder":{},conflict fail}
//   PUT {id} {"name"}                      PATCH /me/drive/items/{id} {"name"}
//   MOVE {id} {"destination"}              PATCH /me/drive/items/{id} {"parentReference":{"id"}}
//   COPY {id} {"destination"}              POST /me/drive/items/{id}/copy {"parentReference":{"driveId","id"}}
//                                          + monitor
//   DELETE {id}                            DELETE /me/drive/items/{id}
//   PUT {folder-id}/files/{name} (upload)  PUT /me/drive/items/{id}:/{name}:/content?@microsoft.graph.conflictBehavior=...
//
// "me/skydrive" stands for the root wherever an id may stand. Paths may carry a leading "/".
// An item of another person's drive, shared with the user, has the id "drives/{drive-id}/items/{id}"
// and is addressed through its own drive: /drives/{drive-id}/items/{id}.
foundation::Result<GraphCall> graphCallForGet(std::string_view livePath);
foundation::Result<GraphCall> graphCallForPost(std::string_view livePath, const nlohmann::json& body);
foundation::Result<GraphCall> graphCallForPut(std::string_view livePath, const nlohmann::json& body);
foundation::Result<GraphCall> graphCallForDelete(std::string_view livePath);
// The destination must be a real folder id: Graph's moves and copies do not take the root alias.
foundation::Result<GraphCall> graphCallForMove(std::string_view livePath, std::string_view destinationId);
// `destinationDriveId`: the drive of the destination folder, sent beside its id.
foundation::Result<GraphCall> graphCallForCopy(std::string_view livePath, std::string_view destinationId,
                                               std::string_view destinationDriveId = {});
foundation::Result<GraphCall> graphCallForDownload(std::string_view livePath);
foundation::Result<GraphCall> graphCallForUpload(std::string_view folderId, std::string_view fileName,
                                                 LiveOverwriteOption overwrite);
// The upload session call for a file too large for one request.
foundation::Result<GraphCall> graphCallForUploadSession(std::string_view folderId, std::string_view fileName,
                                                        LiveOverwriteOption overwrite);
// The item named `fileName` in the folder, by name: GET .../items/{id}:/{name}.
foundation::Result<GraphCall> graphCallForChildNamed(std::string_view folderId, std::string_view fileName);

// "/me/drive/root" for "me/skydrive", "/drives/{d}/items/{id}" for an item of another drive, else
// "/me/drive/items/{id}".
std::string graphItemPath(std::string_view liveId);
bool isLiveRootAlias(std::string_view liveId);
// The id of an item reached through drive `driveId`: "drives/{driveId}/items/{itemId}".
std::string qualifiedLiveId(std::string_view driveId, std::string_view itemId);
// The drive named by an id or path of the form "drives/{d}/items/{id}[/...]"; empty for the user's own.
std::string liveDriveOf(std::string_view livePath);
// The Graph item id inside a Live id: "{id}" of "drives/{d}/items/{id}", else the id itself.
std::string graphItemIdOf(std::string_view liveId);

}  // namespace platform::clouds::live
