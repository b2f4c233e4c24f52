#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ZipTestFolder.h"
#include "platform/zip/ContainedFolder.h"
#include "platform/zip/ZipError.h"

namespace platform::zip {
namespace {

// The descriptor walk is the last line of defence: a link planted after the names were checked
// (by another process, mid-extraction) must still not be followed.
class ContainedFolderTest : public velt::testing::ZipTestFolder {};

TEST_F(ContainedFolderTest, RefusesLinksOnTheWayAndInPlaceOfTheFile)
{
    const auto outside = root() / "outside";
    writeFile(outside / "precious.txt", "untouched");
    const auto inside = root() / "inside";
    std::filesystem::create_directories(inside / "real");
    std::filesystem::create_symlink(outside, inside / "real" / "hop");
    std::filesystem::create_symlink(outside / "precious.txt", inside / "file.txt");
    auto folder = ContainedFolder::open(inside);
    ASSERT_TRUE(folder.ok());

    // A link on the way is refused when the file is created, a link under its own name when the
    // whole file would take that name.
    auto writeWhole = [&folder](const char* relative) -> foundation::Status {
        auto created = folder.value().createFile(relative, 0644);
        if (!created) {
            return created.error();
        }
        if (auto written = created.value().write("new", 3); !written) {
            return written;
        }
        return created.value().commit(1500000000);
    };
    for (const char* relative : {"real/hop/precious.txt", "real/hop/new.txt", "file.txt"}) {
        const auto written = writeWhole(relative);
        ASSERT_FALSE(written.ok()) << relative;
        EXPECT_EQ(written.error().code, static_cast<int>(ZipErrorCode::RefusedEntries)) << relative;
        EXPECT_THAT(written.error().message, ::testing::HasSubstr(relative));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(inside / "file.txt"));
    const auto made = folder.value().makeFolder("real/hop/sub");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code, static_cast<int>(ZipErrorCode::RefusedEntries));

    EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"precious.txt", "untouched"}}));
}

TEST_F(ContainedFolderTest, UncommittedFileLeavesNothingAndCommittedFileReplaces)
{
    writeFile(root() / "a" / "b.txt", "old");
    auto folder = ContainedFolder::open(root());
    ASSERT_TRUE(folder.ok());
    {
        auto abandoned = folder.value().createFile("a/b.txt", 0644);
        ASSERT_TRUE(abandoned.ok());
        ASSERT_TRUE(abandoned.value().write("half", 4).ok());
    }
    EXPECT_EQ(tree(root()), (std::map<std::string, std::string>{{"a", ""}, {"a/b.txt", "old"}}));

    auto replacing = folder.value().createFile("a/b.txt", 0644);
    ASSERT_TRUE(replacing.ok());
    ASSERT_TRUE(replacing.value().write("new", 3).ok());
    ASSERT_TRUE(replacing.value().commit(1500000000).ok());
    EXPECT_EQ(tree(root()), (std::map<std::string, std::string>{{"a", ""}, {"a/b.txt", "new"}}));
    EXPECT_EQ(modified(root() / "a" / "b.txt"), 1500000000);
}

// Files arrive in no order of folder, across more folders than one thread keeps open: each lands in
// its own folder, also one whose folder was let go while it was being written.
TEST_F(ContainedFolderTest, FilesAcrossManyFoldersLandInTheirOwn)
{
    auto folder = ContainedFolder::open(root());
    ASSERT_TRUE(folder.ok());
    auto first = folder.value().createFile("f0/deep/first.txt", 0644);
    ASSERT_TRUE(first.ok());
    std::map<std::string, std::string> expected{{"f0", ""}, {"f0/deep", ""}, {"f0/deep/first.txt", "first"}};
    for (int round = 0; round < 2; ++round) {
        for (int i = 1; i <= 80; ++i) {
            const std::string name = "f" + std::to_string(i) + "/deep";
            const std::string relative = name + "/" + std::to_string(round) + ".txt";
            auto pending = folder.value().createFile(relative, 0644);
            ASSERT_TRUE(pending.ok()) << relative;
            ASSERT_TRUE(pending.value().write(relative.data(), relative.size()).ok());
            ASSERT_TRUE(pending.value().commit(1500000000).ok());
            expected["f" + std::to_string(i)] = "";
            expected[name] = "";
            expected[relative] = relative;
        }
    }
    ASSERT_TRUE(first.value().write("first", 5).ok());
    ASSERT_TRUE(first.value().commit(1500000000).ok());
    EXPECT_EQ(tree(root()), expected);
}

// Whether the entry is new or replaces a file, while it is being written its name shows nothing or the
// old file, never part of the new one; once committed it shows the whole new file.
TEST_F(ContainedFolderTest, AFileBeingWrittenIsNeverSeenUnderItsName)
{
    const std::string whole = std::string(300000, 'n') + "end";
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        std::filesystem::remove_all(root() / "x");
        if (replacing) {
            writeFile(root() / "x" / "f.bin", "old");
        }
        std::filesystem::create_directories(root() / "x");
        const auto before = tree(root() / "x");
        auto folder = ContainedFolder::open(root() / "x");
        ASSERT_TRUE(folder.ok());
        auto pending = folder.value().createFile("f.bin", 0644);
        ASSERT_TRUE(pending.ok());
        for (std::size_t at = 0; at < whole.size(); at += 100000) {
            const std::size_t size = std::min<std::size_t>(100000, whole.size() - at);
            ASSERT_TRUE(pending.value().write(whole.data() + at, size).ok());
            const auto during = tree(root() / "x");
            EXPECT_EQ(during.count("f.bin"), before.count("f.bin")) << at;
            if (replacing) {
                EXPECT_EQ(during.at("f.bin"), "old") << at;
            }
        }
        ASSERT_TRUE(pending.value().commit(1500000000).ok());
        EXPECT_EQ(tree(root() / "x"), (std::map<std::string, std::string>{{"f.bin", whole}}));
    }
}

}  // namespace
}  // namespace platform::zip
