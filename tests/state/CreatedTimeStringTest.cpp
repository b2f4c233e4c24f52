/*
 * Checks the wording of a file's age and the text form of the date it is counted from. Ages are
 * made by subtracting from the formatter's current time, writing the result as date text and
 * reading that text back, so both directions are exercised together. Tests that use literal dates
 * first set the environment's clock, since their expected ages depend on it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "state/AppDelegate.h"
#include "state/CreatedTimeString.h"
#include "platform/foundation/DateFormatter.h"
#include "support/TestEnvironment.h"

namespace {

using platform::foundation::DateFormatter;
using platform::foundation::WallTime;

class CreatedTimeStringTest : public ::testing::Test {
protected:
    // A negative count gives a date in the future.
    std::string ageOf(std::int64_t seconds) {
        return createdTimeString(modifiedDateText(DateFormatter::now() - std::chrono::seconds(seconds)));
    }
    velt::testing::TestEnvironment env;
};

TEST_F(CreatedTimeStringTest, NamesEachAgeBandAtItsEdges) {
    // The bands pair the last second of one wording with the first of the next. Partial units are
    // dropped: 172799 s is one second short of two days and still reads as 1 day. The wording
    // stops at 7000 days, 604800000 s, where the text becomes empty.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Now"},
        {59, "Now"},
        {60, "modified 1mins ago"},
        {3599, "modified 59mins ago"},
        {3600, "modified 1hours ago"},
        {86399, "modified 23hours ago"},
        {86400, "modified 1 day ago"},
        {172799, "modified 1 day ago"},
        {172800, "modified 2 days ago"},
        {604799999, "modified 6999 days ago"},
        {604800000, ""},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(ageOf(seconds), expected) << seconds << " s";
}

// A local listing gives the file's date as it is, with its fraction of a second; the age is that of
// the date written out, as every other storage's row shows it.
TEST_F(CreatedTimeStringTest, ADateAtHandGivesTheAgeOfItsWrittenText) {
    // The 400 ms make the dropped fraction matter: 59'999 ms before 14:00:00.400 is 13:59:00.401,
    // written as 13:59:00, so the text's age has reached a full minute though the date's own has
    // not.
    env.clock().setNow(DateFormatter::dateFromIso8601("2026-03-10T14:00:00Z").value() + std::chrono::milliseconds(400));
    for (const std::int64_t milliseconds : {0, 600, 59'400, 59'999, 60'400, 3'600'000, 90'000'000, -5'000}) {
        const WallTime date = DateFormatter::now() - std::chrono::milliseconds(milliseconds);
        EXPECT_EQ(createdTimeString(date), createdTimeString(modifiedDateText(date))) << milliseconds << " ms";
    }
}

TEST_F(CreatedTimeStringTest, ReadsTheTwentyFourHourClockSoAfternoonIsNotMorning) {
    env.clock().setNow(DateFormatter::dateFromIso8601("2026-03-10T14:00:00Z").value());
    EXPECT_EQ(createdTimeString("2026-03-10 10:00:00"), "modified 4hours ago");
    EXPECT_EQ(createdTimeString("2026-03-10 13:59:30"), "Now");
}

TEST_F(CreatedTimeStringTest, FutureTimesAndUnreadableTextsGiveNowAndNothing) {
    EXPECT_EQ(ageOf(-3600), "Now");
    EXPECT_EQ(createdTimeString("yesterday"), "");
    // An hour out of range gives nothing; it doesn't roll over into the next day.
    EXPECT_EQ(createdTimeString("2026-03-10 25:00:00"), "");
}

TEST_F(CreatedTimeStringTest, IsTheSameInEveryStorageModeAndDeviceZone) {
    env.clock().setNow(DateFormatter::dateFromIso8601("2026-03-10T14:00:00Z").value());
    // New York is then four hours behind UTC, so noon taken as local time would lie in the future
    // and read "Now".
    ASSERT_TRUE(DateFormatter::setDeviceTimeZone("America/New_York").ok());
    for (const char* mode : {"fromLocalDevice", "fromDropBox", "fromGoogleDrive", "fromSkyDrive"}) {
        AppDelegate::shared().setStringToSetScreen(mode);
        EXPECT_EQ(createdTimeString("2026-03-10 12:00:00"), "modified 2hours ago") << mode;
    }
}

TEST_F(CreatedTimeStringTest, WritesServiceTimesInUtcWhateverTheirOffset) {
    // Offsets are accepted with and without a colon, and both of these land on 14:30 UTC.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-10T15:30:00+0100", "2026-03-10 14:30:00"},
        {"2026-03-10T09:30:00-05:00", "2026-03-10 14:30:00"},
        {"2026-03-10T23:15:07Z", "2026-03-10 23:15:07"},
        {"not a time", ""},
    };
    for (const auto& [service, written] : cases) EXPECT_EQ(modifiedDateTextFromIso8601(service), written) << service;
    EXPECT_EQ(modifiedDateText(DateFormatter::dateFromIso8601("2026-01-02T13:04:05Z").value()), "2026-01-02 13:04:05");
}

}  // namespace
