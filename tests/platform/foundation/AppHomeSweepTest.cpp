#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/AppHome.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A run stopped outright leaves the hidden files of its writes in progress beside their targets; the
// next start removes those and nothing of the person's.
TEST(AppHomeSweepTest, TheNextStartRemovesUnfinishedWritesOnly) {
    velt::testing::TestEnvironment env;
    const platform::foundation::AppHome& home = env.home();
    const fs::path docs = home.documents();
    const char* unfinished[] = {".velt-zip-a1B2c3", "Trip/.velt-partial-4242-7", "Trip/Deep/.photo.jpg.partial-Xy12Zq",
                                ".notes.txt.tmp-000aaa"};
    const char* kept[] = {"Trip/.velt-zip-short", ".hidden", "Trip/photo.jpg", "Trip/.velt-partial-x-1",
                          "archive.zip", "Trip/Deep/a.partial-Xy12Zq.txt"};
    const auto write = [&docs](const char* name) {
        fs::create_directories((docs / name).parent_path());
        std::ofstream(docs / name) << "bytes";
    };
    for (const char* name : unfinished) write(name);
    for (const char* name : kept) write(name);
    home.sweepUnfinishedFiles();
    for (const char* name : unfinished) EXPECT_FALSE(fs::exists(docs / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::exists(docs / name)) << name;
}

}  // namespace
