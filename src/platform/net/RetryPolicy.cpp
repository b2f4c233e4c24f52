/*
 * Decides whether a request goes out again and how long to wait first. delayAfter() prefers the
 * wait named in Retry-After, read by askedWait() and parseRetryAfter(), and falls back to
 * exponential back-off with jitter. The current time is passed in, so dates are judged against the
 * caller's clock. No state is kept here apart from a random generator per thread; the caller
 * counts attempts and resends.
 */
#include "platform/net/RetryPolicy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <random>

namespace platform::net {

namespace {

double defaultRandom() {
    // One generator per thread, seeded on first use, needs no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

bool RetryPolicy::shouldRetry(const HttpResponse& response) const {
    const int status = response.status;
    if (status == 429 || (status >= 500 && status <= 599)) return true;
    // Checked first because calling an empty std::function throws.
    return isRetryable && isRetryable(response);
}

bool RetryPolicy::shouldResend(const HttpRequest& request, const foundation::Error& error, int resent) const {
    return resent < resendsAfterLostConnection && error.domain == kHttpTransportErrorDomain &&
           error.code == kReusedConnectionLost && isReadOnly(request);
}

std::optional<foundation::Seconds> RetryPolicy::askedWait(const HttpResponse& response, foundation::WallTime now) const {
    const auto header = response.headers.find("Retry-After");
    if (header == response.headers.end()) return std::nullopt;
    return parseRetryAfter(header->second, now);
}

foundation::Seconds RetryPolicy::delayAfter(int attempt, const HttpResponse& response, foundation::WallTime now) const {
    if (const auto wait = askedWait(response, now)) return *wait;
    // With the defaults, attempts 1, 2 and 3 give 0.5, 1 and 2 s, attempt 6 gives 16 s, and later
    // ones stay there. A wait asked for by the service has returned above, without cap or jitter.
    const double exponential = initialDelay.count() * std::pow(2.0, std::max(0, attempt - 1));
    const double capped = std::min(exponential, maxDelay.count());
    const double u = random ? random() : defaultRandom();
    // A capped wait of 4 s with jitter 0.25 and u = 0.5 becomes 3.5 s; jitter only ever shortens
    // it.
    return foundation::Seconds(capped * (1.0 - jitter * u));
}

foundation::Error serviceAskedToWait(foundation::Seconds asked) {
    // Rounded up first, then to the nearest unit: 119.2 s becomes 120 and reads "2 minutes", while
    // 5400 s reads "90 minutes", as hours start at two.
    const long seconds = std::lround(std::ceil(asked.count()));
    std::string wait;
    if (seconds >= 2 * 3600) wait = std::to_string((seconds + 1800) / 3600) + " hours";
    else if (seconds >= 120) wait = std::to_string((seconds + 30) / 60) + " minutes";
    else wait = std::to_string(seconds) + " seconds";
    return foundation::Error{kHttpTransportErrorDomain, kServiceAskedToWait,
                             "The service is busy and asked to wait " + wait + " before trying again."};
}

std::optional<foundation::Seconds> parseRetryAfter(const std::string& value, foundation::WallTime now) {
    std::size_t begin = value.find_first_not_of(' ');
    if (begin == std::string::npos) return std::nullopt;
    const std::size_t end = value.find_last_not_of(' ') + 1;
    const std::string text = value.substr(begin, end - begin);

    long long seconds = 0;
    const auto [last, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must fill the whole text. "1.5" or a number too large for long long falls through
    // to the date parser, which refuses it.
    if (ec == std::errc() && last == text.data() + text.size()) {
        if (seconds < 0) return std::nullopt;
        return foundation::Seconds(static_cast<double>(seconds));
    }

    const auto when = parseHttpDate(text);
    if (!when) return std::nullopt;
    const foundation::Seconds wait = std::chrono::duration_cast<foundation::Seconds>(*when - now);
    // A date already past means no wait, not a missing header.
    return std::max(wait, foundation::Seconds(0));
}

std::optional<foundation::WallTime> parseHttpDate(const std::string& text) {
    std::tm parts{};
    const char* parsed = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (parsed == nullptr || *parsed != '\0') return std::nullopt;
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    return std::chrono::system_clock::from_time_t(timegm(&parts));
}

}  // namespace platform::net
