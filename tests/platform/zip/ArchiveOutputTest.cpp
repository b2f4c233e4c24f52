/*
 * Checks an output that holds written bytes in memory before they reach the file, and that allows
 * seeking back to rewrite earlier ones. One test replays each run of writes on a plain string as
 * well and compares the file with it; the other uses a device that is out of space to see when and
 * how failures show.
 */
#include <fcntl.h>

#include <cerrno>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZipTestFolder.h"
#include "platform/zip/ArchiveOutput.h"

namespace platform::zip {
namespace {

class ArchiveOutputTest : public velt::testing::ZipTestFolder {};

// minizip appends, and after each entry goes back to rewrite a few bytes of its header: while that
// header is still in memory and after it went out to the file, and across the point where it did.
TEST_F(ArchiveOutputTest, RewritesLandWhereverTheBytesAre)
{
    struct Step {
        std::uint64_t at;  // where to write; the end when past it
        std::size_t size;
    };
    // ~0ULL stands for the end, wherever that is by then. The larger sizes gather around 1 << 20,
    // or 1048576: in the third run the output reaches 1048650, then 20 bytes are rewritten from
    // 1048566 to 1048586, across that mark.
    const std::vector<std::vector<Step>> runs = {
        {{0, 30}, {~0ULL, 5000}, {14, 12}, {~0ULL, 40}},
        {{0, 30}, {~0ULL, (1 << 20) + 100}, {14, 12}, {~0ULL, 100}, {(1 << 20) + 120, 12}},
        {{0, (1 << 20) - 6}, {~0ULL, 30}, {~0ULL, 50}, {(1 << 20) + 20, 10}, {(1 << 20) - 10, 20}, {~0ULL, 7}},
        {{0, 1 << 20}, {~0ULL, 1 << 19}, {5, 3}, {(1 << 20) - 2, 4}, {~0ULL, 1}},
    };
    unsigned char next = 1;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const auto path = root() / ("out-" + std::to_string(run));
        ArchiveOutput output;
        output.adopt(foundation::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), path);
        std::string expected;
        for (const Step& step : runs[run]) {
            const std::uint64_t at = step.at > expected.size() ? expected.size() : step.at;
            std::string bytes(step.size, '\0');
            // The values count up and wrap after 255, so bytes that land in the wrong place show.
            for (char& c : bytes) c = static_cast<char>(next++);
            ASSERT_TRUE(output.seek(at));
            ASSERT_TRUE(output.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
            if (at + bytes.size() > expected.size()) expected.resize(at + bytes.size());
            expected.replace(at, bytes.size(), bytes);
            EXPECT_EQ(output.position(), at + bytes.size());
            EXPECT_EQ(output.end(), expected.size());
        }
        ASSERT_TRUE(output.close());
        // EXPECT_TRUE keeps a mismatch from printing two strings of over a megabyte.
        EXPECT_TRUE(readFile(path) == expected) << "run " << run;
    }
}

TEST_F(ArchiveOutputTest, ReportsWritesThatFailAndRefusesHoles)
{
    ArchiveOutput full;
    // On Linux, /dev/full opens normally and answers writes with ENOSPC.
    full.adopt(foundation::UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), "/dev/full");
    const std::string megabyte(1 << 20, 'x');
    full.write(reinterpret_cast<const unsigned char*>(megabyte.data()), megabyte.size());
    EXPECT_TRUE(full.failed()) << "a full device must fail once the buffer goes out";
    EXPECT_EQ(full.systemCode(), ENOSPC) << "the cause is kept for the person";
    EXPECT_FALSE(full.close());

    ArchiveOutput small;
    small.adopt(foundation::UniqueFd(::open("/dev/full", O_WRONLY | O_CLOEXEC)), "/dev/full");
    ASSERT_TRUE(small.write(reinterpret_cast<const unsigned char*>("abc"), 3)) << "still in memory";
    EXPECT_FALSE(small.close()) << "the failure shows when the rest goes out";

    ArchiveOutput holes;
    holes.adopt(foundation::UniqueFd(::open((root() / "holes").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)), root() / "holes");
    // Nothing is written yet, so position 1 would leave a gap. The refusal does not count as a
    // failed write, and close still succeeds.
    EXPECT_FALSE(holes.seek(1));
    EXPECT_TRUE(holes.close());
}

}  // namespace
}  // namespace platform::zip
