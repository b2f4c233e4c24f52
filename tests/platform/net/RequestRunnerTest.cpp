/*
 * Drives RequestRunner against an in-process emulator and checks when it waits, sends again,
 * refreshes a token or gives up. A request passes from the runner to the transport; failures
 * queued with failNext answer first and never reach the recording service, which answers the rest.
 * The callbacks put the outcome in m_answer and the told waits in m_waits. Tests let the loop run
 * idle before they advance the clock, so that the first attempt has failed and its wait has begun.
 * Those that loop over cases reset what the case before left behind.
 */
#include "platform/net/RequestRunner.h"

#include <gtest/gtest.h>

#include <optional>

#include "cloud-emulator/InProcessTransport.h"
#include "cloud-emulator/RecordingService.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::CloudEmulator;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using cloud_emulator::InProcessTransport;
using platform::foundation::Result;
using platform::foundation::Status;
using platform::net::HttpCallbacks;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::RequestHooks;
using platform::net::RequestRunner;
using platform::net::RetryPolicy;
using velt::testing::RecordingService;

class RequestRunnerTest : public ::testing::Test {
protected:
    RequestRunnerTest() {
        m_emulator->mount("/svc", m_service);
        m_policy.random = [] { return 0.0; };  // no jitter: the waits are exact
    }

    std::shared_ptr<RequestRunner> runner(RequestHooks hooks = {}) {
        return std::make_shared<RequestRunner>(m_transport, m_policy, std::move(hooks));
    }

    // Sends one GET through the given transport, which here is the runner itself. Most tests drop
    // the returned call and still get their answer; it is needed only to cancel.
    std::shared_ptr<platform::net::HttpCall> get(platform::net::HttpTransport& transport) {
        HttpRequest request;
        request.url = "http://emulator.invalid/svc/item";
        request.label = "item";
        HttpCallbacks callbacks;
        callbacks.completion = [this](Result<HttpResponse> answer) { m_answer.emplace(std::move(answer)); };
        callbacks.waiting = [this](const platform::net::RetryWait& wait) {
            // Stamped with the test clock, so a test can compare the moment of a wait's end with
            // the moment its request began.
            m_waits.push_back({wait.length.count(), wait.askedByService, m_env.clock().now()});
        };
        return transport.send(std::move(request), std::move(callbacks));
    }

    velt::testing::TestEnvironment m_env;
    std::shared_ptr<CloudEmulator> m_emulator = std::make_shared<CloudEmulator>(m_env.root() / "clouds");
    // Read anew at each request, so a test may change it after the fixture is built.
    std::string m_acceptedToken = "Bearer fresh";
    std::shared_ptr<RecordingService> m_service = std::make_shared<RecordingService>([this](const EmulatorRequest& r) {
        const auto auth = r.headers.find("Authorization");
        // A request without the header is let through: tests that set no hooks get their 200
        // without any token.
        if (auth != r.headers.end() && auth->second != m_acceptedToken) return EmulatorResponse::json(401, "{}");
        return EmulatorResponse::json(200, R"({"ok":true})");
    });
    std::shared_ptr<InProcessTransport> m_transport = std::make_shared<InProcessTransport>(m_emulator);
    RetryPolicy m_policy;
    std::optional<Result<HttpResponse>> m_answer;
    // Every wait the request told of, and when.
    struct ToldWait {
        // 0 marks the end of a wait told of earlier.
        double seconds;
        bool asked;
        platform::foundation::WallTime at;
    };
    std::vector<ToldWait> m_waits;
};

TEST_F(RequestRunnerTest, WaitsForRetryAfterOn429ThenSucceeds) {
    m_emulator->faults().failNext("/svc/item", 1, 429, "3");
    auto runner = this->runner();
    get(*runner);

    m_env.runUntilIdle();
    // 2.9 s and then 0.2 s straddle the 3 s asked for: too early an answer fails the first check,
    // too late a one the second.
    m_env.advanceBy(2.9);
    EXPECT_FALSE(m_answer.has_value()) << m_env.loop().describePendingTasks();
    m_env.advanceBy(0.2);
    ASSERT_TRUE(m_answer.has_value());
    ASSERT_TRUE(m_answer->ok());
    EXPECT_EQ(m_answer->value().status, 200);
}

// A service may ask for an hour; a person waits about a minute in all, then hears that it asked.
TEST_F(RequestRunnerTest, WaitsAsAskedForAboutAMinuteInAllThenSaysTheServiceAskedToWait) {
    struct Case {
        const char* what;
        std::vector<const char*> asked;  // the Retry-After of each 429 in turn
        double failsAfter;               // seconds until the request ends, or -1 when it succeeds
        const char* message;
    };
    // 30 + 30 s just fits the minute, so the third attempt succeeds. 40 + 40 s would not: the
    // first wait is kept, and the second ask ends the request at 40 s. An hour or a day fails at
    // once, without any waiting. The date is measured against the test clock.
    const Case cases[] = {
        {"an hour at once", {"3600"}, 0, "The service is busy and asked to wait 60 minutes before trying again."},
        {"two waits within the minute", {"30", "30"}, -1, ""},
        {"a second wait past the minute", {"40", "40"}, 40, "The service is busy and asked to wait 40 seconds before trying again."},
        {"a day by date", {"Fri, 02 Jan 2026 00:00:00 GMT"}, 0,
         "The service is busy and asked to wait 24 hours before trying again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_answer.reset();
        const auto sentBefore = m_service->requests().size();
        // The failures queue up, so each attempt meets the next ask in the list.
        for (const char* asked : c.asked) m_emulator->faults().failNext("/svc/item", 1, 429, asked);
        auto runner = this->runner();
        get(*runner);
        m_env.runUntilIdle();
        // A case with failsAfter 0 skips both advances: its error must be there once the loop is
        // idle, with no time passed.
        if (c.failsAfter > 0) {
            m_env.advanceBy(c.failsAfter - 0.1);
            EXPECT_FALSE(m_answer.has_value()) << "waiting as asked";
            m_env.advanceBy(0.2);
        }
        // One second past the two waits of 30 s.
        if (c.failsAfter < 0) m_env.advanceBy(61);
        ASSERT_TRUE(m_answer.has_value()) << m_env.loop().describePendingTasks();
        if (c.failsAfter < 0) {
            ASSERT_TRUE(m_answer->ok());
            EXPECT_EQ(m_answer->value().status, 200);
            continue;
        }
        ASSERT_FALSE(m_answer->ok());
        EXPECT_EQ(m_answer->error().code, platform::net::kServiceAskedToWait);
        EXPECT_EQ(m_answer->error().message, c.message);
        EXPECT_EQ(m_service->requests().size(), sentBefore) << "the service answered only with its asks";
        // Giving up must leave no timer behind that could send the request later.
        EXPECT_TRUE(m_env.loop().pendingTasks().empty()) << m_env.loop().describePendingTasks();
        m_emulator->faults().clear();
    }
}

// A wait a person would notice is told as it begins, with its length and whether the service asked for
// it, and again as it ends; a short one passes untold.
TEST_F(RequestRunnerTest, TellsItsOwnerOfAWaitToShowAndOfItsEnd) {
    struct Case {
        const char* what;
        int status;
        const char* retryAfter;
        int failures;
        std::vector<std::pair<double, bool>> told;  // length and whether asked, in order
        double endsAfter;                           // seconds until the answer
    };
    // The second case shows that being asked for is not enough to have a wait told: one second is
    // too short. The third adds up to 0.5 + 1 + 2 + 4 = 7.5 s, after which the fifth attempt
    // succeeds.
    const Case cases[] = {
        {"the service asks for half a minute", 429, "30", 1, {{30, true}, {0, false}}, 30},
        {"the service asks for a second", 429, "1", 1, {}, 1},
        // Waits of 0.5, 1 and 2 s pass untold; the fourth, of 4 s, is shown.
        {"the client backs off", 503, nullptr, 4, {{4, false}, {0, false}}, 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_answer.reset();
        m_waits.clear();
        if (c.retryAfter) m_emulator->faults().failNext("/svc/item", c.failures, c.status, c.retryAfter);
        else m_emulator->faults().failNext("/svc/item", c.failures, c.status);
        auto runner = this->runner();
        // Taken before the request goes out, so the span measured below covers the short untold
        // waits as well.
        const auto began = m_env.clock().now();
        get(*runner);
        m_env.runUntilIdle();
        m_env.advanceBy(c.endsAfter - 0.1);
        EXPECT_FALSE(m_answer.has_value());
        m_env.advanceBy(0.2);
        ASSERT_TRUE(m_answer.has_value()) << m_env.loop().describePendingTasks();
        ASSERT_TRUE(m_answer->ok());
        EXPECT_EQ(m_answer->value().status, 200);
        // Stops the test on a mismatch, which keeps the index into c.told within range below.
        ASSERT_EQ(m_waits.size(), c.told.size());
        for (std::size_t i = 0; i < m_waits.size(); ++i) {
            EXPECT_DOUBLE_EQ(m_waits[i].seconds, c.told[i].first);
            EXPECT_EQ(m_waits[i].asked, c.told[i].second);
        }
        // The end is told when the request goes out again, not before.
        if (!m_waits.empty()) {
            EXPECT_NEAR(std::chrono::duration<double>(m_waits.back().at - began).count(), c.endsAfter, 0.05);
        }
        m_emulator->faults().clear();
    }
}

TEST_F(RequestRunnerTest, GivesUpAfterFiveAttemptsWithDoublingWaits) {
    // Ten failures are more than the five attempts can use up, so the last attempt meets a 503
    // too; the rest are cleared at the end.
    m_emulator->faults().failNext("/svc/item", 10, 503);
    auto runner = this->runner();
    get(*runner);

    // Waits of 0.5, 1, 2 and 4 s between the five attempts: nothing is answered before 7.5 s.
    m_env.runUntilIdle();
    m_env.advanceBy(7.4);
    EXPECT_FALSE(m_answer.has_value());
    m_env.advanceBy(0.2);
    ASSERT_TRUE(m_answer.has_value());
    // Running out of attempts is no error of the runner's own: the last 503 is handed on as an
    // ordinary response.
    ASSERT_TRUE(m_answer->ok());
    EXPECT_EQ(m_answer->value().status, 503);
    m_emulator->faults().clear();
    // Still empty after the failures are cleared: none of the five attempts got past them.
    EXPECT_TRUE(m_service->requests().empty());
}

TEST_F(RequestRunnerTest, RefreshesOnceOn401AndReplaysWithTheNewToken) {
    std::string token = "stale";
    int refreshes = 0;
    RequestHooks hooks;
    // Holds the token by reference and runs again for the replay. The first attempt carries
    // "stale" and gets a 401, the refresh changes the variable, and the second attempt picks up
    // "fresh".
    hooks.prepare = [&token](HttpRequest request, std::function<void(Result<HttpRequest>)> done) {
        request.headers["Authorization"] = "Bearer " + token;
        done(std::move(request));
    };
    hooks.refreshToken = [&](std::function<void(Status)> done) {
        ++refreshes;
        token = "fresh";
        done(Status::success());
    };
    auto runner = this->runner(hooks);
    get(*runner);
    m_env.runUntilIdle();

    ASSERT_TRUE(m_answer.has_value());
    ASSERT_TRUE(m_answer->ok());
    EXPECT_EQ(m_answer->value().status, 200);
    EXPECT_EQ(refreshes, 1);
    const auto requests = m_service->requests();
    // Both attempts are recorded, since this 401 comes from the service itself and not from a
    // queued failure.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().headers.at("Authorization"), "Bearer fresh");
}

TEST_F(RequestRunnerTest, A401AfterTheRefreshIsTheAnswerAndARefusedRefreshIsTheError) {
    // Matches no token the hooks send, so a replay after a successful refresh is refused as well.
    m_acceptedToken = "Bearer never";
    struct Case {
        bool refreshSucceeds;
        int expectedStatus;  // 0: the refresh's error is the answer
    };
    for (const Case c : {Case{true, 401}, Case{false, 0}}) {
        SCOPED_TRACE(c.refreshSucceeds);
        m_answer.reset();
        int refreshes = 0;
        RequestHooks hooks;
        hooks.prepare = [](HttpRequest request, std::function<void(Result<HttpRequest>)> done) {
            request.headers["Authorization"] = "Bearer whatever";
            done(std::move(request));
        };
        hooks.refreshToken = [&refreshes, c](std::function<void(Status)> done) {
            ++refreshes;
            if (c.refreshSucceeds) {
                done(Status::success());
            } else {
                done(platform::foundation::Error{"OAuth2", 5, "link again"});
            }
        };
        auto runner = this->runner(hooks);
        get(*runner);
        m_env.runUntilIdle();
        ASSERT_TRUE(m_answer.has_value());
        // One in both cases: neither a second 401 nor a refused refresh may start another refresh,
        // or the request could go round for ever.
        EXPECT_EQ(refreshes, 1);
        if (c.expectedStatus == 0) {
            ASSERT_FALSE(m_answer->ok());
            EXPECT_EQ(m_answer->error().message, "link again");
        } else {
            ASSERT_TRUE(m_answer->ok());
            EXPECT_EQ(m_answer->value().status, c.expectedStatus);
        }
    }
}

TEST_F(RequestRunnerTest, CancelDuringBackOffEndsTheRequestSilently) {
    m_emulator->faults().failNext("/svc/item", 1, 429, "5");
    auto runner = this->runner();
    auto call = get(*runner);
    m_env.runUntilIdle();
    // The 5 s wait is long enough to be told, so one entry stands for its beginning. The count
    // must stay at one after the cancel, as a second entry would be its end.
    ASSERT_EQ(m_waits.size(), 1u) << "the wait was not told";

    call->cancel();
    EXPECT_TRUE(m_env.loop().pendingTasks().empty()) << "the wait outlived the cancel: " << m_env.loop().describePendingTasks();
    // Far past the 5 s, so a retry that survived the cancel would have shown itself by now.
    m_env.advanceBy(30);
    EXPECT_FALSE(m_answer.has_value());
    EXPECT_EQ(m_waits.size(), 1u) << "a cancelled wait told of its end";
    EXPECT_TRUE(m_service->requests().empty());
    EXPECT_TRUE(m_env.loop().pendingTasks().empty()) << m_env.loop().describePendingTasks();
}

TEST_F(RequestRunnerTest, ServiceHookMakesOtherAnswersRetryable) {
    // Set before the runner is made. It looks at the body as well as the status, so that only a
    // 409 with this error counts as passing.
    m_policy.isRetryable = [](const HttpResponse& r) {
        return r.status == 409 && r.body.find("too_many_write_operations") != std::string::npos;
    };
    m_emulator->faults().failNext("/svc/item", 1, 409,
                                  std::nullopt, R"({"error_summary":"too_many_write_operations/.."})");
    auto runner = this->runner();
    get(*runner);
    m_env.runUntilIdle();
    // The answer names no Retry-After, so the runner's own first wait of 0.5 s applies.
    m_env.advanceBy(0.5);
    ASSERT_TRUE(m_answer.has_value());
    ASSERT_TRUE(m_answer->ok());
    EXPECT_EQ(m_answer->value().status, 200);
}

// Loses the connection of the first `losses` requests with `code`, then hands requests on; keeps
// what each attempt asked for.
class LosingTransport : public platform::net::HttpTransport {
public:
    LosingTransport(std::shared_ptr<platform::net::HttpTransport> next, int losses, int code)
        : m_next(std::move(next)), m_losses(losses), m_code(code) {}
    std::shared_ptr<platform::net::HttpCall> send(HttpRequest request, HttpCallbacks callbacks) override {
        // Kept before the loss is decided, so lost attempts are counted too.
        sent.push_back(request);
        // With losses = 1 the first send sees 1 and is lost, the second sees 0 and is handed on.
        if (m_losses-- <= 0) return m_next->send(std::move(request), std::move(callbacks));
        // Posted rather than called here, so the completion runs after send has returned, as it
        // would for a real connection.
        platform::foundation::RunLoop::main().post(
            [completion = std::move(callbacks.completion), code = m_code] {
                completion(platform::foundation::Error{platform::net::kHttpTransportErrorDomain, code, "lost"});
            },
            "lost connection");
        // There is nothing to cancel for a lost request, so the runner gets no call and must cope
        // with null.
        return nullptr;
    }
    std::vector<HttpRequest> sent;

private:
    std::shared_ptr<platform::net::HttpTransport> m_next;
    int m_losses;
    int m_code;
};

TEST_F(RequestRunnerTest, AReadOnlyRequestIsSentOnceMoreOnANewConnectionAfterItsKeptOneWasLost) {
    struct Case {
        const char* what;
        const char* method;
        bool readOnly;
        int losses;
        int code;
        std::size_t attempts;
        bool answered;
    };
    // A resend needs two things: a request that changes nothing, by its method or by its mark, and
    // the loss of a reused connection. A lost write may already have been carried out, so it is
    // not repeated. Two losses use up the single resend, which leaves two attempts and an error.
    const Case cases[] = {
        {"a GET after a lost kept connection", "GET", false, 1, platform::net::kReusedConnectionLost, 2, true},
        {"a POST marked read-only", "POST", true, 1, platform::net::kReusedConnectionLost, 2, true},
        {"a write is never sent twice", "POST", false, 1, platform::net::kReusedConnectionLost, 1, false},
        {"a second loss ends it", "GET", false, 2, platform::net::kReusedConnectionLost, 2, false},
        {"a reset of a new connection is not resent", "GET", false, 1, platform::net::kTransportFailed, 1, false},
        {"nor is an unreachable host", "GET", false, 1, platform::net::kHostUnreachable, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_answer.reset();
        auto losing = std::make_shared<LosingTransport>(m_transport, c.losses, c.code);
        RequestRunner runner(losing, m_policy);
        HttpRequest request;
        request.method = c.method;
        request.readOnly = c.readOnly;
        request.url = "http://emulator.invalid/svc/item";
        request.label = "item";
        HttpCallbacks callbacks;
        callbacks.completion = [this](Result<HttpResponse> answer) { m_answer.emplace(std::move(answer)); };
        auto call = runner.send(std::move(request), std::move(callbacks));
        // The clock is not advanced, so the resend has to follow without a back-off wait.
        m_env.runUntilIdle();

        ASSERT_TRUE(m_answer.has_value());
        EXPECT_EQ(m_answer->ok(), c.answered);
        if (!c.answered) {
            // The caller sees the code of the loss itself, not one of the runner's own.
            EXPECT_EQ(m_answer->error().code, c.code);
        }
        ASSERT_EQ(losing->sent.size(), c.attempts);
        EXPECT_FALSE(losing->sent.front().freshConnection);
        if (c.attempts > 1) {
            // The resend asks for a new connection, as another kept one might be dead in the same
            // way.
            EXPECT_TRUE(losing->sent.back().freshConnection);
        }
    }
}

}  // namespace
