#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud-emulator/EmulatorTypes.h"
#include "cloud-emulator/GraphAuthority.h"
#include "cloud-emulator/GraphStore.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

// Microsoft Graph v1.0 for one OneDrive personal drive, and a second person's drive that shares one
// folder with it. Paths below the mount prefix mirror the service's hosts:
//
//   /v1.0/me/drive                          the drive itself (its id)
//   /v1.0/me/drive/...                      the API (graph.microsoft.com/v1.0); bearer token required
//   /v1.0/drives/{drive-id}/...             the same calls on either drive, by its id; the other
//                                           person's drive needs a token granted Files.ReadWrite.All
//                                           (Files.Read.All for reading)
//       root, root/children, items/{id}, items/{id}/children ($top, $skiptoken paging)
//       items/{id}/content (GET: 302 to /download; PUT: simple upload of at most 250 MB)
//       items/{parent}:/{name}:/content (PUT), items/{parent}:/{name}:/createUploadSession (POST)
//       POST .../children (new folder), PATCH items/{id} (rename, move), POST items/{id}/copy,
//       DELETE items/{id}, POST items/{id}/createLink
//       "@microsoft.graph.conflictBehavior" = fail | rename | replace, in the query or the body
//   /login/{tenant}/oauth2/v2.0/authorize   the sign-in page with its "Allow" link (login.microsoftonline.com)
//   /login/{tenant}/oauth2/v2.0/token       code (with PKCE) and refresh grants
//   /download/{token}                       pre-signed content URLs, no auth, Range honoured
//   /upload/{session}                       upload-session URLs: PUT parts with Content-Range, GET, DELETE;
//                                           once finished, GET answers the stored item (or
//                                           404, when set to forget finished sessions); a session
//                                           expires a week after its last part (404 then, its
//                                           bytes dropped), and its expirationDateTime says when
//   /monitor/{job}                          copy monitors: first 202 "inProgress", then "completed" +
//                                           resourceId, as 303 See Other to the item (the OneDrive
//                                           reference) or as 202 (the newer Graph pages)
//   /share/{token}                          what a "view" link shows: the file's bytes
//   /view/{id}                              what an item's webUrl opens: a page naming the item
//
// A shared folder shows in the owner's root as an entry carrying only `remoteItem` (with the folder's
// drive, id and facets), as the service lists items shared with the user; its contents are reached
// through /drives/{its drive}/items/{its id}.
//
// Request paths arrive percent-decoded, so a name cannot carry "/" or ":" (both are refused names).
// The drive lives in the service root (see GraphStore); capability URLs live in memory and end with
// the process, as the real ones expire. Every call is serialised by one lock.
class GraphService : public EmulatorService {
public:
    // `itemIdPrefix` begins the ids of the drive's items: another account's drive is given its own, as
    // the service's ids of two accounts never meet.
    explicit GraphService(std::filesystem::path serviceRoot, std::string itemIdPrefix = kOwnItemIdPrefix);
    static constexpr const char* kOwnItemIdPrefix = "0A1B2C3D4E5F6071!";

    EmulatorResponse handle(const EmulatorRequest& request) override;

    // Direct access for tests and demos, as if done through the API.
    std::string rootId() const;
    platform::foundation::Result<std::string> addFolder(const std::string& parentId, const std::string& name);
    platform::foundation::Result<std::string> addFile(const std::string& parentId, const std::string& name,
                                                      std::string_view bytes);
    platform::foundation::Status markAsAlbum(const std::string& folderId);
    // A new version of the file `id` saved over it, as another device saves: its id stays, its eTag moves.
    platform::foundation::Status saveOver(const std::string& id, std::string_view bytes);
    // The item, and all a folder holds, gone as a DELETE takes it.
    platform::foundation::Status removeItem(const std::string& id);
    // Id of the child of `folderId` named `name` (any letter case), if there is one.
    std::optional<std::string> childId(const std::string& folderId, const std::string& name) const;
    std::optional<std::string> contentOf(const std::string& id) const;
    // The eTag the item is served with now.
    std::string eTagOf(const std::string& id) const;
    // Another person's drive shares a new folder `name` with this drive's owner: the folder lives in
    // that drive, and this drive's root gets an entry for it. Answers the folder's id in its drive.
    platform::foundation::Result<std::string> shareFolderFromAnotherDrive(const std::string& name);
    static std::string driveId();
    static std::string sharingDriveId();
    // The status of a finished copy's monitor: 303 (the default) or 202.
    void setCopyDoneStatus(int status);
    // After the last piece an upload session is gone: asking its URL answers 404, as the service
    // may, instead of the stored item (the default).
    void setForgetsFinishedUploadSessions(bool forgets);
    // Tokens as a finished sign-in granted `scope` would get them; expiring makes every API call answer 401.
    platform::foundation::Result<GraphTokens> issueTokens(const std::string& scope = kGraphDefaultGrant);
    platform::foundation::Status expireAccessTokens();
    void setClock(std::function<std::chrono::system_clock::time_point()> now);
    // Items per listing page when the request gives no $top (200, as on the service).
    void setDefaultPageSize(int items);

private:
    struct Address;
    struct UploadSession {
        std::string parentId;
        std::string name;
        std::string conflictBehavior;
        std::filesystem::path partFile;
        std::uint64_t received = 0;
        std::optional<std::uint64_t> total;
        std::chrono::system_clock::time_point expires;
    };
    struct CopyJob {
        std::string resourceId;
        int polls = 0;
    };

    EmulatorResponse route(const EmulatorRequest& request);
    EmulatorResponse api(const EmulatorRequest& request, std::string_view apiPath);
    EmulatorResponse driveCall(const EmulatorRequest& request, std::string_view drivePath);
    std::optional<Address> parseAddress(std::string_view drivePath) const;

    EmulatorResponse getItem(const EmulatorRequest& request, const GraphItem& item);
    EmulatorResponse listChildren(const EmulatorRequest& request, const GraphItem& folder);
    EmulatorResponse createFolder(const EmulatorRequest& request, const GraphItem& parent);
    EmulatorResponse updateItem(const EmulatorRequest& request, const GraphItem& item);
    EmulatorResponse copyItem(const EmulatorRequest& request, const GraphItem& item);
    EmulatorResponse deleteItem(const GraphItem& item);
    EmulatorResponse createLink(const EmulatorRequest& request, const GraphItem& item);

    EmulatorResponse redirectToContent(const EmulatorRequest& request, const GraphItem& item);
    EmulatorResponse uploadContent(const EmulatorRequest& request, const GraphItem& parent, const std::string& name);
    EmulatorResponse replaceContent(const EmulatorRequest& request, const GraphItem& item);
    EmulatorResponse createUploadSession(const EmulatorRequest& request, const GraphItem& parent,
                                         const std::string& name);
    EmulatorResponse uploadPart(const EmulatorRequest& request, const std::string& sessionId);
    // Forgets the sessions past their expiry, with the bytes they had received.
    void dropExpiredSessions();
    EmulatorResponse download(const EmulatorRequest& request, const std::string& itemId);
    EmulatorResponse monitor(const std::string& baseUrl, const std::string& jobId);
    EmulatorResponse viewPage(const std::string& itemId);

    // Stores `bytesFile` as `name` in `parent` under the conflict behaviour; 201 new, 200 replaced.
    EmulatorResponse commitFile(const EmulatorRequest& request, const std::string& parentId, const std::string& name,
                                const std::string& conflictBehavior, const std::filesystem::path& bytesFile);
    // Also mints the item's short-lived download URL, hence not const.
    std::string itemJson(const EmulatorRequest& request, const GraphItem& item);
    std::string itemPath(const GraphItem& item) const;
    static std::string eTagOf(const GraphItem& item);
    std::int64_t nowMs() const;
    // The drive of the request being served, chosen by its address (or by the item a capability
    // URL names); item ids of the two drives never meet.
    GraphStore& drive() const { return *m_drive; }
    GraphStore* driveById(std::string_view driveId);
    GraphStore& driveHolding(const std::string& itemId);
    const GraphStore& driveHolding(const std::string& itemId) const;
    std::string idOfDrive(const GraphStore& store) const;
    platform::foundation::Result<std::string> copyAcrossDrives(const GraphItem& item, GraphStore& destination,
                                                              const std::string& destinationId,
                                                              const std::string& name);

    mutable std::mutex m_mutex;
    GraphStore m_store;
    GraphStore m_sharingDrive;
    GraphStore* m_drive = &m_store;
    int m_copyDoneStatus = 303;
    bool m_forgetsFinishedSessions = false;
    std::map<std::string, std::string> m_finishedSessions;  // session -> stored item id
    GraphAuthority m_authority;
    std::function<std::chrono::system_clock::time_point()> m_now;
    int m_defaultPageSize = 200;
    std::map<std::string, std::string> m_downloadTokens;  // token -> item id
    std::map<std::string, std::string> m_shareLinks;      // item id -> token
    std::map<std::string, UploadSession> m_sessions;
    std::map<std::string, CopyJob> m_copyJobs;
};

}  // namespace cloud_emulator
