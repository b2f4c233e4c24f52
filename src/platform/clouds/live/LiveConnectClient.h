#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/clouds/live/LiveAuthDelegate.h"
#include "platform/clouds/live/LiveConnectEnvironment.h"
#include "platform/clouds/live/LiveConnectSession.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/OAuth2Session.h"

namespace platform::clouds::live {

// The operations and their answers (LiveOperationDelegate.h) and the overwrite options
// (LiveGraphMapping.h), which carry JSON, are included only where they are used.
struct GraphCall;
struct LiveError;
struct LiveOperation;
class LiveOperationDelegate;
enum class LiveOverwriteOption;

enum LiveConnectErrorCode {
    kLiveInvalidArgument = 1,  // the client id is missing or still the placeholder
    kLiveLoginPending = 2,     // a sign-in is already waiting for its redirect
    kLiveNoBrowser = 3,        // the sign-in page could not be shown
    kLiveLoginCancelled = 4,
};

// The SkyDrive account: the Live Connect client's operations and answers, spoken to Microsoft Graph
// (see LiveGraphMapping.h and LiveRecords.h for how paths and records translate). Tokens live in the
// keychain item "VeltFiles: SkyDrive", so a session outlives the process. Main run loop only; every
// answer is posted there, never given inside the call.
class LiveConnectClient : public std::enable_shared_from_this<LiveConnectClient> {
public:
    static constexpr const char* kKeychainItem = "VeltFiles: SkyDrive";
    static constexpr const char* kScopesKeychainItem = "VeltFiles: SkyDrive scopes";
    static constexpr const char* kClientIdPlaceholder = "%CLIENT_ID%";

    // Refuses the placeholder client id; otherwise restores any stored session and answers
    // authCompleted once with `userState`.
    static foundation::Result<std::shared_ptr<LiveConnectClient>> initWithClientIdScopesDelegateUserState(
        const std::string& clientId, const std::vector<std::string>& scopes, std::shared_ptr<LiveAuthDelegate> delegate,
        const std::string& userState);

    // Null while nobody is signed in.
    std::shared_ptr<const LiveConnectSession> session() const { return m_session; }

    // Empty `scopes`: those of creation. Answers at once (on the loop) when the session covers them;
    // otherwise opens the sign-in page for them and the creation scopes, and answers when
    // handleRedirect() brings the outcome. While one sign-in waits, another is refused. `presentingController` is not used: the page opens in
    // the browser rather than over a screen.
    foundation::Status login(const void* presentingController, std::vector<std::string> scopes,
                             std::shared_ptr<LiveAuthDelegate> delegate, const std::string& userState);
    // True when `url` is this client's redirect, with the state of the sign-in waiting for it.
    bool handleRedirect(const std::string& url);
    // Gives up a waiting sign-in (the person closed the page); answered by authFailed.
    void cancelLogin();
    void logout();
    void logoutWithDelegate(std::shared_ptr<LiveAuthDelegate> delegate, const std::string& userState);

    using Delegate = std::shared_ptr<LiveOperationDelegate>;
    std::shared_ptr<LiveOperation> getWithPath(const std::string& path, Delegate delegate, const std::string& userState);
    std::shared_ptr<LiveOperation> postWithPath(const std::string& path, const nlohmann::json& dictBody,
                                                Delegate delegate, const std::string& userState);
    // With `ifMatch` (an eTag the item was listed with) the rename, move or delete happens only while
    // the item is still that version; otherwise it fails with the service's 412.
    std::shared_ptr<LiveOperation> putWithPath(const std::string& path, const nlohmann::json& dictBody,
                                               Delegate delegate, const std::string& userState,
                                               const std::string& ifMatch = {});
    std::shared_ptr<LiveOperation> deleteWithPath(const std::string& path, Delegate delegate,
                                                  const std::string& userState, const std::string& ifMatch = {});
    std::shared_ptr<LiveOperation> moveFromPath(const std::string& path, const std::string& destination,
                                                Delegate delegate, const std::string& userState,
                                                const std::string& ifMatch = {});
    std::shared_ptr<LiveOperation> copyFromPath(const std::string& path, const std::string& destination,
                                                Delegate delegate, const std::string& userState);
    // "<id>/content": the whole file in the operation's `data`.
    std::shared_ptr<LiveOperation> downloadFromPath(const std::string& path, Delegate delegate,
                                                    const std::string& userState);
    // As downloadFromPath, into `destination` (replaced only by a complete file) for files too large
    // for memory.
    std::shared_ptr<LiveOperation> downloadFromPathToFile(const std::string& path,
                                                          const std::filesystem::path& destination,
                                                          Delegate delegate, const std::string& userState);
    // Answered with the stored item's record ("name" is the name it got, "id").
    std::shared_ptr<LiveOperation> uploadToPath(const std::string& folderId, const std::string& fileName,
                                                std::string data, LiveOverwriteOption overwrite, Delegate delegate,
                                                const std::string& userState);
    std::shared_ptr<LiveOperation> uploadToPathFromFile(const std::string& folderId, const std::string& fileName,
                                                        const std::filesystem::path& source,
                                                        LiveOverwriteOption overwrite, Delegate delegate,
                                                        const std::string& userState);

private:
    struct Task;
    struct PendingLogin {
        std::shared_ptr<LiveAuthDelegate> delegate;
        std::string userState;
        std::vector<std::string> scopes;
    };

    LiveConnectClient(std::string clientId, std::vector<std::string> scopes, LiveConnectEnvironment environment);
    void configureOAuth(const std::vector<std::string>& liveScopes);
    void restoreSession(std::shared_ptr<LiveAuthDelegate> delegate, const std::string& userState);
    void finishLogin(foundation::Result<net::TokenSet> outcome);
    // The retrying transport of the requests of work begun under `signIn`.
    std::shared_ptr<net::HttpTransport> transportFor(net::SignIn signIn) const;

    std::shared_ptr<Task> makeTask(const std::string& path, const std::string& method, Delegate delegate,
                                   const std::string& userState);
    net::HttpRequest apiRequest(const GraphCall& call) const;
    void run(const std::shared_ptr<Task>& task, foundation::Result<GraphCall> call);
    // Sends through the retrying runner; a transport error or a failure status answers the task.
    void send(const std::shared_ptr<Task>& task, net::HttpRequest request,
              std::function<void(const net::HttpResponse&)> onSuccess, net::HttpCallbacks progress = {});
    // Sends through the retrying runner and hands over whatever came back, failure statuses included.
    void exchange(const std::shared_ptr<Task>& task, net::HttpRequest request,
                  std::function<void(foundation::Result<net::HttpResponse>)> onAnswer, net::HttpCallbacks progress = {});
    // A folder's listing as its pages come (LiveConnectClient_Requests.cpp).
    struct Listing;
    void fetchPage(const std::shared_ptr<Task>& task, std::string url, std::shared_ptr<Listing> listing);
    void withFolderId(const std::shared_ptr<Task>& task, const std::string& liveId,
                      std::function<void(const std::string&)> then);
    // The id of the user's own drive, asked once.
    void withDriveId(const std::shared_ptr<Task>& task, std::function<void(const std::string&)> then);
    // The "id" of the item at `graphPath`, asked once and kept in `remembered` (a member of this client).
    void withRememberedId(const std::shared_ptr<Task>& task, const std::string& graphPath, std::string& remembered,
                          const char* unreadable, std::function<void(const std::string&)> then);
    void pollCopy(const std::shared_ptr<Task>& task, std::string monitorUrl);
    void readCopyMonitor(const std::shared_ptr<Task>& task, const std::string& monitorUrl,
                         const net::HttpResponse& response);
    void startDownload(const std::shared_ptr<Task>& task, std::optional<std::filesystem::path> destination);
    // What the item's record says of its content; empty or none where the service gave nothing.
    struct StoredContent {
        std::string quickXorHash;
        std::optional<std::uint64_t> size;
    };
    // The content, checked against the item's size and quickXorHash where the service gave them.
    void fetchContent(const std::shared_ptr<Task>& task, const GraphCall& call, const StoredContent& stored,
                      std::optional<std::filesystem::path> destination);
    void startUpload(const std::shared_ptr<Task>& task, const std::string& folderId, const std::string& fileName,
                     LiveOverwriteOption overwrite, std::uint64_t size);
    void uploadPart(const std::shared_ptr<Task>& task, std::string uploadUrl, std::uint64_t offset);
    // After a failed or doubtful piece: asks the session where it stands and resumes from there.
    void recoverUpload(const std::shared_ptr<Task>& task, std::string uploadUrl);
    // A session answer (a piece's or a status query's): the stored item ends the upload, a range
    // still expected sends the piece starting there. False when the answer tells neither.
    bool continueUploadFrom(const std::shared_ptr<Task>& task, const std::string& uploadUrl,
                            const net::HttpResponse& response);
    // Every byte went out but the session is gone (`gone` is its answer): the service may forget a
    // finished session, so the folder is asked for the item by name. Only a file of the size and
    // checksum of the bytes sent counts as the upload; whatever else stands there is left alone.
    void findFinishedUpload(const std::shared_ptr<Task>& task, const net::HttpResponse& gone);
    // The item an upload made: it must hold the bytes sent, or it is removed again and the upload fails.
    void uploaded(const std::shared_ptr<Task>& task, const nlohmann::json& item);
    void succeed(const std::shared_ptr<Task>& task, nlohmann::json result);
    void fail(const std::shared_ptr<Task>& task, LiveError error);

    std::string m_clientId;
    std::vector<std::string> m_scopes;
    LiveConnectEnvironment m_environment;
    std::shared_ptr<net::OAuth2Session> m_oauth;
    std::vector<std::string> m_oauthScopes;
    std::shared_ptr<const LiveConnectSession> m_session;
    std::optional<PendingLogin> m_pendingLogin;
    // Ids read under the present sign-in: another account's would name none of its items.
    std::string m_rootId;
    std::string m_driveId;
};

}  // namespace platform::clouds::live
