/*
 * Sends a request through another transport and repeats it as the policy and hooks allow. Each
 * send() makes a RunnerCall, which runs attempt(), the prepare hook, transmit() and onAnswer();
 * onAnswer() either finishes or leads back to attempt(), directly, after a token refresh or after
 * a wait. m_finished closes the call for good, and the steps that resume later check it before
 * going on. The steps hold the call strongly, so it lives until it has answered or its pending
 * step is dropped.
 */
#include "platform/net/RequestRunner.h"

#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Abandonable.h"

namespace platform::net {

namespace {

using foundation::Result;
using foundation::RunLoop;

// One request through all its attempts. Holds itself alive through the callbacks it hands out, and
// drops them all when it finishes or is cancelled.
class RunnerCall : public HttpCall, public std::enable_shared_from_this<RunnerCall> {
public:
    // Policy, hooks and transport are held by the call itself, so it does not depend on the
    // RequestRunner that made it.
    RunnerCall(std::shared_ptr<HttpTransport> transport, const RetryPolicy& policy, const RequestHooks& hooks,
               HttpRequest request, HttpCallbacks callbacks)
        : m_transport(std::move(transport)),
          m_policy(policy),
          m_hooks(hooks),
          m_request(std::move(request)),
          m_callbacks(std::move(callbacks)) {}

    // Separate from the constructor because shared_from_this() works only once a shared_ptr owns
    // the object.
    void begin() {
        // Posted, so that even a failure of the first preparation never answers inside send().
        m_wait = RunLoop::main().post(abandonable<void()>([self = shared_from_this()] { self->attempt(true); }, abandoning()),
                                      label("start"));
    }

    void cancel() override {
        if (m_finished) return;
        // Set before anything is cancelled, so that a step which still runs, or a second cancel()
        // from a released handler, returns at once.
        m_finished = true;
        m_wait.cancel();
        // Taken first: cancelling lets go of handlers that may come back here.
        const auto inner = std::move(m_inner);
        if (inner) inner->cancel();
        // Moved to a local so that the owner's handlers are destroyed when m_callbacks is already
        // empty. The explicit reset is needed because a moved-from std::function has an
        // unspecified value.
        const auto dropped = std::move(m_callbacks);
        m_callbacks = {};
    }

private:
    // What the next step of this call is given: dropped unrun (the loop discarded it as the program
    // ends, or whoever was to answer gave up), the call can never answer, so it lets go of its callbacks
    // and what they keep alive.
    std::function<void()> abandoning() {
        // Weak, so that a handler kept only for the case of being dropped does not itself keep the
        // call alive.
        return [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self || self->m_finished) return;
            self->m_finished = true;
            const auto dropped = std::move(self->m_callbacks);
            self->m_callbacks = {};
        };
    }

    std::string label(const char* what) const { return std::string("http ") + what + " " + m_request.label; }

    // `counts` is true for the first sending and those after a retry wait, false for a resend on a
    // new connection or after a token refresh. With 5 attempts, one resend and one refresh, a
    // request can thus go out 7 times.
    void attempt(bool counts) {
        if (m_finished) return;
        if (counts) ++m_attempts;
        // Both paths pass on a copy of m_request. The stored request stays unprepared, so each
        // attempt starts from it and not from the headers of the attempt before.
        if (!m_hooks.prepare) {
            transmit(m_request);
            return;
        }
        m_hooks.prepare(m_request, abandonable<void(Result<HttpRequest>)>(
                                       [self = shared_from_this()](Result<HttpRequest> prepared) {
                                           // The hook may answer after cancel(); sending now would
                                           // start a transfer that nobody can stop any more.
                                           if (self->m_finished) return;
                                           if (!prepared.ok()) {
                                               self->finish(prepared.error());
                                               return;
                                           }
                                           self->transmit(std::move(prepared.value()));
                                       },
                                       abandoning()));
    }

    void transmit(HttpRequest request) {
        std::weak_ptr<RunnerCall> weak = weak_from_this();
        HttpCallbacks callbacks;
        // Progress handlers are passed on only where the owner set one. They hold the call weakly,
        // since the completion already keeps it alive, and the m_finished check keeps them from
        // calling a handler that has been emptied.
        if (m_callbacks.uploadProgress) {
            callbacks.uploadProgress = [weak](std::uint64_t sent, std::int64_t total) {
                if (auto self = weak.lock(); self && !self->m_finished) self->m_callbacks.uploadProgress(sent, total);
            };
        }
        if (m_callbacks.downloadProgress) {
            callbacks.downloadProgress = [weak](std::uint64_t received, std::int64_t total) {
                if (auto self = weak.lock(); self && !self->m_finished) self->m_callbacks.downloadProgress(received, total);
            };
        }
        callbacks.completion = abandonable<void(Result<HttpResponse>)>(
            [self = shared_from_this()](Result<HttpResponse> answer) {
                // Let go before onAnswer(), which may reach transmit() again and store the next
                // transfer in m_inner; a later reset would drop that one.
                self->m_inner.reset();
                if (!self->m_finished) self->onAnswer(std::move(answer));
            },
            abandoning());
        m_inner = m_transport->send(std::move(request), std::move(callbacks));
    }

    // Decides in a fixed order: transport errors first, then a first 401, then statuses worth a
    // retry. Whatever is left is the final answer, including a second 401 that the policy does not
    // retry.
    void onAnswer(Result<HttpResponse> answer) {
        if (!answer.ok()) {
            if (m_policy.shouldResend(m_request, answer.error(), m_resends)) {
                ++m_resends;
                foundation::log("HTTP " + m_request.label + ": " + answer.error().message +
                                " on a kept-alive connection, sending it again on a new one");
                // Set on the stored request, so later attempts ask for a new connection as well.
                m_request.freshConnection = true;
                attempt(false);
                return;
            }
            finish(std::move(answer));
            return;
        }
        const HttpResponse& response = answer.value();
        if (response.status == 401 && m_hooks.refreshToken && !m_refreshed) {
            // Marked before the hook runs, so another 401 after the refresh is not refreshed
            // again.
            m_refreshed = true;
            foundation::log("HTTP " + m_request.label + ": 401, refreshing the access token once");
            m_hooks.refreshToken(abandonable<void(foundation::Status)>(
                [self = shared_from_this()](foundation::Status status) {
                    if (self->m_finished) return;
                    if (!status.ok()) {
                        self->finish(status.error());
                        return;
                    }
                    // Goes through `prepare` again, which is where the new token gets into the
                    // request.
                    self->attempt(false);
                },
                abandoning()));
            return;
        }
        // After the last counted attempt the response is handed over as it is: a fifth 503 out of
        // 5 reaches the owner as a response with status 503, not as an Error.
        if (m_attempts < m_policy.maxAttempts && m_policy.shouldRetry(response)) {
            // One reading of the clock serves both calls below, so a Retry-After given as a date
            // yields the same wait in each.
            const auto now = RunLoop::main().clock().now();
            const auto asked = m_policy.askedWait(response, now);
            // The limit covers the sum of the asked waits. With 60 s allowed, waits of 20 s and 20
            // s pass, and a further 30 s would make 70 s and ends the request without waiting.
            // Exactly 60 s still passes.
            if (asked && m_askedWaits + *asked > m_policy.maxAskedWait) {
                finish(serviceAskedToWait(*asked));
                return;
            }
            const auto delay = m_policy.delayAfter(m_attempts, response, now);
            // Only waits the service asked for count; the policy's own back-off does not use up
            // the allowance.
            if (asked) m_askedWaits += delay;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", delay.count());
            foundation::log("HTTP " + m_request.label + ": status " + std::to_string(response.status) + ", attempt " +
                            std::to_string(m_attempts) + " of " + std::to_string(m_policy.maxAttempts) +
                            ", retrying in " + seconds + " s");
            const bool shown = delay >= m_policy.shownWait;
            // Kept in m_wait so that cancel() can stop the pending retry.
            m_wait = RunLoop::main().postDelayed(delay,
                                                 abandonable<void()>(
                                                     [self = shared_from_this(), shown] {
                                                         // An owner that was told of the wait hears a default
                                                         // RetryWait when it is over. It may cancel on
                                                         // hearing it, and attempt() then returns at once.
                                                         if (shown) self->tellWaiting(RetryWait{});
                                                         self->attempt(true);
                                                     },
                                                     abandoning()),
                                                 label("retry"));
            // Told once the retry is due: the owner may cancel while it hears of the wait.
            if (shown) tellWaiting(RetryWait{delay, asked.has_value()});
            return;
        }
        finish(std::move(answer));
    }

    // Through a copy: the owner may cancel the call as it hears, which drops its callbacks.
    void tellWaiting(const RetryWait& wait) const {
        if (m_finished) return;
        if (const auto tell = m_callbacks.waiting) tell(wait);
    }

    // Takes the completion out and empties the callbacks before calling it, so it runs at most
    // once, and a cancel() from inside it finds the call already finished.
    void finish(Result<HttpResponse> answer) {
        m_finished = true;
        if (!answer.ok()) foundation::log("HTTP " + m_request.label + " failed: " + answer.error().message);
        auto completion = std::move(m_callbacks.completion);
        m_callbacks = {};
        if (completion) completion(std::move(answer));
    }

    std::shared_ptr<HttpTransport> m_transport;
    const RetryPolicy m_policy;
    const RequestHooks m_hooks;
    // The request as the caller gave it, apart from freshConnection.
    HttpRequest m_request;
    HttpCallbacks m_callbacks;
    // The transfer in flight; empty while the call prepares, refreshes or waits.
    std::shared_ptr<HttpCall> m_inner;
    foundation::TaskHandle m_wait;
    // Counted sendings, raised before each one, so it is 1 while the first is under way and
    // matches what delayAfter() expects.
    int m_attempts = 0;
    int m_resends = 0;
    // What the service's own asks for time have held this request so far.
    foundation::Seconds m_askedWaits{0};
    bool m_refreshed = false;
    bool m_finished = false;
};

}  // namespace

RequestRunner::RequestRunner(std::shared_ptr<HttpTransport> transport, RetryPolicy policy, RequestHooks hooks)
    : m_transport(std::move(transport)), m_policy(std::move(policy)), m_hooks(std::move(hooks)) {}

// The posted start holds the call, so the caller needs the returned pointer only to cancel.
std::shared_ptr<HttpCall> RequestRunner::send(HttpRequest request, HttpCallbacks callbacks) {
    auto call = std::make_shared<RunnerCall>(m_transport, m_policy, m_hooks, std::move(request), std::move(callbacks));
    call->begin();
    return call;
}

}  // namespace platform::net
