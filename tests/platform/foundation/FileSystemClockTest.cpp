#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/foundation/FileSystemClock.h"
#include "platform/foundation/ItemRecordCall.h"
#include "support/BirthTimes.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;

// The time read from the file system parts what changed just before it from what changes just after,
// however fast one follows the other: a file written right before is older, one written right after,
// and a name added to a folder right after, are not. Each round writes, reads the time and writes
// again without a pause, as a listing between two saves of another program would.
TEST(FileSystemClockTest, WhatChangedJustBeforeIsOlderAndWhatChangesJustAfterIsNot) {
    velt::testing::TestEnvironment env;
    const auto folder = env.home().documents();
    const auto probe = env.home().library() / "ListingClock";
    for (int round = 0; round < 50; ++round) {
        const auto before = folder / ("before" + std::to_string(round));
        const auto after = folder / ("after" + std::to_string(round));
        std::ofstream(before) << "written before";
        const auto listedAt = FileSystemClock::now(probe);
        ASSERT_TRUE(listedAt) << "the file system could not be asked";
        std::ofstream(after) << "written after";

        const auto old = FileSystemClock::stampsOf(before, *listedAt);
        const auto fresh = FileSystemClock::stampsOf(after, *listedAt);
        ASSERT_TRUE(old && fresh);
        EXPECT_FALSE(old->writtenSince || old->recordChangedSince || old->bornSince) << "round " << round;
        EXPECT_TRUE(fresh->writtenSince && fresh->recordChangedSince) << "round " << round;
        const auto holding = FileSystemClock::stampsOf(folder, *listedAt);
        ASSERT_TRUE(holding);
        EXPECT_TRUE(holding->writtenSince) << "round " << round << ": the folder's names changed after the time";
    }
    EXPECT_FALSE(FileSystemClock::stampsOf(folder / "none", WallTime{})) << "nothing there has no stamps";
}

// The same on a file system that keeps no birth times and stamps in whole seconds, or in twos (FAT,
// some network and FUSE file systems): the time read waits for the clock's next tick, so that a file
// written in the same second just before is still older, and one written just after is not.
TEST(FileSystemClockTest, OnAFileSystemOfWholeSecondsWhatChangedJustBeforeIsStillOlder) {
    using velt::testing::StampTicks;
    velt::testing::TestEnvironment env;
    const auto folder = env.home().documents();
    const auto probe = env.home().library() / "ListingClock";
    for (const StampTicks ticks : {StampTicks::Seconds, StampTicks::TwoSeconds}) {
        const velt::testing::BirthTimesAs records(velt::testing::BirthTimes::Hidden, ticks);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(ticks == StampTicks::Seconds ? "whole seconds" : "two seconds") + ", round " +
                         std::to_string(round));
            const auto before = folder / ("coarse-before" + std::to_string(static_cast<int>(ticks)) + std::to_string(round));
            const auto after = folder / ("coarse-after" + std::to_string(static_cast<int>(ticks)) + std::to_string(round));
            std::ofstream(before) << "written before";
            const auto listedAt = FileSystemClock::now(probe);
            ASSERT_TRUE(listedAt) << "the file system could not be asked";
            std::ofstream(after) << "written after";

            const auto old = FileSystemClock::stampsOf(before, *listedAt);
            const auto fresh = FileSystemClock::stampsOf(after, *listedAt);
            ASSERT_TRUE(old && fresh);
            EXPECT_FALSE(old->writtenSince || old->recordChangedSince || old->bornSince);
            EXPECT_TRUE(fresh->writtenSince && fresh->recordChangedSince);
            EXPECT_FALSE(fresh->bornSince) << "a birth time was read where none is kept";
        }
    }
}

// A file system that stamps in twos, on which the program's second look at the clock finds it where
// the first did and the thread is then held up for longer than the longest tick, as a loaded machine
// may hold one.
int heldUpPastATick(int folder, const char* path, int flags, unsigned mask, struct statx* info) {
    static int probeReads = 0;
    static struct statx_timestamp firstLook {};
    const int answer = ::statx(folder, path, flags, mask, info);
    if (answer != 0) return answer;
    for (struct statx_timestamp* stamp : {&info->stx_atime, &info->stx_btime, &info->stx_ctime, &info->stx_mtime}) {
        stamp->tv_sec -= stamp->tv_sec % 2;
        stamp->tv_nsec = 0;
    }
    // The clock's probe is read through its open file; every other item by its path.
    if ((flags & AT_EMPTY_PATH) == 0) return answer;
    if (++probeReads == 1) firstLook = info->stx_mtime;
    if (probeReads == 2) {
        info->stx_mtime = firstLook;
        std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    }
    return answer;
}

// Held up while it waits for the tick, the program still reads a time past what changed just before.
TEST(FileSystemClockTest, AThreadHeldUpWhileTheClockTicksStillSeesItMove) {
    velt::testing::TestEnvironment env;
    const auto before = env.home().documents() / "held-before";
    const StatxStandIn records(&heldUpPastATick);
    std::ofstream(before) << "written before";
    const auto listedAt = FileSystemClock::now(env.home().library() / "ListingClock");
    ASSERT_TRUE(listedAt) << "the file system could not be asked";

    const auto old = FileSystemClock::stampsOf(before, *listedAt);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->writtenSince || old->recordChangedSince || old->bornSince) << "a file written before counts as written after";
}

}  // namespace
