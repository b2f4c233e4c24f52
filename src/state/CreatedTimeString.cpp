/*
 * Writes file dates as UTC text and turns such a text, or a date itself, into the age a row shows.
 * Both directions share one formatter, so what modifiedDateText writes createdTimeString can read
 * back. The overloads of createdTimeString end in the one that takes `now`, where the age is
 * rounded, clamped and handed to ageText.
 */
#include "state/CreatedTimeString.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"

using platform::foundation::DateFormatter;
using platform::foundation::TimeZone;
using platform::foundation::WallTime;

namespace {

constexpr const char* kPattern = "yyyy-MM-dd HH:mm:ss";
// In seconds, exactly 7000 days, so the longest age shown is "modified 6999 days ago".
constexpr std::uint32_t kOldestAge = 604800000;

// One for the process: a folder listing formats and reads back a date per file.
const DateFormatter& utcFormatter() {
    static const DateFormatter formatter(kPattern, TimeZone::utc());
    return formatter;
}

// Divisions round down: 3599 s gives 59 mins, 7199 s gives 1 hours.
std::string ageText(std::uint32_t seconds) {
    if (seconds < 60) return "Now";
    if (seconds < 3600) return "modified " + std::to_string(seconds / 60) + "mins ago";
    if (seconds < 86400) return "modified " + std::to_string(seconds / 3600) + "hours ago";
    if (seconds < 172800) return "modified " + std::to_string(seconds / 86400) + " day ago";
    if (seconds < kOldestAge) return "modified " + std::to_string(seconds / 86400) + " days ago";
    return {};
}

}  // namespace

std::string modifiedDateText(WallTime date) { return utcFormatter().stringFromDate(date); }

std::string modifiedDateTextFromIso8601(const std::string& serviceTime) {
    const auto date = DateFormatter::dateFromIso8601(serviceTime);
    return date ? modifiedDateText(*date) : std::string();
}

std::string createdTimeString(const std::string& dateText) {
    const auto date = utcFormatter().dateFromString(dateText);
    if (!date) return {};
    return createdTimeString(*date);
}

// The written text keeps whole seconds only, so the age is counted from the date's whole second.
std::string createdTimeString(WallTime date) { return createdTimeString(date, DateFormatter::now()); }

std::string createdTimeString(WallTime date, WallTime now) {
    // With a date at 12:00:00.9 and now at 12:01:00.2, 59.3 s have passed, but counting from
    // 12:00:00 gives 60 and "modified 1mins ago", the same as by way of the text.
    const auto whole = std::chrono::floor<std::chrono::seconds>(date);
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - whole).count();
    // Clamped before narrowing: a date ahead of now would otherwise wrap to a huge age and show
    // nothing instead of "Now".
    const std::int64_t clamped = std::clamp<std::int64_t>(elapsed, 0, std::numeric_limits<std::uint32_t>::max());
    return ageText(static_cast<std::uint32_t>(clamped));
}
