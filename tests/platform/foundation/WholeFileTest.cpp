/*
 * Checks reading whole files, counting the cores this thread may use and spreading calls over
 * those cores. The three readers are run on the same generated files and must agree with the bytes
 * written. The core tests narrow the thread's affinity through an object that restores it when it
 * goes out of scope, so tests that run later in the process see the earlier set of cores.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <vector>

#include "platform/foundation/ForEachOnCores.h"
#include "platform/foundation/PosixError.h"
#include "platform/foundation/UsableCores.h"
#include "platform/foundation/WholeFile.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;

TEST(WholeFileTest, ReadsEveryByteOfFilesOfAnySizeAndOfFilesThatDoNotKnowTheirSize) {
    velt::testing::TestEnvironment env;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3'000'001}}) {
        const auto file = env.root() / ("file-" + std::to_string(size));
        std::vector<std::uint8_t> bytes(size);
        // The i / 256 term makes neighbouring runs of 256 bytes differ: byte 0 is 0 but byte 256
        // is 7937 mod 256 = 1. A run read twice or skipped therefore shows.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before it is read.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        const auto read = readWholeFile(file);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_EQ(read.value(), bytes) << size;
        const auto text = readWholeFileText(file);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text.value(), std::string(bytes.begin(), bytes.end())) << size;
        const auto uncleared = readWholeFileUncleared(file);
        ASSERT_TRUE(uncleared.ok());
        // The form of std::equal with four iterators also compares lengths, so a short or long
        // result fails.
        EXPECT_TRUE(std::equal(uncleared.value().begin(), uncleared.value().end(), bytes.begin(), bytes.end())) << size;
    }
    // Files under /proc report a size of 0 and still have content.
    const auto status = readWholeFileText("/proc/self/status");
    ASSERT_TRUE(status.ok());
    EXPECT_NE(status.value().find("Pid:"), std::string::npos);
}

TEST(WholeFileTest, AMissingFileOrAFolderIsAnErrorWithItsErrno) {
    velt::testing::TestEnvironment env;
    const auto missing = readWholeFile(env.root() / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, kPosixErrorDomain);
    EXPECT_EQ(missing.error().code, ENOENT);
    // Linux lets a folder be opened read-only and fails only the read, so errors of the read
    // itself have to be reported too.
    const auto folder = readWholeFile(env.root());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, EISDIR);
}

// Narrows this thread's affinity for the test's length; threads it starts inherit it.
class PinnedToOneCore {
public:
    // Takes the first core of the current set rather than core 0, which may not be allowed: with
    // cores 2 and 3 allowed, it picks 2.
    PinnedToOneCore() {
        ::sched_getaffinity(0, sizeof m_previous, &m_previous);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_previous)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        ::sched_setaffinity(0, sizeof one, &one);
    }
    // The 0 stands for the calling thread, so the object must be destroyed on the thread that
    // built it.
    ~PinnedToOneCore() { ::sched_setaffinity(0, sizeof m_previous, &m_previous); }

private:
    cpu_set_t m_previous;
};

TEST(UsableCoresTest, FollowsTheAffinityNotTheMachine) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableCores(), static_cast<unsigned>(CPU_COUNT(&all)));
    PinnedToOneCore pinned;
    // Counted a second time in the same process, so the answer must not be remembered from the
    // first call.
    EXPECT_EQ(usableCores(), 1U);
}

TEST(ForEachOnCoresTest, CallsEveryIndexExactlyOnceAndNoneForNoWork) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
        std::vector<std::atomic<int>> calls(count);
        // The counters are atomic because an index handed out twice, the very mistake looked for,
        // could be counted by two threads at once.
        forEachOnCores(count, [&](std::size_t index) { ++calls[index]; });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i << " of " << count;
    }
    // With one core to use, all 50 calls must still be made.
    PinnedToOneCore pinned;
    std::vector<std::atomic<int>> calls(50);
    forEachOnCores(calls.size(), [&](std::size_t index) { ++calls[index]; });
    for (auto& call : calls) EXPECT_EQ(call.load(), 1);
}

}  // namespace
