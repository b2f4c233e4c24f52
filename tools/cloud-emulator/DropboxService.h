#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "cloud-emulator/DropboxListings.h"
#include "cloud-emulator/DropboxOAuth.h"
#include "cloud-emulator/DropboxStore.h"
#include "cloud-emulator/EmulatorTypes.h"

namespace cloud_emulator {

// Dropbox API v2 for one account. Paths below the mount prefix mirror the service's hosts:
//
//   /api/2/files/...       RPC routes (api.dropboxapi.com): list_folder (+ /continue: the next page of
//                          the snapshot, then what changed since; see DropboxListings), get_metadata,
//                          create_folder_v2, delete_v2, move_v2, copy_v2
//   /api/2/sharing/...     create_shared_link_with_settings, list_shared_links
//   /content/2/files/...   content routes (content.dropboxapi.com): download (POST or GET, Range),
//                          upload (at most 150 MiB), upload_session/start, append_v2, finish;
//                          arguments in the Dropbox-API-Arg header (pure ASCII) or the "arg" query
//   /api/oauth2/token      code (with PKCE) and refresh grants
//   /www/oauth2/authorize  the sign-in page with its "Allow" link (www.dropbox.com)
//   /www/scl/fi/{token}/{name}   what a shared link shows: the file's bytes
//
// Every API route needs a bearer token. Route failures are 409 with the service's error unions,
// malformed arguments 400 with text, bad tokens 401. Names compare without case. The account lives
// in the service root (see DropboxStore). Every call holds one lock, except while an upload's bytes
// are copied in and hashed: many clients' uploads proceed at once, and only the commit (the checks of
// the path, the mode and the revision, and the store) runs under the lock, so it stays atomic.
class DropboxService : public EmulatorService {
public:
    static constexpr std::uint64_t kMaxRequestBody = 150ull * 1024 * 1024;

    explicit DropboxService(std::filesystem::path serviceRoot);

    EmulatorResponse handle(const EmulatorRequest& request) override;
    bool servesConcurrently() const override { return true; }

    // Tokens as a finished offline sign-in gets them (access, refresh), for tests and demos;
    // expiring makes every API call answer 401 expired_access_token.
    std::pair<std::string, std::string> issueTokens(const std::string& appKey = "emulator");
    void expireAccessTokens();
    // The redirect URIs registered for an app key (see DropboxOAuth).
    void registerRedirectUri(const std::string& appKey, const std::string& redirectUri);
    // The service's time: stored dates, token lifetimes and how long a listing's cursor stays good.
    void setClock(std::function<std::chrono::system_clock::time_point()> now);
    // The most entries one list_folder page carries, whatever the request's limit.
    void setPageSize(std::size_t entries);
    // The largest body one upload request may carry; lowered by tests to reach the session path cheaply.
    void setMaxRequestBody(std::uint64_t bytes);
    // Every listing from now on shows the item at `path` with the members of the JSON object `fields`
    // in place of its record's own (a size no file has, a name no device can use), as a service that
    // answers badly might. "{}" shows it as stored again.
    void listWithFields(const std::string& path, const std::string& fields);
    // What a stopped run left behind: the bodies it was receiving, and upload sessions that have
    // expired (or whose start is unknown). Done at the start of a run, before any request.
    void sweepLeftovers();

    // An upload session lives this long from its start, as the service's do.
    static constexpr std::chrono::hours kSessionLifetime{24 * 7};

private:
    static constexpr const char* kSessionPrefix = "pid_upload_session:";

    // A new session's id, which carries its start ("pid_upload_session:<random>.<seconds>").
    std::string newSessionId() const;
    // Forgets, with their bytes, the sessions past their lifetime.
    void dropExpiredSessions();

    // What a path argument names: the item, when there is one.
    struct Target {
        std::vector<std::string> components;
        bool isRoot = false;
        std::optional<DropboxEntry> entry;
    };
    struct CommitArgs {
        std::vector<std::string> components;
        std::string mode = "add";  // add, overwrite or update
        std::string rev;           // for update
        bool autorename = false;
        bool strictConflict = false;
        std::string clientModified;
        std::string contentHash;
    };

    // `lock` holds m_mutex; the upload route lets it go while it receives the bytes.
    using Lock = std::unique_lock<std::mutex>;
    EmulatorResponse route(const EmulatorRequest& request, Lock& lock);
    EmulatorResponse rpc(const EmulatorRequest& request, const std::string& route);
    EmulatorResponse content(const EmulatorRequest& request, const std::string& route, Lock& lock);

    EmulatorResponse listFolder(const nlohmann::json& args);
    EmulatorResponse listFolderContinue(const nlohmann::json& args);
    EmulatorResponse listingReply(const DropboxListings::Page& page);
    EmulatorResponse getMetadata(const nlohmann::json& args);
    EmulatorResponse createFolder(const nlohmann::json& args);
    EmulatorResponse deletePath(const nlohmann::json& args);
    EmulatorResponse relocate(const nlohmann::json& args, bool isMove);
    EmulatorResponse createSharedLink(const EmulatorRequest& request, const nlohmann::json& args);
    EmulatorResponse listSharedLinks(const EmulatorRequest& request, const nlohmann::json& args);
    EmulatorResponse showSharedLink(const std::string& token);

    EmulatorResponse download(const EmulatorRequest& request, const nlohmann::json& args);
    EmulatorResponse upload(const EmulatorRequest& request, const nlohmann::json& args, Lock& lock);
    // What an overwrite commit would store over without a revision to match (the file at its path), or "".
    std::string overwriteWithoutRev(const CommitArgs& args);
    EmulatorResponse sessionStart(const EmulatorRequest& request, const nlohmann::json& args);
    EmulatorResponse sessionAppend(const EmulatorRequest& request, const nlohmann::json& args);
    EmulatorResponse sessionFinish(const EmulatorRequest& request, const nlohmann::json& args);

    // Resolves a path, "id:..." or "rev:..." argument; nullopt when the text is malformed.
    std::optional<Target> resolve(const nlohmann::json& args, const char* field, bool allowIds);
    // Reads the arguments alone (no lookup), so it needs no lock.
    static std::optional<CommitArgs> commitArgs(const nlohmann::json& args);
    std::filesystem::path sessionFile(const std::string& sessionId) const;
    // Stores `source` under the commit's rules; on failure answers the WriteError reason union.
    // `verifiedHash`, when given, is the source's content hash, already worked out (and checked
    // against the caller's, when the caller gave one).
    std::variant<DropboxEntry, nlohmann::json> commit(const CommitArgs& args, const std::filesystem::path& source,
                                                      const std::string& verifiedHash = {});
    // The first free name of the service's renaming series for `wanted`.
    std::optional<std::vector<std::string>> freeName(const std::vector<std::string>& wanted, bool conflictedCopy);
    nlohmann::json linkRecord(const EmulatorRequest& request, const DropboxEntry& entry, const std::string& token);
    // Copies the request body into a new file in the store's temporary folder; needs no lock.
    std::optional<std::filesystem::path> receiveBody(const EmulatorRequest& request) const;
    std::uint64_t bodySize(const EmulatorRequest& request) const;

    mutable std::mutex m_mutex;
    std::function<std::chrono::system_clock::time_point()> m_now;
    DropboxStore m_store;
    DropboxOAuth m_oauth;
    DropboxListings m_listings;
    std::size_t m_pageSize = 2000;  // the service's own ceiling on a request's limit
    std::uint64_t m_maxRequestBody = kMaxRequestBody;
    std::map<std::string, bool> m_sessions;  // upload session id -> closed
    std::map<std::string, std::string, std::less<>> m_listedFields;  // by path_lower: see listWithFields
};

}  // namespace cloud_emulator
