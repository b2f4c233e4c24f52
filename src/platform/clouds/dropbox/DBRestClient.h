#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/clouds/dropbox/DBRestClientDelegate.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/ListingGuards.h"

namespace platform::clouds::dropbox {

// The requests one owner makes to Dropbox. Several may be outstanding; answers come in any order,
// always on the main run loop and never inside the call that started them. Each request keeps the
// delegate alive until it is answered or cancelled; a cancelled request gets no answer at all.
class DBRestClient : public std::enable_shared_from_this<DBRestClient> {
public:
    // One request body at most this large; bigger files go up in an upload session of such chunks.
    static constexpr std::uint64_t kMaxSingleUpload = 150ull * 1024 * 1024;

    // Every request of the client belongs to `signIn` (by default the session's sign-in now): once the
    // account is unlinked or linked again it fails as an unlinked request does, so work begun under one
    // sign-in never goes on under another.
    static std::shared_ptr<DBRestClient> create(std::shared_ptr<DBSession> session);
    static std::shared_ptr<DBRestClient> create(std::shared_ptr<DBSession> session, net::SignIn signIn);
    ~DBRestClient();
    DBRestClient(const DBRestClient&) = delete;
    DBRestClient& operator=(const DBRestClient&) = delete;

    void setDelegate(std::weak_ptr<DBRestClientDelegate> delegate) { m_delegate = std::move(delegate); }
    // Lowered by tests to reach upload sessions with small files.
    void setMaxSingleUpload(std::uint64_t bytes) { m_maxSingleUpload = bytes; }
    // Lowered by tests to reach a tree's bounds with small listings.
    void setTreeListingLimits(const net::ListingLimits& limits) { m_treeLimits = limits; }

    // A folder with its children (all pages), or a file's own record. Entries that cannot be rows are
    // named in the folder's leftOut(), so that a caller never takes them for absent.
    void loadMetadata(const std::string& path);
    // A folder with every item at any depth below it (all pages of one recursive listing), each with its
    // whole path, as its contents (and what it left out, as loadMetadata); a file's own record when the
    // path names a file.
    void loadTree(const std::string& path);
    // The item's own record, without a folder's children.
    void loadItemMetadata(const std::string& path);
    // The record of the item Dropbox knows by `itemId` ("id:…"), with the path where it lies now.
    void loadItemMetadataWithId(const std::string& itemId);
    // Into `destPath`, replacing what is there, once the whole file has arrived.
    void loadFile(const std::string& path, const std::string& destPath);
    void loadFile(const std::string& path, const std::string& rev, const std::string& destPath);
    // The file as `listed` showed it: that revision, refused unless it has the listed size and content
    // hash, whatever the answer itself says.
    void loadFile(const std::string& path, const std::string& destPath, const DBMetadata& listed);
    // `filename` in the folder `toPath`. With `parentRev` the upload is the next version of that
    // revision; without one, and whenever the revision is no longer current, a clash is stored under a
    // new name. Missing folders of the destination are created.
    void uploadFile(const std::string& filename, const std::string& toPath, const std::optional<std::string>& parentRev,
                    const std::string& fromPath);
    // What an upload does when the name is taken by something other than its parent revision.
    enum class OnClash { StoreUnderNewName, Refuse };
    void uploadFile(const std::string& filename, const std::string& toPath, const std::optional<std::string>& parentRev,
                    const std::string& fromPath, OnClash onClash);
    void createFolder(const std::string& path);
    void deletePath(const std::string& path);
    // A file only while its current revision is `parentRev`; a newer version stays and the delete fails.
    void deletePath(const std::string& path, const std::string& parentRev);
    // The item Dropbox knows by `itemId` ("id:…", as its metadata gives it), wherever it is now: never
    // another item that took its path meanwhile. Answered as deletePath, with `itemId` as the path.
    void deleteItemWithId(const std::string& itemId);
    void movePath(const std::string& fromPath, const std::string& toPath);
    void copyPath(const std::string& fromPath, const std::string& toPath);
    void loadSharableLinkForFile(const std::string& path);

    // The load started with exactly this path text; nothing when there is none.
    void cancelFileLoad(const std::string& path);
    // Uploads whose device path, destination folder or destination file is `path`.
    void cancelFileUpload(const std::string& path);
    void cancelAllRequests();
    std::size_t requestCount() const { return m_requests.size(); }
    const net::SignIn& signIn() const { return m_signIn; }

private:
    enum class Kind { Metadata, Load, Upload, Folder, Delete, Move, Copy, Link };
    struct Request {
        Kind kind;
        std::string path;         // the text the request was made with
        std::string destination;  // loads: the device path; uploads: the Dropbox file
        std::string source;       // uploads: the device path
        std::shared_ptr<net::HttpCall> call;
        std::shared_ptr<DBRestClientDelegate> delegate;
    };
    using Answer = std::function<void(DBRestClientDelegate&)>;
    using Reply = std::function<void(foundation::Result<net::HttpResponse>)>;

    DBRestClient(std::shared_ptr<DBSession> session, net::SignIn signIn);

    std::uint64_t begin(Request request);
    // Ends a request: drops it, then gives its delegate `answer`. Nothing for a request already gone.
    void finish(std::uint64_t id, const Answer& answer);
    bool isActive(std::uint64_t id) const { return m_requests.contains(id); }
    void setCall(std::uint64_t id, std::shared_ptr<net::HttpCall> call);
    // Posts `answer` (used when a request fails before anything is sent).
    void finishSoon(std::uint64_t id, Answer answer);
    // Sends an RPC route's request; `reply` runs only while the request is still active.
    void rpc(std::uint64_t id, const std::string& route, const nlohmann::json& args, Reply reply);
    net::HttpRequest contentRequest(const std::string& route, const nlohmann::json& args) const;
    // `reply` runs only while the request is still active. Dropped unrun (the run loop discarded the
    // answer as the program ends), it forgets the request, so that its delegate is let go.
    Reply guarded(std::uint64_t id, Reply reply);
    std::function<void()> forgetting(std::uint64_t id);
    // Drops a request without answering, cancelling its call.
    void forget(std::uint64_t id);
    void cancelWhere(const std::function<bool(const Request&)>& matches);
    // Gives the delegate of a request that goes on (progress) `answer`.
    void notify(std::uint64_t id, const Answer& answer);
    // What tells the request's delegate of a wait to show.
    std::function<void(const net::RetryWait&)> tellingWaits(std::uint64_t id);
    // Ends the request with its kind's failure answer when `result` is not a 200; true then.
    bool failed(std::uint64_t id, const foundation::Result<net::HttpResponse>& result);
    void fail(std::uint64_t id, const DBError& error);

    // A folder's listing, or a tree's, as its pages come.
    struct Listing {
        explicit Listing(std::optional<std::string> folder, const net::ListingLimits& treeLimits)
            : pages(folder ? net::ListingPages() : net::ListingPages(net::ListingOf::Tree, treeLimits)),
              listedFolder(std::move(folder)) {}
        std::vector<DBMetadata> children;
        std::vector<DBMetadata::LeftOutEntry> leftOut;
        net::ListingPages pages;
        // The folder a listing of its own children is of; none for a whole tree.
        std::optional<std::string> listedFolder;
        // The service's time as it answered the first page, when it told it.
        std::optional<foundation::WallTime> answeredAt;
    };
    void listPage(std::uint64_t id, const std::string& route, const nlohmann::json& args,
                  std::shared_ptr<Listing> listing);
    // `whereAsked`: the record keeps the path it was asked by, else the path the answer gives.
    void loadItemRecord(std::uint64_t id, const std::string& normalized, bool whereAsked = true);
    void relocate(Kind kind, const std::string& fromPath, const std::string& toPath);
    // delete_v2 for `asked` (the text the request was made with), sent as `target`.
    void deleteTarget(const std::string& asked, const std::string& target, const std::string& parentRev);
    void listLinkAfterClash(std::uint64_t id, const std::string& normalized);

    std::shared_ptr<DBSession> m_session;
    net::SignIn m_signIn;
    std::shared_ptr<net::HttpTransport> m_transport;
    std::weak_ptr<DBRestClientDelegate> m_delegate;
    std::map<std::uint64_t, Request> m_requests;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_maxSingleUpload = kMaxSingleUpload;
    net::ListingLimits m_treeLimits = net::limitsOf(net::ListingOf::Tree);
};

}  // namespace platform::clouds::dropbox
