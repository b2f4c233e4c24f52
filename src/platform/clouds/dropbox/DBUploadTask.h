#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/clouds/dropbox/DBError.h"
#include "platform/clouds/dropbox/DBMetadata.h"
#include "platform/clouds/dropbox/DropboxEndpoints.h"
#include "platform/foundation/Json.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::dropbox {

// One file going up: a single upload request when it fits in one body, otherwise an upload session
// of chunks (start, appends, finish) that resumes at the offset the service reports after a lost chunk.
// The stored file's content_hash must be that of the bytes sent; a damaged new file is removed again.
// A replace (the next version of a revision) always goes through a session whose finish carries the
// content hash of the bytes sent, so that the service refuses damaged bytes rather than put them in
// place of the old version.
class DBUploadTask : public net::HttpCall, public std::enable_shared_from_this<DBUploadTask> {
public:
    struct Plan {
        std::string destination;     // the Dropbox file
        nlohmann::json mode;         // "add" or {".tag": "update", "update": rev}
        bool autorename = true;      // a clash is stored under a new name rather than refused
        std::filesystem::path source;
        std::uint64_t size = 0;
        std::uint64_t maxBody = 0;   // the largest body of one request
        // Told of each request's wait to show (net::HttpCallbacks::waiting).
        std::function<void(const net::RetryWait&)> waiting;
    };
    using Progress = std::function<void(double fraction)>;
    using Done = std::function<void(std::variant<DBMetadata, DBError>)>;

    static std::shared_ptr<DBUploadTask> start(std::shared_ptr<net::HttpTransport> transport, DropboxEndpoints endpoints,
                                               Plan plan, Progress progress, Done done);
    void cancel() override;

private:
    DBUploadTask(std::shared_ptr<net::HttpTransport> transport, DropboxEndpoints endpoints, Plan plan,
                 Progress progress, Done done);

    void sendSingle();
    void sendChunk();
    void send(const std::string& route, const nlohmann::json& args, std::uint64_t length,
              std::function<void(const net::HttpResponse&)> onSuccess);
    nlohmann::json commitArgs() const;
    bool replaces() const { return m_plan.mode.is_object(); }
    // The service's answer to the last request: the stored file, checked against what was sent.
    void stored(const net::HttpResponse& response);
    void finished(std::variant<DBMetadata, DBError> outcome);
    std::function<void()> abandoning();

    std::shared_ptr<net::HttpTransport> m_transport;
    DropboxEndpoints m_endpoints;
    Plan m_plan;
    Progress m_progress;
    Done m_done;
    std::string m_sessionId;
    std::uint64_t m_offset = 0;
    int m_resumes = 0;
    std::shared_ptr<net::HttpCall> m_call;
    // The content hash of the bytes sent, fed by the transport as they go.
    std::shared_ptr<net::ContentDigest> m_sent = net::ContentDigest::make(net::ContentDigest::Kind::DropboxContentHash);
    bool m_cancelled = false;
};

}  // namespace platform::clouds::dropbox
