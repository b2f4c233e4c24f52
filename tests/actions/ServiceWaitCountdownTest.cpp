#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "actions/ServiceWaitCountdown.h"
#include "platform/net/HttpTransport.h"
#include "support/TestEnvironment.h"

namespace {

using platform::foundation::Seconds;
using platform::net::RetryWait;

// What a screen shows of its work's waits: the longest still going, counting down a second at a time;
// several requests of a run may wait at once, and each wait's end (told at its due time) ends the one
// due first; once none goes on the words go, and a stopped countdown says nothing more.
TEST(ServiceWaitCountdownTest, ShowsTheLongestWaitCountingDownUntilEveryWaitEnded) {
    velt::testing::TestEnvironment env;
    std::vector<std::optional<std::string>> shown;
    ServiceWaitCountdown countdown([&](const std::optional<std::string>& words) { shown.push_back(words); });
    const auto last = [&] { return shown.empty() ? std::string("(nothing)") : shown.back().value_or("(none)"); };

    countdown.heard(Storage::Dropbox, RetryWait{Seconds(5), false});
    EXPECT_EQ(last(), "Waiting 5 s before asking Dropbox again");
    countdown.heard(Storage::Dropbox, RetryWait{Seconds(30), true});
    EXPECT_EQ(last(), "Waiting 30 s: Dropbox asked to wait");
    env.advanceBy(1);
    EXPECT_EQ(last(), "Waiting 29 s: Dropbox asked to wait");
    env.advanceBy(4);
    countdown.heard(Storage::Dropbox, RetryWait{});
    EXPECT_EQ(last(), "Waiting 25 s: Dropbox asked to wait") << "the end of the shorter wait ended the longer one";
    EXPECT_TRUE(countdown.waiting());
    env.advanceBy(25);
    countdown.heard(Storage::Dropbox, RetryWait{});
    EXPECT_EQ(last(), "(none)");
    EXPECT_FALSE(countdown.waiting());

    countdown.heard(Storage::GoogleDrive, RetryWait{Seconds(10), true});
    countdown.stop();
    const auto told = shown.size();
    env.advanceBy(20);
    countdown.heard(Storage::GoogleDrive, RetryWait{});
    EXPECT_EQ(shown.size(), told) << "a stopped countdown went on telling";
    EXPECT_EQ(env.loop().describePendingTasks().find("service wait countdown"), std::string::npos);
}

}  // namespace
