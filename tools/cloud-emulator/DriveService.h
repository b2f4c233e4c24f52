#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cloud-emulator/DriveOAuth.h"
#include "cloud-emulator/DriveStore.h"
#include "cloud-emulator/DriveUploads.h"
#include "cloud-emulator/EmulatorTypes.h"

namespace cloud_emulator {

// The emulated Drive API v3, over one folder. Below its mount prefix it mirrors the real hosts:
//
//   /drive/v3/files[/{id}[/copy]]   www.googleapis.com/drive/v3/...   list, get (alt=media with
//                                                                      Range), create, update, copy, delete
//   /drive/v3/files/{id}/permissions                                   permissions.create and .list
//   /upload/drive/v3/files[/{id}]   www.googleapis.com/upload/...     media, multipart, resumable uploads
//                                                                      (POST: a new file; PATCH: new content)
//   /o/oauth2/v2/auth               accounts.google.com/...           the consent page
//   /oauth2/token                   oauth2.googleapis.com/token       code exchange and refresh
//
// Every API call needs "Authorization: Bearer" with a token the token endpoint issued (401 authError
// otherwise), except the PUTs to a resumable session URL. Names may repeat within a folder, "root"
// stands for the top folder, native documents (application/vnd.google-apps.*) have no content, and a
// delete is permanent while `trashed` is a flag set through update.
class DriveService : public EmulatorService {
public:
    explicit DriveService(std::filesystem::path serviceRoot);

    EmulatorResponse handle(const EmulatorRequest& request) override;

    // Dates of new and changed items come from `now` (the system clock unless set).
    void setNow(DriveStore::Now now);
    // Ends every access token issued so far, so that the next call is answered 401 until the
    // client refreshes.
    platform::foundation::Status expireAccessTokens() { return m_oauth.expireAccessTokens(); }
    const std::string& rootId() const { return m_store.rootId(); }

    // Direct access for tests, on the thread that serves the calls, as the API answers them: the
    // untrashed children of a folder in the service's order, each with `fields` of it (files.list),
    // and a file's bytes (alt=media; none for a folder or a native document).
    std::vector<nlohmann::json> childrenOf(const std::string& folderId, const std::string& fields) const;
    std::optional<std::string> contentOf(const std::string& id) const;
    // A new file `name` holding `bytes` saved into the folder `parentId` from elsewhere; answers its id.
    platform::foundation::Result<std::string> addFile(const std::string& parentId, const std::string& name, std::string_view bytes);
    // New bytes saved over the file `id`, as another device saves them: its id stays, its checksum moves.
    platform::foundation::Status saveOver(const std::string& id, std::string_view bytes);

private:
    // What handle() answers, before the Date header every answer carries.
    EmulatorResponse answer(const EmulatorRequest& request);
    EmulatorResponse api(const EmulatorRequest& request);
    EmulatorResponse list(const EmulatorRequest& request);
    EmulatorResponse get(const EmulatorRequest& request, const std::string& id);
    EmulatorResponse create(const EmulatorRequest& request);
    EmulatorResponse update(const EmulatorRequest& request, const std::string& id);
    // files.update with an upload: new bytes for a blob, with the metadata changes sent beside them.
    EmulatorResponse replaceContent(const std::string& id, const nlohmann::json& changes,
                                    const std::filesystem::path& content, const DriveUploads::Query& query);
    // The changes of files.update (name, modifiedTime, trashed; addParents / removeParents of the
    // query), checked and then applied; the refusal when one is not allowed, with nothing changed.
    std::optional<EmulatorResponse> applyChanges(DriveItem& item, const nlohmann::json& changes,
                                                 const std::map<std::string, std::string>& query);
    EmulatorResponse copy(const EmulatorRequest& request, const std::string& id);
    // DriveService_Permissions.cpp: permissions.create and permissions.list of a file or folder.
    EmulatorResponse createPermission(const EmulatorRequest& request, const std::string& id);
    EmulatorResponse listPermissions(const EmulatorRequest& request, const std::string& id);
    EmulatorResponse remove(const std::string& id);
    // Validates the metadata of a new file (name, type, parent) and stores it with `content`.
    EmulatorResponse createItem(const nlohmann::json& metadata, const std::filesystem::path* content,
                                const std::string& mediaType, const std::string& fields);
    // The "parents" of new metadata, resolved and checked; the refusal when one is not a usable folder.
    std::optional<EmulatorResponse> readParents(const nlohmann::json& metadata, std::vector<std::string>& parents);
    EmulatorResponse fileAnswer(const DriveItem& item, const std::string& fields);
    EmulatorResponse saved(EmulatorResponse answer);

    DriveStore m_store;
    DriveOAuth m_oauth;
    DriveUploads m_uploads;
    platform::foundation::Status m_loaded;
};

}  // namespace cloud_emulator
