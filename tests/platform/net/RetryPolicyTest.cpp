/*
 * Checks whether a failed HTTP request is tried again and how long the wait before that is. The
 * clock reading and the random number are both passed in, so the delays come out the same on every
 * run.
 */
#include "platform/net/RetryPolicy.h"

#include <gtest/gtest.h>

namespace {

using platform::foundation::Seconds;
using platform::foundation::WallTime;
using platform::net::HttpResponse;
using platform::net::RetryPolicy;
using platform::net::parseRetryAfter;

const WallTime kNow = WallTime(std::chrono::seconds(784111777));  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(RetryPolicyTest, ParsesRetryAfterInSecondsOrAsAnHttpDate) {
    struct Case {
        const char* value;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"3", 3.0},
        {" 120 ", 120.0},
        {"Sun, 06 Nov 1994 08:50:07 GMT", 30.0},
        {"Sun, 06 Nov 1994 08:40:00 GMT", 0.0},  // a date in the past means now
        {"-1", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto parsed = parseRetryAfter(c.value, kNow);
        // A mismatch ends the test here, so the next line can read the expected value whenever a
        // parsed one exists.
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value());
        if (parsed) { EXPECT_DOUBLE_EQ(parsed->count(), *c.seconds); }
    }
}

TEST(RetryPolicyTest, RetriesThrottlingAndServerErrorsOnly) {
    RetryPolicy policy;
    for (int status : {429, 500, 502, 503, 504, 509}) {
        EXPECT_TRUE(policy.shouldRetry(HttpResponse{status})) << status;
    }
    for (int status : {200, 400, 401, 403, 404, 409}) {
        EXPECT_FALSE(policy.shouldRetry(HttpResponse{status})) << status;
    }
}

TEST(RetryPolicyTest, BackOffDoublesUpToTheCapAndJitterOnlyShortensIt) {
    RetryPolicy policy;
    policy.random = [] { return 0.0; };
    // The first wait is 0.5 s and doubles from there: attempt 6 reaches 0.5 * 32 = 16, and attempt
    // 7 would give 32 but stays at 16.
    const double expected[] = {0.5, 1, 2, 4, 8, 16, 16};
    for (int attempt = 1; attempt <= 7; ++attempt) {
        EXPECT_DOUBLE_EQ(policy.delayAfter(attempt, HttpResponse{503}, kNow).count(), expected[attempt - 1]);
    }
    policy.random = [] { return 0.999; };
    const double jittered = policy.delayAfter(3, HttpResponse{503}, kNow).count();
    EXPECT_LT(jittered, 2.0);
    EXPECT_GE(jittered, 2.0 * (1 - policy.jitter));

    HttpResponse throttled{429};
    // The server's 7 s replaces the 0.5 s of a first attempt, and the random 0.999 still set above
    // does not shorten it.
    throttled.headers["retry-after"] = "7";
    EXPECT_DOUBLE_EQ(policy.delayAfter(1, throttled, kNow).count(), 7.0);
}

}  // namespace
