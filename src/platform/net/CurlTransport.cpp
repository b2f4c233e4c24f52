#include "platform/net/CurlTransport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/GrowingFile.h"
#include "platform/net/PartialFile.h"

namespace platform::net {

foundation::Error crawlingTransferError(const CurlOptions& options) {
    return foundation::Error{kHttpTransportErrorDomain, kTooSlow,
                             "The transfer was stopped: it moved less than " + std::to_string(options.slowestSpeed / 1024) +
                                 " KB a second for " + std::to_string(static_cast<long>(options.slowTime.count())) +
                                 " seconds."};
}

foundation::Error unansweredRequestError(const CurlOptions& options) {
    return foundation::Error{kHttpTransportErrorDomain, kTooSlow,
                             "The service gave no answer within " +
                                 std::to_string(static_cast<long>(options.longestAnswerWait.count())) + " seconds."};
}

namespace {

using foundation::Error;
using foundation::Result;

constexpr int kMaxRedirects = 5;
constexpr long kBufferSize = 512 * 1024;
// Connections the shared cache keeps alive once their requests are done. Curl keeps 5 for a handle
// unless told otherwise, so with more requests than that under way at once (a sync keeps 8), every
// round of answers closed the connections beyond 5, and the next requests opened new ones. The cache
// holds only connections that were once in use at the same time, so this bounds nothing else.
constexpr long kKeptConnections = 16;
// Often enough for a progress bar, yet a fast transfer (a piece every few microseconds) does not wake
// the main loop for each piece.
constexpr std::chrono::milliseconds kProgressInterval{10};

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trimmed(std::string text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// A failed transfer's error code. A connection that broke while the request went out or its answer
// was awaited is a lost kept-alive one when this request opened none of its own: the service closed
// it while it stood idle, and the request may well be fine on a new one.
int errorCodeOf(CURLcode code, bool reusedConnection) {
    switch (code) {
        case CURLE_PARTIAL_FILE: return kBodyIncomplete;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kHostUnreachable;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return reusedConnection ? kReusedConnectionLost : kTransportFailed;
        // Curl found a kept connection dead before any answer and would have sent the request again
        // on a new one, but the body had already gone: whether to send it again is the caller's call.
        case CURLE_SEND_FAIL_REWIND: return kReusedConnectionLost;
        default: return kTransportFailed;
    }
}

// The file a request's body comes from could not be read: the errno tells the person why, the path
// is for the log.
Error bodyUnreadable(const std::filesystem::path& file, int code) {
    return Error{kHttpTransportErrorDomain, kLocalFileFailed, "Could not read " + file.string(), code};
}

// The easy handle of the calling transfer thread, cleared after each request. Each thread keeps one
// for its life rather than making one per request: a new handle also brought curl's per-handle state
// (its own multi handle, a wake-up socket pair) made and torn down for every small request. The
// threads are the transport's own and end before its connection cache does.
CURL* threadHandle() {
    struct Kept {
        CURL* handle = curl_easy_init();
        ~Kept() { curl_easy_cleanup(handle); }
    };
    thread_local Kept kept;
    return kept.handle;
}

}  // namespace

// The connection cache (with name lookups and TLS sessions) that the workers' easy handles share;
// libcurl asks for a lock around each use, since workers run on threads of their own.
struct CurlTransport::SharedConnections {
    SharedConnections() : share(curl_share_init()) {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &SharedConnections::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &SharedConnections::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~SharedConnections() { curl_share_cleanup(share); }
    SharedConnections(const SharedConnections&) = delete;
    SharedConnections& operator=(const SharedConnections&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedConnections*>(self)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<SharedConnections*>(self)->mutexFor(data).unlock(); }
    std::mutex& mutexFor(curl_lock_data data) {
        return mutexes[static_cast<std::size_t>(data) < mutexes.size() ? static_cast<std::size_t>(data) : 0];
    }

    CURLSH* share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// One request on a thread of its own while it runs. The thread touches only the transfer state; the
// callbacks are touched only on the main loop, by tasks that check `cancelled` first.
struct CurlTransport::Worker : HttpCall, std::enable_shared_from_this<Worker> {
    Worker(HttpRequest request, HttpCallbacks callbacks, CurlOptions options, CURLSH* share)
        : request(std::move(request)), callbacks(std::move(callbacks)), options(options), share(share),
          loop(foundation::RunLoop::sharedMain()) {}

    void cancel() override {
        cancelled = true;
        atLoopEnd.cancel();
        // Moved out first: releasing a handler may cancel this call again.
        const auto dropped = std::move(callbacks);
        callbacks = {};
    }

    void start(ReusedThreads& threads) {
        // Once the loop has shut down, the answer's post is refused on this worker's thread, where the
        // callbacks may not be touched; so the loop's end cancels the call on its own thread instead,
        // letting go of the callbacks (and the caller they keep alive) and ending the transfer.
        if (const auto mainLoop = loop.lock()) {
            atLoopEnd = mainLoop->postAtShutDown(
                [weak = weak_from_this()] {
                    if (const auto self = weak.lock()) self->cancel();
                },
                "http in flight " + request.label);
        }
        threads.run([self = shared_from_this()] {
            self->run();
            self->finished = true;
        });
    }

    void run();
    Result<HttpResponse> perform(HttpRequest& current, std::string& redirectTo);

    // Transfer callbacks (worker thread).
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onRead(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow);

    void postProgress();
    // Main loop: the counts so far, to the callbacks.
    void reportProgress();
    // With the counts the interval held back, if any.
    void postCompletion(Result<HttpResponse> result);

    HttpRequest request;
    HttpCallbacks callbacks;
    CurlOptions options;
    // The transport's, which outlives this worker's thread.
    CURLSH* share;
    // Weak, since a request still on its way when the program ends has nobody left to answer.
    std::weak_ptr<foundation::RunLoop> loop;
    foundation::TaskHandle atLoopEnd;  // loop thread only
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};

    // State of the attempt in progress (worker thread only).
    CURL* handle = nullptr;
    HttpResponse response;
    bool writeToFile = false;
    std::unique_ptr<PartialFile> file;
    // Followed files: the answer's body goes into `growingResponse` rather than a PartialFile, and the
    // request body comes from `growingBody`, waiting for bytes still to be written.
    std::shared_ptr<GrowingFile> growingResponse;
    std::shared_ptr<GrowingFile> growingBody;
    Error fileError;
    bool fileFailed = false;
    // The body's file, read at `sourcePosition` without moving a file offset: one call a piece.
    foundation::UniqueFd source;
    std::uint64_t sourceLeft = 0;
    std::uint64_t sourcePosition = 0;  // of the next byte read, in the body file
    bool digestBody = false;           // the answer's body goes through request.receivedDigest
    std::atomic<bool> bodyIsAnswer{false};  // the body is a successful answer's, so its bytes are progress
    std::size_t stringOffset = 0;

    std::atomic<std::uint64_t> received{0};
    std::atomic<std::int64_t> receiveTotal{-1};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::int64_t> sendTotal{-1};
    std::atomic<bool> progressPosted{false};
    // Worker thread only: when the last report went (or the transfer began), and whether counts came since
    // that were not reported.
    std::chrono::steady_clock::time_point lastProgressPost;
    bool progressHeldBack = false;
    // Worker thread only: the low-speed check. The answer's status line has come; the bytes moved
    // both ways when the present window of `slowTime` began, and when it began; and whether the
    // check ended the transfer.
    bool answerBegun = false;
    std::uint64_t windowBytes = 0;
    std::chrono::steady_clock::time_point windowStart;
    // Worker thread only: since when the request has gone whole and its answer not begun, if so.
    std::optional<std::chrono::steady_clock::time_point> awaitingSince;
    enum class Stop { No, Crawling, Unanswered };
    Stop stop = Stop::No;
    // Whether a body moves now: the request's going out, or the answer's coming in. In between, the
    // service works on what it was sent (a large copy or delete may take minutes) and nothing crawls.
    bool bodyMoving() const;
    // Crawling when the bytes moved in the last `slowTime` of moving bodies fall short of
    // `slowestSpeed`; Unanswered when the service has kept the answer past `longestAnswerWait`.
    Stop stopNeeded();
};

void CurlTransport::Worker::run() {
    lastProgressPost = std::chrono::steady_clock::now();
    HttpRequest current = request;
    for (int hop = 0;; ++hop) {
        std::string redirectTo;
        auto result = perform(current, redirectTo);
        file.reset();  // a body that was not committed is removed now, not when the worker goes
        if (cancelled) return;
        if (result.ok() && !redirectTo.empty() && hop < kMaxRedirects) {
            // The target is pre-signed: it gets neither the token nor, after a 303, the body.
            current.url = redirectTo;
            current.headers.erase("Authorization");
            const int status = result.value().status;
            if (status == 303 || ((status == 301 || status == 302) && current.method == "POST")) {
                current.method = "GET";
                current.body.clear();
                current.bodyFile.clear();
                current.headers.erase("Content-Type");
            }
            continue;
        }
        postCompletion(std::move(result));
        return;
    }
}

Result<HttpResponse> CurlTransport::Worker::perform(HttpRequest& current, std::string& redirectTo) {
    response = {};
    writeToFile = false;
    file.reset();
    fileFailed = false;
    stringOffset = 0;
    digestBody = false;
    bodyIsAnswer = false;
    if (current.receivedDigest) current.receivedDigest->reset();
    received = 0;
    sent = 0;
    answerBegun = false;
    awaitingSince.reset();
    stop = Stop::No;
    windowBytes = 0;
    windowStart = std::chrono::steady_clock::now();
    growingResponse = GrowingFile::following(current.responseFile);
    growingBody = GrowingFile::following(current.bodyFile);

    const bool hasFileBody = !current.bodyFile.empty();
    if (hasFileBody) {
        int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::ReadFile, current.bodyFile);
        if (refused == 0) {
            source.reset(::open(current.bodyFile.c_str(), O_RDONLY | O_CLOEXEC));
            if (!source.valid()) refused = errno;
        }
        struct stat info {};
        if (refused == 0 && ::fstat(source.get(), &info) != 0) refused = errno;
        if (refused != 0) {
            source.reset();
            return bodyUnreadable(current.bodyFile, refused);
        }
        const auto fileSize = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t offset = std::min(current.bodyFileOffset, fileSize);
        sourcePosition = offset;
        sourceLeft = current.bodyFileLength < 0 ? fileSize - offset
                                                : std::min<std::uint64_t>(current.bodyFileLength, fileSize - offset);
    }
    const std::uint64_t bodySize = hasFileBody ? sourceLeft : current.body.size();
    sendTotal = static_cast<std::int64_t>(bodySize);

    handle = threadHandle();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : current.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, "Expect:");
    // Curl announces no length for a bodiless PUT, DELETE or PATCH; Google's front end may answer 411
    // over HTTP/1.1 then, and the services document "Content-Length: 0".
    const bool sendsNoBody = bodySize == 0 && !hasFileBody && current.method != "GET" && current.method != "HEAD" &&
                             current.method != "POST";
    if (sendsNoBody && !current.headers.contains("Content-Length"))
        headers = curl_slist_append(headers, "Content-Length: 0");
    // Nor does a bodiless POST get curl's form type: a content download says nothing of a body it lacks.
    if (current.method == "POST" && bodySize == 0 && !hasFileBody && !current.headers.contains("Content-Type"))
        headers = curl_slist_append(headers, "Content-Type:");

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_SHARE, share);
    curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, kKeptConnections);
    if (current.freshConnection) curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_URL, current.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count() * 1000));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Worker::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);

    if (current.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (bodySize > 0 || hasFileBody) {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bodySize));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Worker::onRead);
        curl_easy_setopt(handle, CURLOPT_READDATA, this);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, current.method.c_str());
    } else if (current.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    } else if (current.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, current.method.c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    long newConnections = 0;
    curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &newConnections);
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (current.followRedirects && isRedirect(status) && location != nullptr) redirectTo = location;

    // Cleared for the next request: the share is let go (the cache owes nothing to a handle at rest)
    // and nothing is left pointing at this request's headers or error text.
    curl_easy_setopt(handle, CURLOPT_SHARE, nullptr);
    curl_easy_reset(handle);
    handle = nullptr;
    curl_slist_free_all(headers);
    source.reset();

    if (fileFailed) return fileError;
    if (code != CURLE_OK) {
        // No overall time limit is set: once the request is on its way, only the low-speed check ends it.
        if (code == CURLE_ABORTED_BY_CALLBACK && stop == Stop::Crawling) return crawlingTransferError(options);
        if (code == CURLE_ABORTED_BY_CALLBACK && stop == Stop::Unanswered) return unansweredRequestError(options);
        const std::string detail = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        return Error{kHttpTransportErrorDomain, errorCodeOf(code, newConnections == 0), "The connection failed: " + detail};
    }
    response.status = static_cast<int>(status);
    if (current.acceptBody && status >= 200 && status < 300) {
        if (const auto accepted = current.acceptBody(response); !accepted.ok()) return accepted.error();
    }
    if (growingResponse && status >= 200 && status < 300) {
        if (announced >= 0 && received != static_cast<std::uint64_t>(announced))
            return Error{kHttpTransportErrorDomain, kBodyIncomplete, "The connection closed before the whole body arrived"};
    } else if (writeToFile || (!current.responseFile.empty() && status >= 200 && status < 300)) {
        if (!file) {
            auto opened = PartialFile::open(current.responseFile);
            if (!opened.ok()) return opened.error();
            file = std::move(opened.value());
        }
        const auto expected = announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt;
        auto committed = file->commit(expected);
        if (!committed.ok()) return committed.error();
        response.storedAt = std::move(committed.value());
        file.reset();
    }
    return response;
}

std::size_t CurlTransport::Worker::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& worker = *static_cast<Worker*>(self);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        worker.answerBegun = true;
        worker.response.headers.clear();  // a new status line (after 100 Continue) starts afresh
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        worker.response.headers[trimmed(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
    }
    return size * count;
}

std::size_t CurlTransport::Worker::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& worker = *static_cast<Worker*>(self);
    const std::size_t bytes = size * count;
    if (worker.cancelled) return 0;
    if (worker.received == 0 && !worker.file) {
        curl_off_t announced = -1;
        curl_easy_getinfo(worker.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        worker.receiveTotal = announced;
        long status = 0;
        curl_easy_getinfo(worker.handle, CURLINFO_RESPONSE_CODE, &status);
        worker.digestBody = worker.request.receivedDigest && status >= 200 && status < 300;
        worker.bodyIsAnswer = status >= 200 && status < 300;
        if (worker.growingResponse && status >= 200 && status < 300) {
            const auto length = announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt;
            if (const auto begun = worker.growingResponse->begin(length); !begun.ok()) {
                worker.fileError = begun.error();
                worker.fileFailed = true;
                return 0;
            }
            worker.writeToFile = true;
        } else if (!worker.request.responseFile.empty() && status >= 200 && status < 300) {
            auto opened = PartialFile::open(worker.request.responseFile);
            if (!opened.ok()) {
                worker.fileError = opened.error();
                worker.fileFailed = true;
                return 0;
            }
            worker.file = std::move(opened.value());
            worker.writeToFile = true;
        }
    }
    if (worker.digestBody) worker.request.receivedDigest->update(worker.received, data, bytes);
    if (worker.writeToFile) {
        const auto written = worker.growingResponse ? worker.growingResponse->write(worker.received, data, bytes)
                                                    : worker.file->write(data, bytes);
        if (!written.ok()) {
            worker.fileError = written.error();
            worker.fileFailed = true;
            return 0;
        }
    } else {
        worker.response.body.append(data, bytes);
    }
    worker.received += bytes;
    worker.response.bodyBytes = worker.received;
    worker.postProgress();
    return bytes;
}

std::size_t CurlTransport::Worker::onRead(char* data, std::size_t size, std::size_t count, void* self) {
    auto& worker = *static_cast<Worker*>(self);
    if (worker.cancelled) return CURL_READFUNC_ABORT;
    std::size_t bytes = 0;
    if (worker.source.valid()) {
        const std::size_t wanted = std::min<std::uint64_t>(size * count, worker.sourceLeft);
        // The body's file failing to give its bytes is this device's fault, told as such, never as the
        // connection's.
        const auto unreadable = [&worker](int code) {
            worker.fileError = bodyUnreadable(worker.request.bodyFile, code);
            worker.fileFailed = true;
            return CURL_READFUNC_ABORT;
        };
        if (const int refused = foundation::DeviceFaults::errnoFor(foundation::DeviceCall::ReadFile, worker.request.bodyFile))
            return unreadable(refused);
        if (worker.growingBody) {
            const auto got = worker.growingBody->read(worker.sourcePosition, data, wanted, worker.cancelled);
            if (!got.ok() || (got.value() == 0 && wanted > 0)) return CURL_READFUNC_ABORT;
            bytes = got.value();
        } else {
            while (bytes < wanted) {
                const ssize_t got = ::pread(worker.source.get(), data + bytes, wanted - bytes,
                                            static_cast<off_t>(worker.sourcePosition + bytes));
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return unreadable(errno != 0 ? errno : EIO);
                if (got == 0) break;
                bytes += static_cast<std::size_t>(got);
            }
        }
        if (worker.request.sentDigest) worker.request.sentDigest->update(worker.sourcePosition, data, bytes);
        worker.sourceLeft -= bytes;
        worker.sourcePosition += bytes;
    } else {
        const std::string& body = worker.request.body;
        bytes = std::min(size * count, body.size() - std::min(worker.stringOffset, body.size()));
        std::copy_n(body.data() + worker.stringOffset, bytes, data);
        if (worker.request.sentDigest) worker.request.sentDigest->update(worker.stringOffset, data, bytes);
        worker.stringOffset += bytes;
    }
    worker.sent += bytes;
    worker.postProgress();
    return bytes;
}

int CurlTransport::Worker::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& worker = *static_cast<Worker*>(self);
    if (worker.cancelled) return 1;
    // Curl calls here also while nothing moves: counts held back do not wait for the next bytes.
    if (worker.progressHeldBack) worker.postProgress();
    worker.stop = worker.stopNeeded();
    return worker.stop == Stop::No ? 0 : 1;
}

bool CurlTransport::Worker::bodyMoving() const {
    const auto total = sendTotal.load();
    const bool sending = total > 0 && sent < static_cast<std::uint64_t>(total);
    return sending || answerBegun;
}

CurlTransport::Worker::Stop CurlTransport::Worker::stopNeeded() {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t moved = sent + received;
    const auto window = std::chrono::duration<double>(options.slowTime);
    // Curl tells at least once a second, also while nothing moves. A window begins afresh while the
    // service works between the request and its answer, and whenever the last one moved enough.
    const double enough = static_cast<double>(options.slowestSpeed) * window.count();
    if (!bodyMoving()) {
        windowBytes = moved;
        windowStart = now;
        if (!awaitingSince) awaitingSince = now;
        return now - *awaitingSince >= options.longestAnswerWait ? Stop::Unanswered : Stop::No;
    }
    awaitingSince.reset();
    if (static_cast<double>(moved - windowBytes) >= enough) {
        windowBytes = moved;
        windowStart = now;
        return Stop::No;
    }
    return now - windowStart >= window ? Stop::Crawling : Stop::No;
}

void CurlTransport::Worker::postProgress() {
    // One report waits on the loop at a time and carries the latest counts, and reports go at most
    // once an interval (the first one interval after the transfer began), so a fast transfer does
    // not flood the loop; the last counts always go, with the answer.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastProgressPost < kProgressInterval) {
        progressHeldBack = true;
        return;
    }
    if (progressPosted.exchange(true)) return;
    lastProgressPost = now;
    progressHeldBack = false;
    auto mainLoop = loop.lock();
    if (!mainLoop) return;
    mainLoop->post(
        [self = shared_from_this()] {
            self->progressPosted = false;
            if (self->cancelled) return;
            self->reportProgress();
        },
        "http progress");
}

void CurlTransport::Worker::reportProgress() {
    if (sent > 0 && callbacks.uploadProgress) callbacks.uploadProgress(sent, sendTotal);
    if (received > 0 && bodyIsAnswer && callbacks.downloadProgress) callbacks.downloadProgress(received, receiveTotal);
}

void CurlTransport::Worker::postCompletion(Result<HttpResponse> result) {
    auto mainLoop = loop.lock();
    if (!mainLoop) return;
    // Counts held back by the interval go just before the answer, in the same turn of the loop; a
    // report still waiting on the loop goes before it and carries them.
    const bool countsHeldBack = progressHeldBack && !progressPosted;
    mainLoop->post(
        [self = shared_from_this(), result = std::move(result), countsHeldBack]() mutable {
            self->atLoopEnd.cancel();
            if (self->cancelled) return;
            if (countsHeldBack) self->reportProgress();
            if (self->cancelled) return;
            auto completion = std::move(self->callbacks.completion);
            self->callbacks = {};
            if (completion) completion(std::move(result));
        },
        "http completion " + request.label);
}

CurlTransport::CurlTransport(CurlOptions options) : m_options(options) {
    initialiseCurlOnce();
    m_connections = std::make_unique<SharedConnections>();
    m_threads = std::make_unique<ReusedThreads>();
}

CurlTransport::~CurlTransport() {
    {
        std::lock_guard lock(m_mutex);
        for (auto& worker : m_workers) worker->cancelled = true;
    }
    // Joins every request's thread while the connection cache they use is still there.
    m_threads.reset();
}

std::shared_ptr<HttpCall> CurlTransport::send(HttpRequest request, HttpCallbacks callbacks) {
    reapFinishedWorkers();
    auto worker = std::make_shared<Worker>(std::move(request), std::move(callbacks), m_options, m_connections->share);
    {
        std::lock_guard lock(m_mutex);
        m_workers.push_back(worker);
    }
    worker->start(*m_threads);
    return worker;
}

void CurlTransport::reapFinishedWorkers() {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_workers, [](const std::shared_ptr<Worker>& worker) { return worker->finished.load(); });
}

}  // namespace platform::net
