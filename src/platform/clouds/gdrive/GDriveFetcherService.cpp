/*
 * Makes fetchers and keeps the list of those under way, so that they can be stopped together.
 * Fetchers hold the service weakly and report their end through ended(), so an unfinished fetch
 * does not keep its service alive.
 */
#include "platform/clouds/gdrive/GDriveFetcherService.h"

#include <algorithm>

namespace platform::clouds::gdrive {

std::shared_ptr<GDriveFetcherService> GDriveFetcherService::create(TransportSource source) {
    return std::shared_ptr<GDriveFetcherService>(new GDriveFetcherService(std::move(source)));
}

std::shared_ptr<GDriveFetcher> GDriveFetcherService::fetcherWithURLString(const std::string& url) {
    net::HttpRequest request;
    request.url = url;
    request.label = "gdrive fetch";
    return fetcherWithRequest(std::move(request));
}

std::shared_ptr<GDriveFetcher> GDriveFetcherService::fetcherWithRequest(net::HttpRequest request) {
    // weak_from_this gives a usable pointer only because create puts the service in a shared_ptr.
    return std::shared_ptr<GDriveFetcher>(new GDriveFetcher(weak_from_this(), std::move(request)));
}

void GDriveFetcherService::stopAllFetchers() {
    // Stopping takes a fetcher off the list, so work on a copy.
    const auto running = m_running;
    for (const auto& fetcher : running) fetcher->stopFetching();
}

void GDriveFetcherService::ended(const GDriveFetcher* fetcher) {
    // Matches by address and does nothing when the fetcher is not listed, so stopping one that has
    // already finished is harmless.
    std::erase_if(m_running, [fetcher](const auto& running) { return running.get() == fetcher; });
}

}  // namespace platform::clouds::gdrive
