#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/net/HttpTransport.h"

namespace platform::net {

// When and how long to wait before sending a request again. Retried: 429, 5xx, 509 and whatever the
// service's `isRetryable` adds (Dropbox 409 too_many_write_operations, Google 403 rate reasons).
// A Retry-After on the answer is honoured as given, up to `maxAskedWait` for the whole request;
// otherwise the wait doubles from `initialDelay` up to `maxDelay`, shortened by up to `jitter` of itself
// so that clients do not retry in step.
struct RetryPolicy {
    int maxAttempts = 5;
    // What a person waits, in all, for a service that asks for time: about a minute, not the hour a
    // busy service may name. A request asked to wait past it ends, saying so.
    foundation::Seconds maxAskedWait{60};
    // A pause from this long on is told to the request's owner (HttpCallbacks::waiting), to show the
    // person; a shorter one passes as part of the work.
    foundation::Seconds shownWait{3};
    foundation::Seconds initialDelay{0.5};
    foundation::Seconds maxDelay{16};
    double jitter = 0.25;
    std::function<bool(const HttpResponse&)> isRetryable;
    // A read-only request whose kept-alive connection the service closed or reset before it answered
    // is sent again at once on a new connection, this many times; any other request is not, since the
    // service may have acted on it.
    int resendsAfterLostConnection = 1;
    // Uniform in [0, 1); replaceable so that tests know the waits.
    std::function<double()> random;

    bool shouldRetry(const HttpResponse& response) const;
    // Whether `request`, which failed with `error` after `resent` such resends, goes out again.
    bool shouldResend(const HttpRequest& request, const foundation::Error& error, int resent) const;
    // The wait after failed attempt number `attempt` (1 for the first).
    foundation::Seconds delayAfter(int attempt, const HttpResponse& response, foundation::WallTime now) const;
    // The wait the answer asks for (Retry-After), if it names one.
    std::optional<foundation::Seconds> askedWait(const HttpResponse& response, foundation::WallTime now) const;
};

// The Error of a request the service asked to wait `asked` for, past what a person waits.
foundation::Error serviceAskedToWait(foundation::Seconds asked);

// A Retry-After value: whole seconds or an HTTP date (taken relative to `now`, never negative).
std::optional<foundation::Seconds> parseRetryAfter(const std::string& value, foundation::WallTime now);
// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), as the Date and Retry-After headers carry it.
std::optional<foundation::WallTime> parseHttpDate(const std::string& text);

}  // namespace platform::net
