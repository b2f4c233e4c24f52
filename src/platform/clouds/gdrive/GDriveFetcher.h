#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpTransport.h"

namespace platform::clouds::gdrive {

class GDriveFetcherService;

// One HTTP fetch of Drive traffic, made by a GDriveFetcherService and carrying its service's
// authorisation. Every answer arrives on the main run loop; a stopped fetch never answers.
class GDriveFetcher : public std::enable_shared_from_this<GDriveFetcher> {
public:
    // Runs for every chunk of every Drive fetch of the process (downloads and API answers alike),
    // before the chunk is stored: the chunk's length and the bytes the fetch had received before it.
    using ReceivedDataHook = std::function<void(std::uint64_t chunkLength, std::uint64_t receivedBefore)>;
    static void setReceivedDataHook(ReceivedDataHook hook);

    // This fetch's own progress, on each chunk received: the bytes so far and the body's announced
    // length (-1 when it is not known). Nothing is reported once the fetch is stopped.
    using ProgressHandler = std::function<void(std::uint64_t receivedSoFar, std::int64_t expected)>;
    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }
    // The request body's progress as it goes out: the bytes sent so far and the body's length.
    // Nothing is reported once the fetch is stopped.
    using SendProgressHandler = std::function<void(std::uint64_t sentSoFar, std::int64_t total)>;
    void setSendProgressHandler(SendProgressHandler handler) { m_sendProgress = std::move(handler); }
    // Told of a pause before trying again that the person should be shown (net::HttpCallbacks::waiting).
    using WaitingHandler = std::function<void(const net::RetryWait&)>;
    void setWaitingHandler(WaitingHandler handler) { m_waiting = std::move(handler); }

    // The whole body of a successful answer, or the Error of a failed one.
    void beginFetchWithCompletionHandler(std::function<void(foundation::Result<std::string>)> handler);
    // Streams the body into `destination`, which appears only once the whole announced body is there.
    // For a file's alt=media address the service is first asked for the content's md5Checksum and
    // size, and the file appears only when the bytes received have that MD5 and size (a Google
    // document has neither). Answers where the file now stands: `destination`, or the free name beside
    // it that it took when a file came under that name meanwhile (net::HttpResponse::storedAt).
    using StoredHandler = std::function<void(foundation::Result<std::filesystem::path>)>;
    void beginFetchToFile(std::filesystem::path destination, StoredHandler handler);
    // Any answer with its status and headers; an Error only when no answer came.
    void beginFetch(std::function<void(foundation::Result<net::HttpResponse>)> handler);
    void stopFetching();

    const net::HttpRequest& request() const { return m_request; }

private:
    friend class GDriveFetcherService;
    GDriveFetcher(std::weak_ptr<GDriveFetcherService> service, net::HttpRequest request)
        : m_service(std::move(service)), m_request(std::move(request)) {}

    // The download is refused unless it has this MD5 (when not empty) and size (when given).
    void expectContent(const std::string& md5Checksum, std::optional<std::int64_t> size);
    void fetchToFile(StoredHandler handler);
    void received(std::uint64_t receivedSoFar, std::int64_t expected);
    void finish(foundation::Result<net::HttpResponse> answer);
    std::function<void()> abandoning();

    std::weak_ptr<GDriveFetcherService> m_service;
    net::HttpRequest m_request;
    std::shared_ptr<net::HttpCall> m_call;
    // The files.get that reads the checksum before a download to a file.
    std::shared_ptr<GDriveFetcher> m_checksumFetch;
    std::function<void(foundation::Result<net::HttpResponse>)> m_handler;
    ProgressHandler m_progress;
    SendProgressHandler m_sendProgress;
    WaitingHandler m_waiting;
    std::uint64_t m_received = 0;
    foundation::TaskHandle m_pendingFailure;
};

}  // namespace platform::clouds::gdrive
