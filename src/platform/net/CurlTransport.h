#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/ReusedThreads.h"

namespace platform::net {

struct CurlOptions {
    foundation::Seconds connectTimeout{15};
    // A transfer whose bodies move fewer than `slowestSpeed` bytes a second for `slowTime` is abandoned
    // (kTooSlow): a person waits a minute on a line that crawls, not the days a file takes that trickles
    // in a few bytes at a time. Even a poor mobile line moves several KiB a second. Only while the
    // request's body goes out or the answer comes in: between the two the service works on what it
    // was sent, which for a large copy, move or delete may take minutes.
    std::uint64_t slowestSpeed = 1024;
    foundation::Seconds slowTime{60};
    // Between the two, a service that has not begun its answer after `longestAnswerWait` is taken to
    // have lost the request: the person is told, rather than left waiting on a request that never ends.
    foundation::Seconds longestAnswerWait{600};
};

// The errors (kTooSlow) of a request given up on under `options`: its bytes crawled for `slowTime`, or
// its answer never began within `longestAnswerWait`.
foundation::Error crawlingTransferError(const CurlOptions& options);
foundation::Error unansweredRequestError(const CurlOptions& options);

// libcurl, one easy handle per request, each on a thread of its own while it runs (threads are
// reused, so a run of many small requests does not start one for each). The requests of one transport share one
// connection cache, so that request after request to a host goes over a connection kept alive
// rather than a new one each time (a run of many small files is mostly such requests). TLS peers and host names are always
// verified. Bodies stream from and to files; a response file is written through PartialFile, so the
// target only ever holds a complete body of the announced Content-Length. Every callback is posted to
// the main run loop of the moment of send(); after cancel() none runs, and the shutdown of that loop
// cancels what is still in flight. Progress reports are merged while one waits on the loop, so a fast
// transfer reports its latest counts, not every chunk. Destroying the transport cancels and joins what
// is still running.
class CurlTransport : public HttpTransport {
public:
    explicit CurlTransport(CurlOptions options = {});
    ~CurlTransport() override;

    std::shared_ptr<HttpCall> send(HttpRequest request, HttpCallbacks callbacks) override;

private:
    void reapFinishedWorkers();

    struct Worker;
    struct SharedConnections;
    CurlOptions m_options;
    // Declared before the workers: every worker's handle is gone before the cache it used.
    std::unique_ptr<SharedConnections> m_connections;
    std::unique_ptr<ReusedThreads> m_threads;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Worker>> m_workers;
};

}  // namespace platform::net
