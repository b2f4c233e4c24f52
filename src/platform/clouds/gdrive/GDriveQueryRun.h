#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/clouds/gdrive/GDriveEndpoints.h"
#include "platform/clouds/gdrive/GDriveFetcherService.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/foundation/Json.h"
#include "platform/net/ListingGuards.h"

namespace platform::clouds::gdrive {

// One executeQuery: the v3 requests that carry out a query of the old object model, in order, each
// through the service's fetchers. Kept alive by the fetch in flight; when its service stops all
// fetchers it ends without answering.
class GDriveQueryRun : public std::enable_shared_from_this<GDriveQueryRun> {
public:
    using Completion = std::function<void(foundation::Result<GDriveQueryResult>)>;

    GDriveQueryRun(GDriveEndpoints endpoints, std::shared_ptr<GDriveFetcherService> fetchers, GDriveQuery query,
                   std::size_t uploadChunkSize, Completion completion);
    void start();

private:
    using OnAnswer = std::function<void(const net::HttpResponse&)>;

    void listPage(const std::string& pageToken);
    void insert();
    void patch();
    void remove();
    void get();
    void moveToParent();
    void copy();

    // GDriveQueryRun_Upload.cpp
    void uploadMultipart();
    void openUploadSession();
    void sendChunk(std::uint64_t offset);
    void askUploadStatus();
    std::uint64_t uploadLength() const;
    bool updatesContent() const;
    std::string uploadTarget(const std::string& uploadType) const;

    // Sends `request`; `onAnswer` gets the answers whose status is in [200, 300) or equals `alsoAccept`,
    // every other answer or failure ends the run with its Error.
    // `sending` hears the request body's progress as it goes out.
    void send(net::HttpRequest request, OnAnswer onAnswer, int alsoAccept = 0,
              GDriveFetcher::SendProgressHandler sending = {});
    net::HttpRequest jsonRequest(std::string method, std::string url, const nlohmann::json& body) const;
    // Answers with the file in a successful answer's body; an uploaded file must have the MD5 of the
    // bytes sent.
    void finishWithFile(const net::HttpResponse& response);
    void removeDamagedUpload(const GDriveFile& written);
    void fail(foundation::Error error);
    void succeed(GDriveQueryResult result);

    GDriveEndpoints m_endpoints;
    std::shared_ptr<GDriveFetcherService> m_fetchers;
    GDriveQuery m_query;
    std::size_t m_chunkSize;
    Completion m_completion;
    GDriveQueryResult m_result;
    std::string m_sessionUrl;
    // The MD5 of the upload's bytes, taken as they go out.
    std::shared_ptr<net::ContentDigest> m_sent = net::ContentDigest::make(net::ContentDigest::Kind::Md5);
    int m_statusQueries = 0;
    net::ListingPages m_pages;
};

}  // namespace platform::clouds::gdrive
