#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud-emulator/EmulatorTypes.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

// What a transport must do to one answer beyond sending it.
struct FaultEffects {
    double delaySeconds = 0;                  // answer this much later (virtual time in-process)
    std::optional<std::uint64_t> cutAfter;    // announce the full length, send only this many bytes
    bool dropConnection = false;              // close without a usable answer
    // The service handles the request, but the caller gets this answer instead: a stored piece
    // whose answer was lost on the way back, or an answer the service sends only now and then.
    std::optional<EmulatorResponse> replacement;
    // Flip the bits of the byte at this offset of the content on its way: the request's body when it
    // has one (an upload), else the answer's (a download).
    std::optional<std::uint64_t> corruptAt;
    // Send the answer's body at this many bytes a second (a socket server only: a line that crawls).
    std::optional<double> trickleBytesPerSecond;
    // The line broke before the request reached the service whole, and the caller's transport ends
    // with this error (in-process only; a socket server drops the connection): a transfer that
    // stalled, an answer that never began. The service never takes the request up.
    std::optional<platform::foundation::Error> lineError;
};

// Scripted misbehaviour: each rule affects the next `count` requests whose full path (with the
// service prefix, and the query as "?name=value&..." in name order when there is one) contains
// `pathContains` (empty matches every request). Rules are consumed in the
// order they were added; one request may meet a failure and transport faults at once. Thread-safe.
class FaultInjector {
public:
    // Answer with `status`, an optional Retry-After value (seconds or an HTTP date) and `body`
    // (JSON when it starts with "{").
    void failNext(std::string pathContains, int count, int status, std::optional<std::string> retryAfter = {},
                  std::string body = {});
    void delayNext(std::string pathContains, int count, double seconds);
    // The request arrives whole, but the service takes it up only this much later (the caller waits
    // all the while): what it makes appears only then, even when the caller has given up meanwhile.
    void holdNext(std::string pathContains, int count, double seconds);
    void cutBodyNext(std::string pathContains, int count, std::uint64_t keepBytes);
    void dropNext(std::string pathContains, int count);
    // The service runs; the caller sees `status` and `body` in place of the service's answer.
    void replaceAnswerNext(std::string pathContains, int count, int status, std::string body = {});
    void corruptNext(std::string pathContains, int count, std::uint64_t atByte);
    void trickleNext(std::string pathContains, int count, double bytesPerSecond);
    // The next `count` such requests are served as they are, the rules added after this one waiting for
    // the requests after them: a test fails the second of two like requests (a folder read before a
    // file is sent, and again after).
    void passNext(std::string pathContains, int count);
    // The caller's transport ends with `error`, and the service never has the request (FaultEffects::lineError).
    void breakLineNext(std::string pathContains, int count, platform::foundation::Error error);
    void clear();
    // Lets the answers now held back by a delay or a hold whose request path contains `pathContains` go
    // at once, and drops the delays and holds not yet taken for such requests: a test holds an answer
    // with a generous limit and lets it go at the moment it has seen what it waited for.
    void release(const std::string& pathContains);

    // The control endpoint's body: {"action": "fail"|"delay"|"hold"|"cut"|"drop"|"replace"|"corrupt"|
    // "trickle"|"release"|"clear", "path": "...", "count": N (default 1), "status": S, "retryAfter": "...",
    // "body": "...", "seconds": D, "keepBytes": K, "atByte": B, "bytesPerSecond": R}.
    platform::foundation::Status applyJson(const std::string& json);

    // Consumes the matching rules for one request: the failure answer, if any, and the effects.
    std::optional<EmulatorResponse> take(const std::string& fullPath, FaultEffects& effects);
    // Consumes the first matching hold for one request, before it is served: the seconds it waits.
    double takeHold(const std::string& fullPath);

    // For a transport on a thread of its own: waits out a delay or hold of `seconds` for the request at
    // `fullPath`, ending early at a release that names it. `mark` is releaseMark() from before the
    // request's faults were taken, so that a release made meanwhile is not missed. True when released.
    bool waitOut(const std::string& fullPath, double seconds, std::uint64_t mark);
    std::uint64_t releaseMark() const;

private:
    enum class Kind { Fail, Delay, Hold, Cut, Drop, Replace, Corrupt, Trickle, BreakLine, Pass };
    struct Rule {
        Kind kind;
        std::string pathContains;
        int remaining = 1;
        int status = 0;
        std::optional<std::string> retryAfter;
        std::string body;
        double seconds = 0;  // Delay, Hold: the wait; Trickle: the bytes a second
        std::uint64_t keepBytes = 0;  // Cut: bytes kept; Corrupt: the byte flipped
        platform::foundation::Error lineError;  // BreakLine: what the caller's transport ends with
    };

    void add(Rule rule);
    bool releasedSince(const std::string& fullPath, std::uint64_t mark) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<Rule> m_rules;
    // Every release so far, as the path it named; a mark is a count of them.
    std::vector<std::string> m_releases;
};

}  // namespace cloud_emulator
