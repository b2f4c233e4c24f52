#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Clock.h"
#include "platform/foundation/TimeZone.h"

namespace platform::foundation {

// Formats and reads dates by pattern, with the platform's pattern letters:
//   yyyy yy y  calendar year       YYYY  week-based year (weeks from Sunday; week 1 holds 1 January)
//   MMMM MMM   month name (English) MM M  month number       dd d   day of month
//   EEEE EEE   weekday name         HH H  hour 0-23          hh h   hour 1-12
//   a          AM / PM              mm m  minute             ss s   second
//   S...       fraction of a second, one digit per letter
//   Z ZZ ZZZ   "+0200"              ZZZZZ "+02:00", or "Z" in UTC
// Text in single quotes is literal ('' is a quote); other characters stand for themselves.
// Reading "hh" without "a" takes the morning hour, as the platform did, so 12 reads as 0.
class DateFormatter {
public:
    DateFormatter();
    DateFormatter(std::string dateFormat, TimeZone timeZone);

    const std::string& dateFormat() const { return m_dateFormat; }
    void setDateFormat(std::string dateFormat) { m_dateFormat = std::move(dateFormat); }
    const TimeZone& timeZone() const { return m_timeZone; }
    void setTimeZone(TimeZone timeZone) { m_timeZone = std::move(timeZone); }

    std::string stringFromDate(WallTime date) const;
    // None unless the whole text matches the pattern and names a real moment.
    std::optional<WallTime> dateFromString(std::string_view text) const;

    // The zone new formatters start in; tests pin it by name.
    static TimeZone deviceTimeZone();
    static Status setDeviceTimeZone(const std::string& name);

    // The current moment from the main run loop's clock, so that tests move it by hand.
    static WallTime now();

    // The services' ISO 8601 / RFC 3339 forms: date, optional "T" (or blank) and time with optional
    // fraction, and "Z", "+hh", "+hhmm" or "+hh:mm"; a missing zone means UTC, a date alone midnight.
    static std::optional<WallTime> dateFromIso8601(std::string_view text);
    // "2024-05-01T10:20:30Z", or with `fractionDigits` (up to 9) digits of the second.
    static std::string iso8601String(WallTime date, int fractionDigits = 0);

private:
    std::string m_dateFormat;
    TimeZone m_timeZone;
};

// Seconds from `earlier` to `later`; negative when `later` is before `earlier`.
double timeIntervalBetween(WallTime later, WallTime earlier);

}  // namespace platform::foundation
