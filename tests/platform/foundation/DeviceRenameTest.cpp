/*
 * Runs renameIntoFirstFreeName against a folder where different names are already taken, then
 * compares the returned name and errno with what is on disk. Each case builds the folder anew,
 * writes the item as ".incoming" and installs a fault hook around the one call under test. The
 * hook both counts the rename attempts and decides whether they fail, and it is taken out again
 * before the results are checked.
 */
#include "platform/foundation/DeviceRename.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/DeviceFaults.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::renameIntoFirstFreeName;

// A file that cannot be opened reads as an empty string, so a missing item fails the comparison
// with "mine" instead of throwing.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The item takes the first name of the row that nothing has, never one that something has (file or
// folder); every name taken is EEXIST, and any other failure stops the row there.
TEST(DeviceRenameTest, TheItemTakesTheFirstFreeNameOfTheRowAndNothingIsReplaced) {
    velt::testing::TestEnvironment env;
    const fs::path folder = env.root() / "row";
    // Number 1 is the bare name and later ones carry the number: 1, 2 and 3 give "a.txt", "a
    // (2).txt" and "a (3).txt", the whole row when the limit is 3.
    const auto nameFor = [](int number) { return number == 1 ? std::string("a.txt") : "a (" + std::to_string(number) + ").txt"; };
    const struct {
        const char* trace;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        int refusedWith;  // what every rename into the row fails with, 0 for none
        std::string taken;
        int error;
    } cases[] = {
        {"the first free", {}, {}, 0, "a.txt", 0},
        {"past a file and a folder", {"a.txt"}, {"a (2).txt"}, 0, "a (3).txt", 0},
        {"every name taken", {"a.txt", "a (2).txt", "a (3).txt"}, {}, 0, "", EEXIST},
        {"another failure stops the row", {}, {}, EACCES, "", EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path from = folder / ".incoming";
        std::ofstream(from, std::ios::binary) << "mine";
        // Each taken file holds its own name, so a replaced or swapped file shows up in the
        // comparison below.
        for (const auto& name : c.files) std::ofstream(folder / name, std::ios::binary) << "theirs " << name;
        for (const auto& name : c.folders) fs::create_directories(folder / name);
        int tried = 0;
        platform::foundation::DeviceFaults::install([&](platform::foundation::DeviceCall call, const fs::path&) {
            // Answering 0 lets the call go ahead; only renames are counted or refused.
            if (call != platform::foundation::DeviceCall::Rename) return 0;
            ++tried;
            return c.refusedWith;
        });
        const auto moved = renameIntoFirstFreeName(from, folder, 3, nameFor);
        // The hook refers to this round's counter and case, so it has to go before they do.
        platform::foundation::DeviceFaults::install({});
        EXPECT_EQ(moved.name, c.taken);
        EXPECT_EQ(moved.error, c.error);
        if (c.refusedWith != 0) {
            EXPECT_EQ(tried, 1) << "tried on after a failure other than a taken name";
        }
        for (const auto& name : c.files) EXPECT_EQ(contentOf(folder / name), "theirs " + name);
        for (const auto& name : c.folders) EXPECT_TRUE(fs::is_directory(folder / name));
        if (!c.taken.empty()) {
            EXPECT_EQ(contentOf(folder / c.taken), "mine");
        } else {
            EXPECT_EQ(contentOf(from), "mine") << "the item left its name without taking one";
        }
    }
}

}  // namespace
