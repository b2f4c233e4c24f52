#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

    for (const char* relative : {"real/hop/precious.txt", "real/hop/new.txt", "file.txt"}) {
        auto created = folder.value().createFile(relative, 0644);
        ASSERT_FALSE(created.ok()) << relative;
        EXPECT_EQ(created.error().code, static_cast<int>(ZipErrorCode::RefusedEntries)) << relative;
        EXPECT_THAT(created.error().message, ::testing::HasSubstr(relative));
    }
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

}  // namespace
}  // namespace platform::zip
