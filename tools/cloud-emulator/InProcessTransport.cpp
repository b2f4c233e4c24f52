/*
 * Runs an HTTP exchange against a CloudEmulator as a chain of steps on the main run loop.
 * InProcessTransport::send starts an InProcessCall: prepare builds the emulator request, upload
 * reports progress, serve and serveNow obtain the answer with its fault effects, answer applies
 * faults and redirects, and receive passes the body on in chunks until complete. A call ends
 * through finish, which hands the result to the completion, or through a cancel, which drops the
 * callbacks unanswered. The steps share the call's fields and rely on running one at a time.
 */
#include "cloud-emulator/InProcessTransport.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>

#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/GrowingFile.h"
#include "platform/net/PartialFile.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

namespace {

using platform::foundation::Error;
using platform::foundation::Result;
using platform::foundation::RunLoop;
using platform::net::HttpCallbacks;
using platform::net::HttpRequest;
using platform::net::HttpResponse;

constexpr int kMaxRedirects = 5;

Error transportError(int code, std::string message) {
    return {platform::net::kHttpTransportErrorDomain, code, std::move(message)};
}

// A body file that can't be read fails the request as the real transport fails it: this device's
// fault, with its errno.
Error bodyUnreadable(const std::filesystem::path& file, int code) {
    Error error = transportError(platform::net::kLocalFileFailed, "Could not read " + file.string());
    error.systemCode = code;
    return error;
}

// Reads at most `length` bytes from `offset`, or up to the end when `length` is negative. The
// range is clamped to the file: with 100 bytes, offset 80 and length 50 give 20 bytes, and an
// offset past the end gives an empty string rather than an error.
Result<std::string> readRange(const std::filesystem::path& file, std::uint64_t offset, std::int64_t length) {
    if (const int refused = platform::foundation::DeviceFaults::errnoFor(platform::foundation::DeviceCall::ReadFile, file))
        return bodyUnreadable(file, refused);
    std::ifstream in(file, std::ios::binary);
    if (!in) return bodyUnreadable(file, errno != 0 ? errno : EIO);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    const std::uint64_t start = std::min(offset, size);
    const std::uint64_t count = length < 0 ? size - start : std::min<std::uint64_t>(length, size - start);
    std::string bytes(count, '\0');
    in.seekg(static_cast<std::streamoff>(start));
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    if (!in) return bodyUnreadable(file, EIO);
    return bytes;
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request, driven step by step through posts on the main loop.
class InProcessCall : public platform::net::HttpCall, public std::enable_shared_from_this<InProcessCall> {
public:
    // A chunk size of 0 is raised to 1, since upload and receive advance by it and would otherwise
    // post themselves forever at the same position.
    InProcessCall(std::shared_ptr<CloudEmulator> emulator, std::string baseUrl, std::size_t chunkSize,
                  HttpRequest request, HttpCallbacks callbacks)
        : m_emulator(std::move(emulator)),
          m_baseUrl(std::move(baseUrl)),
          m_chunkSize(std::max<std::size_t>(chunkSize, 1)),
          m_request(std::move(request)),
          m_callbacks(std::move(callbacks)) {}

    // Posted rather than run at once, so that send can return the call before a callback runs. The
    // call must already have a shared_ptr owner, because post uses shared_from_this.
    void begin() { post([](InProcessCall& self) { self.prepare(); }); }

    // Ends the call without an answer: the completion is released, not called. A hold started by
    // serve is not kept in m_next and so still runs.
    void cancel() override {
        m_cancelled = true;
        m_next.cancel();
        dropCallbacks();
    }

private:
    // The next step as the loop holds it. When the loop drops it unrun (the program is ending), the
    // call can never answer: its callbacks, which keep the caller alive while the caller keeps this
    // call, are released then, so neither is left holding the other.
    struct PendingStep {
        explicit PendingStep(std::shared_ptr<InProcessCall> call) : call(std::move(call)) {}
        PendingStep(const PendingStep&) = delete;
        PendingStep& operator=(const PendingStep&) = delete;
        ~PendingStep() {
            if (!ran && !call->m_cancelled) {
                call->m_cancelled = true;
                call->dropCallbacks();
            }
        }
        std::shared_ptr<InProcessCall> call;
        bool ran = false;
    };

    void dropCallbacks() {
        m_file.reset();
        // Moved out first: releasing a handler may cancel this call again.
        const auto dropped = std::move(m_callbacks);
        m_callbacks = {};
    }

    template <typename Step>
    void post(Step step, double delaySeconds = 0) {
        // Shared by the copies made of the task, so the destructor acts only when the last of them
        // is gone. It also keeps the call alive until then.
        auto pending = std::make_shared<PendingStep>(shared_from_this());
        auto task = [pending, step] {
            pending->ran = true;
            if (!pending->call->m_cancelled) step(*pending->call);
        };
        m_next = delaySeconds > 0 ? RunLoop::main().postDelayed(platform::foundation::Seconds(delaySeconds), task,
                                                                "emulator delay " + m_request.label)
                                  : RunLoop::main().post(task, "emulator " + m_request.label);
    }

    // Runs again from the top after a redirect and after a wait for a growing body file, so it
    // rebuilds m_emulatorRequest from scratch.
    void prepare() {
        // A common prefix is not enough: the next character must end the base, or a longer host
        // name beginning with the same letters would match. A URL shorter than the base already
        // fails the compare, so the indexing stays in range.
        const bool ours = m_request.url.compare(0, m_baseUrl.size(), m_baseUrl) == 0 &&
                          (m_request.url.size() == m_baseUrl.size() || m_request.url[m_baseUrl.size()] == '/' ||
                           m_request.url[m_baseUrl.size()] == '?');
        if (!ours) {
            finish(transportError(platform::net::kHostUnreachable, "Could not connect to " + m_request.url));
            return;
        }
        const auto url = platform::net::Url::parse(m_request.url);
        if (!url) {
            finish(transportError(platform::net::kTransportFailed, "Malformed URL " + m_request.url));
            return;
        }
        m_emulatorRequest = {};
        m_emulatorRequest.method = m_request.method;
        m_emulatorRequest.path = platform::net::percentDecode(url->path);
        for (const auto& [name, value] : platform::net::parseQuery(url->query)) m_emulatorRequest.query[name] = value;
        m_emulatorRequest.headers = m_request.headers;
        m_emulatorRequest.headers["Host"] = url->host;
        m_emulatorRequest.baseUrl = m_baseUrl;
        if (!m_request.bodyFile.empty() && !bodyReadable()) return;
        if (!m_request.bodyFile.empty()) {
            auto bytes = readRange(m_request.bodyFile, m_request.bodyFileOffset, m_request.bodyFileLength);
            if (!bytes.ok()) {
                finish(bytes.error());
                return;
            }
            m_emulatorRequest.body = std::move(bytes.value());
        } else {
            m_emulatorRequest.body = m_request.body;
        }
        if (m_request.sentDigest)
            m_request.sentDigest->update(m_request.bodyFile.empty() ? 0 : m_request.bodyFileOffset,
                                         m_emulatorRequest.body.data(), m_emulatorRequest.body.size());
        upload(0);
    }

    // A followed body file is sent once the bytes it takes have all been written; until then the call
    // waits for the file's next change (the writer runs on this loop too).
    bool bodyReadable() {
        const auto growing = platform::net::GrowingFile::following(m_request.bodyFile);
        if (!growing) return true;
        const auto length = growing->length();
        const std::uint64_t end = m_request.bodyFileLength >= 0
                                      ? m_request.bodyFileOffset + static_cast<std::uint64_t>(m_request.bodyFileLength)
                                      : length.value_or(std::numeric_limits<std::uint64_t>::max());
        const auto readable = growing->readable(end);
        if (!readable.ok()) {
            finish(readable.error());
            return false;
        }
        if (readable.value()) return true;
        // Held by the file until its next change, as a posted step holds its call.
        growing->whenChanged([self = shared_from_this()] {
            // Posted instead of prepared here, so that the body is read in a step of its own and
            // not inside the file's notification.
            if (!self->m_cancelled) self->post([](InProcessCall& call) { call.prepare(); });
        });
        return false;
    }

    // `sent` bytes have been reported so far. With 64 KiB chunks a 150 KiB body reports 64, 128
    // and 150 KiB, one per step, and the step after the last goes on to serve. An empty body, or a
    // caller without a progress handler, goes there directly.
    void upload(std::uint64_t sent) {
        const std::uint64_t total = m_emulatorRequest.body.size();
        if (sent >= total || !m_callbacks.uploadProgress) {
            serve();
            return;
        }
        const std::uint64_t next = std::min<std::uint64_t>(total, sent + m_chunkSize);
        m_callbacks.uploadProgress(next, static_cast<std::int64_t>(total));
        post([next](InProcessCall& self) { self.upload(next); });
    }

    void serve() {
        const double hold = m_emulator->holdBeforeServing(m_emulatorRequest);
        if (hold <= 0) return serveNow();
        // The body arrived whole: the service takes it up when the hold is over, whether or not the
        // caller still waits (a cancel only stops the answer from reaching it).
        auto pending = std::make_shared<PendingStep>(shared_from_this());
        RunLoop::main().postDelayed(
            platform::foundation::Seconds(hold),
            [pending] {
                // Marked before serving, so that the destructor does not take a hold that ran for
                // a dropped one and cancel the call. Unlike in post, m_cancelled is not tested
                // here.
                pending->ran = true;
                pending->call->serveNow();
            },
            "emulator hold " + m_request.label);
    }

    // The emulator has handled the request before the fault delay begins, so a cancel during the
    // delay loses the answer but not what the request did.
    void serveNow() {
        EmulatorAnswer answer = m_emulator->serve(m_emulatorRequest);
        m_effects = answer.effects;
        m_response = std::move(answer.response);
        post([](InProcessCall& self) { self.answer(); }, m_effects.delaySeconds);
    }

    // Faults come first, so a dropped connection or a line error hides even a redirect; the
    // dropped connection wins when both are set.
    void answer() {
        if (m_effects.dropConnection) {
            finish(transportError(platform::net::kTransportFailed, "The connection was reset"));
            return;
        }
        if (m_effects.lineError) {
            finish(*m_effects.lineError);
            return;
        }
        const auto location = m_response.headers.find("Location");
        if (m_request.followRedirects && isRedirect(m_response.status) && location != m_response.headers.end() &&
            m_redirects < kMaxRedirects) {
            ++m_redirects;
            // The target is pre-signed: it gets neither the token nor, after a 303, the body.
            m_request.url = location->second;
            m_request.headers.erase("Authorization");
            // A 303 turns any method into a GET, a 301 or 302 only a POST; 307 and 308 repeat the
            // request with its method and body.
            if (m_response.status == 303 || ((m_response.status == 301 || m_response.status == 302) &&
                                             m_request.method == "POST")) {
                m_request.method = "GET";
                m_request.body.clear();
                m_request.bodyFile.clear();
            }
            prepare();
            return;
        }
        if (!m_response.bodyFile.empty()) {
            m_source.open(m_response.bodyFile, std::ios::binary);
            if (!m_source) {
                finish(transportError(platform::net::kTransportFailed, "The server could not read its file"));
                return;
            }
            m_source.seekg(0, std::ios::end);
            const auto size = static_cast<std::uint64_t>(m_source.tellg());
            const std::uint64_t start = std::min(m_response.bodyFileOffset, size);
            m_bodyLength = m_response.bodyFileLength < 0 ? size - start
                                                         : std::min<std::uint64_t>(m_response.bodyFileLength, size - start);
            m_source.seekg(static_cast<std::streamoff>(start));
        } else {
            m_bodyLength = m_response.body.size();
        }
        m_result.status = m_response.status;
        m_result.headers = m_response.headers;
        m_result.headers["Content-Length"] = std::to_string(m_bodyLength);
        const bool success = m_response.status >= 200 && m_response.status < 300;
        if (m_request.receivedDigest) m_request.receivedDigest->reset();
        m_digestBody = m_request.receivedDigest && success;
        // Only a 2xx body goes to the file; an error body is collected in m_result, where the
        // caller can read it while the target stays untouched.
        const bool toFile = !m_request.responseFile.empty() && success;
        // When a GrowingFile follows the target, it takes the bytes in place of a PartialFile, and
        // complete then has nothing to commit.
        m_growing = toFile ? platform::net::GrowingFile::following(m_request.responseFile) : nullptr;
        if (m_growing) {
            if (const auto begun = m_growing->begin(m_bodyLength); !begun.ok()) {
                finish(begun.error());
                return;
            }
        } else if (toFile) {
            auto opened = platform::net::PartialFile::open(m_request.responseFile);
            if (!opened.ok()) {
                finish(opened.error());
                return;
            }
            m_file = std::move(opened.value());
        }
        receive(0);
    }

    // `received` is both the count so far and the next chunk's position. For a 100-byte body cut
    // after 40, with a larger chunk size, the first pass delivers 40 bytes and the next calls
    // complete(40), which reports the body as incomplete.
    void receive(std::uint64_t received) {
        const std::uint64_t limit = m_effects.cutAfter ? std::min(*m_effects.cutAfter, m_bodyLength) : m_bodyLength;
        if (received >= limit) {
            complete(received);
            return;
        }
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(m_chunkSize, limit - received));
        std::string chunk;
        if (m_source.is_open()) {
            chunk.resize(count);
            m_source.read(chunk.data(), static_cast<std::streamsize>(count));
            if (!m_source) {
                finish(transportError(platform::net::kTransportFailed, "The server could not read its file"));
                return;
            }
        } else {
            chunk = m_response.body.substr(received, count);
        }
        // Flips every bit of one byte, in the chunk that holds it: with 64-byte chunks, position
        // 70 is index 6 of the second. This comes before the digest and the write, so both see the
        // damaged byte.
        if (const auto at = m_effects.corruptAt; at && *at >= received && *at < received + count)
            chunk[*at - received] ^= static_cast<char>(0xFF);
        const std::uint64_t now = received + count;
        const bool answered = m_result.status >= 200 && m_result.status < 300;
        if (answered && m_callbacks.downloadProgress) m_callbacks.downloadProgress(now, static_cast<std::int64_t>(m_bodyLength));
        // The progress handler may have cancelled the call; going on would digest and store bytes
        // for a call that is over.
        if (m_cancelled) return;
        if (m_digestBody) m_request.receivedDigest->update(received, chunk.data(), chunk.size());
        if (m_file || m_growing) {
            const auto written = m_growing ? m_growing->write(received, chunk.data(), chunk.size())
                                           : m_file->write(chunk.data(), chunk.size());
            if (!written.ok()) {
                finish(written.error());
                return;
            }
        } else {
            m_result.body += chunk;
        }
        post([now](InProcessCall& self) { self.receive(now); });
    }

    void complete(std::uint64_t received) {
        m_result.bodyBytes = received;
        if (received < m_bodyLength) {
            finish(transportError(platform::net::kBodyIncomplete, "The connection closed after " +
                                                                      std::to_string(received) + " of " +
                                                                      std::to_string(m_bodyLength) + " bytes"));
            return;
        }
        // Asked before the commit, so that a refused body leaves a PartialFile's target as it was.
        if (m_request.acceptBody && m_result.status >= 200 && m_result.status < 300) {
            if (const auto accepted = m_request.acceptBody(m_result); !accepted.ok()) {
                finish(accepted.error());
                return;
            }
        }
        if (m_file) {
            auto committed = m_file->commit(m_bodyLength);
            m_file.reset();
            if (!committed.ok()) {
                finish(committed.error());
                return;
            }
            m_result.storedAt = std::move(committed.value());
        }
        finish(std::move(m_result));
    }

    // Lets go of the files first, so an uncommitted PartialFile is gone before the caller hears of
    // the result. The completion is moved out and the other callbacks are cleared before it runs,
    // since it may cancel or release this call.
    void finish(Result<HttpResponse> result) {
        m_file.reset();
        m_growing.reset();
        m_source.close();
        auto completion = std::move(m_callbacks.completion);
        m_callbacks = {};
        if (completion) completion(std::move(result));
    }

    std::shared_ptr<CloudEmulator> m_emulator;
    const std::string m_baseUrl;
    const std::size_t m_chunkSize;
    HttpRequest m_request;
    HttpCallbacks m_callbacks;
    // Set by cancel and by a step dropped unrun; a step started through post does nothing once it
    // is true.
    bool m_cancelled = false;
    platform::foundation::TaskHandle m_next;
    int m_redirects = 0;

    EmulatorRequest m_emulatorRequest;
    EmulatorResponse m_response;
    FaultEffects m_effects;
    std::ifstream m_source;
    std::uint64_t m_bodyLength = 0;
    bool m_digestBody = false;
    HttpResponse m_result;
    std::unique_ptr<platform::net::PartialFile> m_file;
    std::shared_ptr<platform::net::GrowingFile> m_growing;
};

}  // namespace

// Trailing slashes are cut because prepare expects a slash or question mark right after the base;
// with the slash inside the base, that character would be the first letter of the path.
InProcessTransport::InProcessTransport(std::shared_ptr<CloudEmulator> emulator, std::string baseUrl)
    : m_emulator(std::move(emulator)), m_baseUrl(std::move(baseUrl)) {
    while (!m_baseUrl.empty() && m_baseUrl.back() == '/') m_baseUrl.pop_back();
}

// The chunk size is copied into the call, so a later setChunkSize affects only later sends.
std::shared_ptr<platform::net::HttpCall> InProcessTransport::send(HttpRequest request, HttpCallbacks callbacks) {
    auto call = std::make_shared<InProcessCall>(m_emulator, m_baseUrl, m_chunkSize, std::move(request),
                                                std::move(callbacks));
    call->begin();
    return call;
}

}  // namespace cloud_emulator
