#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/RetryPolicy.h"

namespace platform::net {

// What a service adds around each request.
struct RequestHooks {
    // Runs before every attempt and answers the request to send (typically with a fresh
    // "Authorization: Bearer" header), or an Error that ends the request.
    std::function<void(HttpRequest request, std::function<void(foundation::Result<HttpRequest>)> done)> prepare;
    // On a 401, called once per request; after success the request is sent again (through `prepare`),
    // after failure its Error is the request's answer.
    std::function<void(std::function<void(foundation::Status)> done)> refreshToken;
};

// A transport that retries: 429 / 5xx / the policy's extra cases after back-off waits on the main run
// loop, a 401 after one token refresh, a read-only request whose kept-alive connection was lost at
// once on a new connection (as often as the policy says); a wait long enough to show is told to the
// request's `waiting`. The answer is the first that is not retried or the last
// attempt's; an HTTP status is still not an Error here, except a service's ask for more time than the
// policy's maxAskedWait, which ends the request with kServiceAskedToWait at once. Cancel works at every stage, including during
// a wait, and then no callback runs.
class RequestRunner : public HttpTransport {
public:
    RequestRunner(std::shared_ptr<HttpTransport> transport, RetryPolicy policy = {}, RequestHooks hooks = {});

    std::shared_ptr<HttpCall> send(HttpRequest request, HttpCallbacks callbacks) override;

    const RetryPolicy& policy() const { return m_policy; }

private:
    std::shared_ptr<HttpTransport> m_transport;
    RetryPolicy m_policy;
    RequestHooks m_hooks;
};

}  // namespace platform::net
