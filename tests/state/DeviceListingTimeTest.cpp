#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/ExtendedAttributes.h"
#include "state/DeviceListingTime.h"
#include "support/BirthTimes.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using velt::testing::BirthTimes;
using velt::testing::BirthTimesAs;
using velt::testing::StampTicks;

// What a listing's time tells of a file read after it, on file systems with and without birth times,
// stamping finely or in whole seconds: files saved just before the listing are the versions it showed,
// even within its second, and one marked since; one written, made or moved in just after is not, nor
// one gone.
TEST(DeviceListingTimeTest, AFileIsTheListedVersionOnlyWhenNothingCameOrWasWrittenSinceTheListing) {
    velt::testing::TestEnvironment env;
    const fs::path folder = env.home().documents() / "Trip";
    int n = 0;
    for (const StampTicks ticks : {StampTicks::Fine, StampTicks::Seconds}) {
        for (const BirthTimes birthTimes : {BirthTimes::Shown, BirthTimes::Hidden}) {
            SCOPED_TRACE(birthTimesName(birthTimes) + (ticks == StampTicks::Seconds ? ", whole seconds" : ", fine stamps"));
            const BirthTimesAs records(birthTimes, ticks);
            const fs::path here = folder / std::to_string(++n);
            fs::create_directories(here);
            for (const char* name : {"untouched.txt", "marked.txt", "written.txt", "gone.txt"}) std::ofstream(here / name) << "listed";
            std::ofstream(env.home().root() / "elsewhere.txt") << "saved elsewhere before the listing";
            const auto listedAt = deviceListingTime();

            ASSERT_TRUE(platform::foundation::ExtendedAttributes::set(here / "marked.txt", "SubFolderFile", "\1").ok());
            EXPECT_FALSE(changedSinceListing(here / "untouched.txt", listedAt));
            EXPECT_FALSE(changedSinceListing(here / "marked.txt", listedAt)) << "a mark alone is no new content";

            std::ofstream(here / "written.txt", std::ios::app) << ", written again";
            std::ofstream(here / "made.txt") << "made after the listing";
            fs::rename(env.home().root() / "elsewhere.txt", here / "moved.txt");
            fs::remove(here / "gone.txt");
            for (const char* name : {"written.txt", "made.txt", "moved.txt", "gone.txt"})
                EXPECT_TRUE(changedSinceListing(here / name, listedAt)) << name;
        }
    }
}

}  // namespace
