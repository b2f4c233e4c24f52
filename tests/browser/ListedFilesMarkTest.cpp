#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "levels/ListedFilesMark.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/FileManager.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::ExtendedAttributes;
using platform::foundation::FileManager;

const std::string kMarked(1, '\1');

// The change time moves whenever a file's attributes are written: it shows which files were touched.
struct timespec changed(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ctim;
}

bool same(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::size_t markAsListed(const fs::path& folder) {
    const auto state = ListedFilesMark::stateOf(folder);
    const auto entries = FileManager::entriesOfDirectory(folder);
    EXPECT_TRUE(entries.ok());
    return ListedFilesMark::markListedFiles(folder, entries.value(), state);
}

TEST(ListedFilesMarkTest, MarksOnlyFilesWithoutTheMarkAndLeavesAnUnchangedMarkedFolderAlone) {
    velt::testing::TestEnvironment env;
    const fs::path folder = env.home().documents() / "Listed";
    fs::create_directories(folder / "inner");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) std::ofstream(folder / name) << name;
    if (auto status = ExtendedAttributes::set(folder / "a.txt", ListedFilesMark::kAttribute, kMarked); !status) {
        GTEST_SKIP() << "extended attributes unsupported here: " << status.error().message;
    }
    ASSERT_TRUE(ExtendedAttributes::set(folder / "d.txt", ListedFilesMark::kAttribute, "other").ok());
    const auto alreadyMarked = changed(folder / "a.txt");
    // A folder last changed a while ago, as most folders a person opens are.
    const struct timespec longAgo[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), longAgo, 0), 0);

    EXPECT_EQ(markAsListed(folder), 3u) << "b, c, and d whose value differs";
    EXPECT_TRUE(same(changed(folder / "a.txt"), alreadyMarked)) << "a file that carries the mark is not written";
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        EXPECT_TRUE(ExtendedAttributes::carries(folder / name, ListedFilesMark::kAttribute, kMarked)) << name;
    }
    EXPECT_FALSE(ExtendedAttributes::carries(folder / "inner", ListedFilesMark::kAttribute, kMarked)) << "folders stay unmarked";

    const auto marked = changed(folder / "b.txt");
    EXPECT_EQ(markAsListed(folder), 0u);
    EXPECT_TRUE(same(changed(folder / "b.txt"), marked));

    // A new file changes the folder: the next listing goes through it again and marks just that one,
    // and goes through it once more while its time is too recent to tell a further change by.
    std::ofstream(folder / "e.txt") << "e";
    EXPECT_EQ(markAsListed(folder), 1u);
    EXPECT_TRUE(ExtendedAttributes::carries(folder / "e.txt", ListedFilesMark::kAttribute, kMarked));
    std::ofstream(folder / "f.txt") << "f";
    EXPECT_EQ(markAsListed(folder), 1u);
    EXPECT_TRUE(same(changed(folder / "b.txt"), marked));
}

// An archive tool or a copy program adds or replaces files and then puts the folder's modification time
// back: the folder is gone through again, and the files without the mark get it.
TEST(ListedFilesMarkTest, AFolderWhoseTimeWasPutBackAfterItsFilesChangedIsGoneThroughAgain) {
    velt::testing::TestEnvironment env;
    const fs::path folder = env.home().documents() / "Restored";
    fs::create_directories(folder);
    std::ofstream(folder / "a.txt") << "a";
    if (auto status = ExtendedAttributes::set(folder / "a.txt", "probe", "x"); !status) {
        GTEST_SKIP() << "extended attributes unsupported here: " << status.error().message;
    }
    const struct timespec longAgo[2] = {{1600000000, 0}, {1600000000, 0}};
    // Listed a while after the folder last changed, so the marking remembers it.
    auto listedLater = [&] {
        auto state = ListedFilesMark::stateOf(folder);
        state.seen.tv_sec = std::max(state.modified.tv_sec, state.changed.tv_sec) + 10;
        const auto entries = FileManager::entriesOfDirectory(folder);
        EXPECT_TRUE(entries.ok());
        return ListedFilesMark::markListedFiles(folder, entries.value(), state);
    };
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), longAgo, 0), 0);
    EXPECT_EQ(listedLater(), 1u);
    EXPECT_EQ(listedLater(), 0u) << "an unchanged marked folder is left alone";

    const struct {
        const char* what;
        std::function<void()> change;
        const char* unmarked;
    } cases[] = {
        {"a file added", [&] { std::ofstream(folder / "b.txt") << "b"; }, "b.txt"},
        {"a file replaced by one without the mark",
         [&] {
             std::ofstream(folder / "a.new") << "a again";
             fs::rename(folder / "a.new", folder / "a.txt");
         },
         "a.txt"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        one.change();
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), longAgo, 0), 0);
        EXPECT_EQ(listedLater(), 1u);
        EXPECT_TRUE(ExtendedAttributes::carries(folder / one.unmarked, ListedFilesMark::kAttribute, kMarked));
    }
}

}  // namespace
