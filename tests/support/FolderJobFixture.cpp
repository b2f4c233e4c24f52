/*
 * Common steps for tests of folder jobs: one counts posts of a notification, one checks that a
 * start did not answer at once, and one cancels twice and checks the end through the job's record.
 */
#include "support/FolderJobFixture.h"

#include "state/NotificationNames.h"

namespace velt::testing {

namespace {
// Longer than the clients' retry waits of one request add up to.
constexpr double kPastEveryRetryWait = 300;
}  // namespace

void FolderJobFixture::countNextFolderPosts(const std::string& name, std::function<void()> check) {
    m_next = platform::foundation::NotificationCenter::defaultCenter().observe(
        name, [this, check = std::move(check)](const platform::foundation::Notification&) {
            // Counted before `check` runs, so a check at the first post already reads 1.
            ++nextFolders;
            if (check) check();
        });
}

void FolderJobFixture::afterStart(const FolderJobRecord& record, bool runToEnd) {
    EXPECT_EQ(record.ends, 0) << "answered inside the call";
    if (!runToEnd) return;
    env.runUntilIdle();
    env.advanceBy(kPastEveryRetryWait);
}

void FolderJobFixture::cancelTwiceAndExpectOneCancelledEnd(const FolderJobRecord& record) {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    center.post(notification_names::kCancelAllOperation);
    // Posted before the loop runs again, so both cancels come ahead of any answer on a later turn;
    // `ends` must still be 1, not 2.
    center.post(notification_names::kCancelAllOperation);
    env.runUntilIdle();
    env.advanceBy(kPastEveryRetryWait);
    EXPECT_EQ(record.ends, 1);
    EXPECT_TRUE(record.cancelled);
}

}  // namespace velt::testing
