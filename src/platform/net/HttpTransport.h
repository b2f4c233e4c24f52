#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/net/ContentDigest.h"

namespace platform::net {

struct HttpResponse;

// Header names are compared without regard to case, as HTTP does.
struct HeaderLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::map<std::string, std::string, HeaderLess>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    // The body is either `body` or, when set, the bytes [bodyFileOffset, bodyFileOffset + bodyFileLength)
    // of `bodyFile`, streamed from disk (length -1: to the end of the file).
    std::string body;
    std::filesystem::path bodyFile;
    std::uint64_t bodyFileOffset = 0;
    std::int64_t bodyFileLength = -1;
    // When set, a 2xx answer's body is streamed into this file instead of `HttpResponse::body`.
    std::filesystem::path responseFile;
    // Marks the request for tests and logs; never contains a token.
    std::string label;
    // Asks without changing anything (a listing, a file's record, a download), so that it may be sent
    // again when its connection is lost before the answer. GET and HEAD requests are so by their method.
    bool readOnly = false;
    // Open a new connection for this request rather than reuse one kept alive from an earlier one.
    bool freshConnection = false;
    // Follow 301/302/303/307/308 answers (at most a few), without the Authorization header: the
    // targets are pre-signed URLs that must not receive the token.
    bool followRedirects = false;
    // When set, sees the body's bytes as they are sent, at their position in the content (a body
    // file's bytes at their offset in the file): the checksum of what went out, made on the way.
    std::shared_ptr<ContentDigest> sentDigest;
    // When set, sees a 2xx answer's body as it arrives, starting over with every body.
    std::shared_ptr<ContentDigest> receivedDigest;
    // When set, judges a complete 2xx answer (status and headers; the body's checksum is in
    // receivedDigest) before a responseFile is renamed onto its target. An Error leaves the target as it
    // was, removes the received bytes and is the call's answer. Runs on a transport thread.
    std::function<foundation::Status(const HttpResponse&)> acceptBody;
};

// The domain of transport errors, and their codes.
inline constexpr const char* kHttpTransportErrorDomain = "HttpTransport";
enum HttpTransportErrorCode {
    kTransportFailed = 1,    // refused, reset, timed out, unreachable host
    kBodyIncomplete = 2,     // fewer bytes than announced
    kLocalFileFailed = 3,    // the request's body file or the response file could not be used
    kChecksumMismatch = 4,   // the body received is not the content the service describes
    kHostUnreachable = 5,    // refused, no route, or the host name not resolved: nothing reached the service
    kReusedConnectionLost = 6,  // a connection kept alive from an earlier request was closed or reset
                                // by the service before this request's answer came
    kServiceAskedToWait = 7,    // the service asked (Retry-After) for a longer wait than a person waits
    kTooSlow = 8,               // the transfer moved slower than a person waits for
};

// Whether `error` says the network (or the service's host) cannot be reached at all, as opposed to a
// service that answered badly or a connection that broke on the way.
bool isNetworkDown(const foundation::Error& error);
// Whether `error` says the service or the line would keep the person waiting longer than a person waits
// (kServiceAskedToWait, kTooSlow): told as it is, since a general "failed" would hide that later may work.
bool isWaitTooLong(const foundation::Error& error);
// Whether `request` only asks (GET, HEAD, or marked readOnly): sending it twice changes nothing.
bool isReadOnly(const HttpRequest& request);

struct HttpResponse {
    int status = 0;
    Headers headers;
    std::string body;               // empty when the body went to `responseFile`
    std::uint64_t bodyBytes = 0;    // bytes received, in `body` or in the file
    // Where the body went to: the request's responseFile, or, when an item came under that name while
    // the body arrived, the free name beside it that the body took (see PartialFile::commit).
    std::filesystem::path storedAt;
};

// A request's pause between two attempts, as its owner is told of it.
struct RetryWait {
    // How long it pauses; none once the pause is over and the request goes out again.
    foundation::Seconds length{0};
    // The service asked for it (Retry-After), rather than the client backing off on its own.
    bool askedByService = false;
};

struct HttpCallbacks {
    // Bytes sent so far and the total (-1 when unknown).
    std::function<void(std::uint64_t sent, std::int64_t total)> uploadProgress;
    // Called for every chunk received, before it is stored, with the bytes received so far: of a
    // successful answer (2xx) only, since an error's page is none of what was asked for and must not
    // be shown as arrived.
    std::function<void(std::uint64_t received, std::int64_t total)> downloadProgress;
    // Told as the request begins a pause a person would notice before trying again (see
    // RetryPolicy::shownWait), and once more, with no length, as the pause ends; never after a cancel.
    std::function<void(const RetryWait&)> waiting;
    // Exactly one call, unless the request was cancelled first: then none.
    std::function<void(foundation::Result<HttpResponse>)> completion;
};

// One request in flight.
class HttpCall {
public:
    virtual ~HttpCall() = default;
    // Stops the request; no callback of it runs after cancel() returns on the main loop.
    virtual void cancel() = 0;
};

// Sends HTTP requests; every callback arrives on the main run loop. A transport error (refused,
// reset, timed out, body cut short) is an Error in the "HttpTransport" domain; an HTTP status is not
// an error at this level.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::shared_ptr<HttpCall> send(HttpRequest request, HttpCallbacks callbacks) = 0;
};

}  // namespace platform::net
