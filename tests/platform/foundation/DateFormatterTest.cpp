/*
 * Tests formatting and parsing of dates by Unicode-style patterns, the ISO 8601 reader and writer,
 * and the clock and device zone behind them. Moments are built from Unix seconds by at() and zones
 * by name through zone(), so expected values do not depend on the machine's own time or zone. Most
 * tables are offsets from one fixed moment, kMay1. The fixture's environment supplies the clock
 * that the last test moves.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/DateFormatter.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;
using namespace std::chrono_literals;

// The cast cuts the fraction to whatever tick WallTime has, so expected values lose the same
// precision as a WallTime can hold.
WallTime at(std::int64_t seconds, std::chrono::nanoseconds fraction = 0ns) {
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(seconds) + fraction));
}

// ASSERT cannot be used in a function that returns a value, so an unknown zone is recorded as a
// failure and UTC stands in to let the row finish.
TimeZone zone(const char* name) {
    Result<TimeZone> found = TimeZone::named(name);
    EXPECT_TRUE(found.ok()) << name;
    return found.ok() ? found.value() : TimeZone::utc();
}

constexpr std::int64_t kMay1 = 1714602030;  // 2024-05-01T22:20:30Z, a Wednesday

class DateFormatterTest : public ::testing::Test {
protected:
    velt::testing::TestEnvironment m_env;
};

TEST_F(DateFormatterTest, FormatsThePatternsInTheGivenZone) {
    // Letter case and count matter. HH runs from 0 to 23 and hh from 1 to 12, so 22:20 prints as
    // 10:20 and 00:20 as 12:20. MM is the month wherever it stands, which is why YYYYMMHHMM ends
    // in 05 and not in the minutes 20. Z prints +0530, while ZZZZZ prints +01:00, or a bare Z at
    // zero offset. Quoted text is copied as it is, and a doubled quote inside it gives one
    // apostrophe.
    const struct {
        const char* pattern;
        const char* zoneName;
        WallTime date;
        const char* text;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "GMT", at(kMay1), "2024-05-01 22:20:30"},
        {"yyyy-MM-dd hh:mm:ss", "GMT", at(kMay1), "2024-05-01 10:20:30"},
        {"yyyy-MM-dd hh:mm:ss", "GMT", at(kMay1 - 22 * 3600), "2024-05-01 12:20:30"},
        {"yyyy-MM-dd hh:mm:ss", "Europe/Berlin", at(kMay1), "2024-05-02 12:20:30"},
        {"yyyy-MM-dd HH:mm:ss", "America/New_York", at(kMay1), "2024-05-01 18:20:30"},
        {"yyyy-MM-dd HH:mm ZZZZZ", "Europe/Berlin", at(1705320000), "2024-01-15 13:00 +01:00"},
        {"yyyyMMddHHmmss", "GMT", at(kMay1), "20240501222030"},
        {"YYYYMMHHMM", "GMT", at(kMay1), "2024052205"},
        {"yyyy-MM-dd'T'HH:mm:ss.SSSZ", "Asia/Kolkata", at(kMay1, 250ms), "2024-05-02T03:50:30.250+0530"},
        {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "GMT", at(kMay1), "2024-05-01T22:20:30Z"},
        {"EEE, dd MMM yyyy HH:mm:ss 'GMT'", "GMT", at(kMay1), "Wed, 01 May 2024 22:20:30 GMT"},
        {"EEEE d MMMM yy, h:mm a", "GMT", at(kMay1), "Wednesday 1 May 24, 10:20 PM"},
        {"'it''s' HH'h'", "GMT", at(kMay1), "it's 22h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(DateFormatter(c.pattern, zone(c.zoneName)).stringFromDate(c.date), c.text);
    }
}

TEST_F(DateFormatterTest, WeekYearMovesToTheNewYearInTheWeekHoldingTheFirstOfJanuary) {
    // Weeks run Sunday to Saturday and belong to the year of the January 1 they contain. Sunday
    // 2024-12-29 opens the week ending 2025-01-04, so YYYY gives 2025, while the Saturday before
    // still gives 2024. ISO week numbering would differ: it places 2021-01-01 in 2020.
    const struct {
        std::int64_t date;
        const char* weekYear;
    } cases[] = {
        {1735430400, "2025"},  // Sunday 2024-12-29
        {1735344000, "2024"},  // Saturday 2024-12-28
        {1798675200, "2027"},  // Thursday 2026-12-31
        {1609459200, "2021"},  // Friday 2021-01-01
    };
    DateFormatter formatter("YYYY", TimeZone::utc());
    for (const auto& c : cases) EXPECT_EQ(formatter.stringFromDate(at(c.date)), c.weekYear) << c.date;
}

TEST_F(DateFormatterTest, ParsesWholeTextsIntoMomentsAndRefusesTheRest) {
    // A local time skipped in spring is read with the offset from before the change, 02:30 minus
    // one hour; a repeated one in autumn takes the first pass, 02:30 minus two hours. An offset in
    // the text beats the formatter's zone, so 03:50:30+0530 is kMay1 even under GMT. A pattern
    // without a date counts from 1970-01-01. Impossible dates are refused, not rolled over, as are
    // hour 13 under hh, missing fields and trailing text.
    const struct {
        const char* pattern;
        const char* zoneName;
        const char* text;
        std::optional<WallTime> date;
    } cases[] = {
        {"yyyy-MM-dd hh:mm:ss", "GMT", "2024-05-01 10:20:30", at(kMay1 - 12 * 3600)},
        {"yyyy-MM-dd hh:mm:ss", "GMT", "2024-05-01 12:20:30", at(kMay1 - 22 * 3600)},
        {"yyyy-MM-dd HH:mm:ss", "Europe/Berlin", "2024-05-02 00:20:30", at(kMay1)},
        {"yyyy-MM-dd HH:mm:ss", "Europe/Berlin", "2024-03-31 02:30:00", at(1711848600)},  // skipped: 01:30Z
        {"yyyy-MM-dd HH:mm:ss", "Europe/Berlin", "2024-10-27 02:30:00", at(1729989000)},  // repeated: 00:30Z
        {"yyyyMMddHHmmss", "GMT", "20240501222030", at(kMay1)},
        {"yyyy-MM-dd'T'HH:mm:ss.SSSZ", "GMT", "2024-05-02T03:50:30.250+0530", at(kMay1, 250ms)},
        {"EEE, dd MMM yyyy HH:mm:ss 'GMT'", "GMT", "Wed, 01 May 2024 22:20:30 GMT", at(kMay1)},
        {"h:mm a", "GMT", "10:20 PM", at(22 * 3600 + 20 * 60)},
        {"yyyy-MM-dd HH:mm:ss", "GMT", "2024-02-30 10:00:00", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "GMT", "2024-05-01 10:20", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "GMT", "2024-05-01 10:20:30 later", std::nullopt},
        {"yyyy-MM-dd hh:mm:ss", "GMT", "2024-05-01 13:20:30", std::nullopt},
        {"yyyyMMddHHmmss", "GMT", "20240501222", std::nullopt},
        {"yyyy-MM-dd", "GMT", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(DateFormatter(c.pattern, zone(c.zoneName)).dateFromString(c.text), c.date);
    }
}

TEST_F(DateFormatterTest, ReadsTheServicesIso8601Forms) {
    const WallTime expected = at(kMay1);
    // Fractions may have three or seven digits, the offset may be hours alone (17:20:30-05 is
    // 22:20:30Z), and a text without an offset is taken as UTC. A one-digit offset is refused. A
    // bare date means its midnight, hence the subtraction of 22:20:30 from kMay1.
    const struct {
        const char* text;
        std::optional<WallTime> date;
    } cases[] = {
        {"2024-05-01T22:20:30Z", expected},
        {"2024-05-01T22:20:30.123Z", at(kMay1, 123ms)},
        {"2024-05-01T22:20:30.1234567Z", at(kMay1, 123456700ns)},
        {"2024-05-01T22:20:30+0000", expected},
        {"2024-05-02T00:20:30+02:00", expected},
        {"2024-05-01T17:20:30-05", expected},
        {"2024-05-01t22:20:30z", expected},
        {"2024-05-01 22:20:30", expected},
        {"2024-05-01", at(kMay1 - (22 * 3600 + 20 * 60 + 30))},
        {"2024-05-01T22:20:30+2", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-05-01T22:20:30Zjunk", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DateFormatter::dateFromIso8601(c.text), c.date) << c.text;

    // Without a digit count the fraction is dropped; a count of 3 writes milliseconds.
    EXPECT_EQ(DateFormatter::iso8601String(at(kMay1, 250ms)), "2024-05-01T22:20:30Z");
    EXPECT_EQ(DateFormatter::iso8601String(at(kMay1, 250ms), 3), "2024-05-01T22:20:30.250Z");
}

TEST_F(DateFormatterTest, NowFollowsTheInjectedClockAndDeviceZoneIsInjectable) {
    m_env.clock().advance(90s);
    EXPECT_EQ(DateFormatter::now(), m_env.clock().now());
    // The test clock starts at 1767225600, which is 2026-01-01T00:00:00Z. The interval is the
    // first argument minus the second, so swapping them flips the sign.
    EXPECT_EQ(timeIntervalBetween(DateFormatter::now(), at(1767225600)), 90.0);
    EXPECT_EQ(timeIntervalBetween(at(1767225600), DateFormatter::now()), -90.0);

    ASSERT_TRUE(DateFormatter::setDeviceTimeZone("Asia/Tokyo").ok());
    DateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm");
    // Ninety seconds past midnight UTC is 09:01:30 in Tokyo, nine hours ahead. The formatter was
    // given no zone, so it uses the device's.
    EXPECT_EQ(formatter.stringFromDate(DateFormatter::now()), "2026-01-01 09:01");
    // File paths are refused as zone names, even one that may exist on the system, and a refused
    // name must leave the earlier zone in force.
    for (const char* bad : {"Nowhere/City", "../../../etc/passwd", "/etc/localtime", ""}) {
        EXPECT_FALSE(DateFormatter::setDeviceTimeZone(bad).ok()) << bad;
    }
    EXPECT_EQ(DateFormatter::deviceTimeZone().name(), "Asia/Tokyo");
}

}  // namespace
