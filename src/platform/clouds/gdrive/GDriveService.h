#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/gdrive/GDriveEndpoints.h"
#include "platform/clouds/gdrive/GDriveFetcherService.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::gdrive {

// One Drive client object: runs queries under the authoriser last set, fetching every page of a
// listing before answering and retrying throttled and failed requests (429, 5xx, Drive's 403 rate
// reasons) with back-off; a 401 refreshes the token once, through the one sign-in session that
// every object shares for the account, so parallel requests wait for one refresh. Each screen
// class keeps its own object, and stopping one object's fetches leaves the others' alone. Main run
// loop only.
class GDriveService : public std::enable_shared_from_this<GDriveService> {
public:
    using Completion = std::function<void(foundation::Result<GDriveQueryResult>)>;

    static std::shared_ptr<GDriveService> create(GDriveEndpoints endpoints, std::shared_ptr<net::HttpTransport> transport);

    // The screens read the keychain item afresh and set it before every request; a run sets the one
    // bound to the sign-in it began under (GDriveAuthorization::boundTo).
    void setAuthorizer(std::shared_ptr<GDriveAuthorization> authorizer) { m_authorizer = std::move(authorizer); }
    const std::shared_ptr<GDriveAuthorization>& authorizer() const { return m_authorizer; }

    // Answers once on the main run loop, never inside the call; no answer after stopAllFetchers().
    void executeQuery(const GDriveQuery& query, Completion completion);

    const std::shared_ptr<GDriveFetcherService>& fetcherService() const { return m_fetcherService; }
    const GDriveEndpoints& endpoints() const { return m_endpoints; }
    // Every PUT of a resumable upload is a request of its own, with its set-up and a turn on the
    // main loop between chunks, so small chunks spend a large share of a fast link waiting. Chunks
    // stream from the file, so a large one costs no memory; after a lost chunk the upload goes on
    // from the byte the session says it has.
    static constexpr std::size_t kDefaultUploadChunkSize = 32 * 1024 * 1024;
    // Bytes per PUT of a resumable upload; a multiple of 256 KiB.
    void setUploadChunkSize(std::size_t bytes) { m_uploadChunkSize = bytes; }

private:
    GDriveService(GDriveEndpoints endpoints, std::shared_ptr<net::HttpTransport> transport);
    foundation::Result<std::shared_ptr<net::HttpTransport>> authorisedTransport();

    GDriveEndpoints m_endpoints;
    std::shared_ptr<net::HttpTransport> m_transport;
    std::shared_ptr<GDriveAuthorization> m_authorizer;
    std::shared_ptr<GDriveFetcherService> m_fetcherService;
    std::size_t m_uploadChunkSize = kDefaultUploadChunkSize;
};

}  // namespace platform::clouds::gdrive
