#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clouds/gdrive/GDriveFetcher.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::gdrive {

// Makes the fetchers of one Drive service object and knows which of them are running, so that
// stopAllFetchers() ends exactly this service's fetches while other service objects' go on.
class GDriveFetcherService : public std::enable_shared_from_this<GDriveFetcherService> {
public:
    // The transport a fetch starts on: it adds the service's authorisation and retries.
    using TransportSource = std::function<foundation::Result<std::shared_ptr<net::HttpTransport>>()>;

    static std::shared_ptr<GDriveFetcherService> create(TransportSource source);

    std::shared_ptr<GDriveFetcher> fetcherWithURLString(const std::string& url);
    std::shared_ptr<GDriveFetcher> fetcherWithRequest(net::HttpRequest request);
    // Stops every running fetch of this service; none of them answers.
    void stopAllFetchers();

private:
    friend class GDriveFetcher;
    explicit GDriveFetcherService(TransportSource source) : m_source(std::move(source)) {}

    void started(std::shared_ptr<GDriveFetcher> fetcher) { m_running.push_back(std::move(fetcher)); }
    void ended(const GDriveFetcher* fetcher);

    TransportSource m_source;
    // Strong references: a running fetch stays alive until it answers or is stopped, even when its
    // starter let go of it.
    std::vector<std::shared_ptr<GDriveFetcher>> m_running;
};

}  // namespace platform::clouds::gdrive
