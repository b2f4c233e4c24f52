#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "StorageWorld.h"
#include "actions/StorageRequests.h"
#include "platform/foundation/AppHome.h"
#include "support/BirthTimes.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

class CoarseStampsFolderDeleteTest : public StorageWorld {};

// A device folder deleted on a file system that keeps no birth times and stamps in whole seconds, or
// in twos, listed right after a file was saved into it and changed right after the listing: the delete
// removes what the listing showed, though saved in the same second as the listing, and keeps what was
// saved or written after it, and names it.
TEST_F(CoarseStampsFolderDeleteTest, WhatTheListingShowedGoesAndWhatCameAfterItStays) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    int n = 0;
    for (const StampTicks ticks : {StampTicks::Seconds, StampTicks::TwoSeconds}) {
        for (const bool changedAfter : {false, true}) {
            SCOPED_TRACE(std::string(ticks == StampTicks::Seconds ? "whole seconds" : "two seconds") +
                         (changedAfter ? ", a file saved and one written after the listing" : ", nothing changed after"));
            const BirthTimesAs records(BirthTimes::Hidden, ticks);
            const std::string name = "Trip" + std::to_string(++n);
            const fs::path trip = documents / name;
            fs::create_directories(trip);
            std::ofstream(trip / "edited.txt") << "listed";
            std::ofstream(trip / "listed.txt") << "saved just before the listing";
            const ListedItem listed = listedNow({Storage::Device, ""}, name);
            ASSERT_TRUE(listed.device) << "not listed";
            if (changedAfter) {
                std::ofstream(trip / "new.txt") << "saved just after the listing";
                std::ofstream(trip / "edited.txt", std::ios::app) << ", then written again";
            }

            std::optional<platform::foundation::Status> answer;
            StorageRequests::create()->remove(listed, [&](platform::foundation::Status status) { answer = status; });
            env.runUntilIdle();

            ASSERT_TRUE(answer);
            EXPECT_FALSE(fs::exists(trip / "listed.txt")) << "a file saved before the listing was taken for a newer one";
            if (!changedAfter) {
                EXPECT_TRUE(answer->ok()) << answer->error().message;
                EXPECT_FALSE(fs::exists(trip));
                continue;
            }
            EXPECT_TRUE(fs::exists(trip / "new.txt")) << "a file saved after the listing went";
            EXPECT_TRUE(fs::exists(trip / "edited.txt")) << "a file written after the listing went";
            ASSERT_FALSE(answer->ok());
            EXPECT_NE(answer->error().message.find("\"" + name + "/new.txt\""), std::string::npos) << answer->error().message;
        }
    }
}

}  // namespace
}  // namespace velt::testing
