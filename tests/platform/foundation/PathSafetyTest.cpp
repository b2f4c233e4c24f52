/*
 * Judges names and paths that are meant to stay below a folder. safePathComponent looks at a
 * single name, isPathInside at a whole path with its links followed, and containedChild must
 * refuse both unsafe names and links leading out. HeldFolder answers the same question from a
 * folder opened earlier. Both path checks run over kPlaceCases in the tree built by
 * PathInsideTest, so they have to agree case by case, and the last test then swaps folders for
 * links while the folder stays open.
 */
#include <gtest/gtest.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/HeldFolder.h"
#include "platform/foundation/PathSafety.h"
#include "support/TestEnvironment.h"

namespace {

using namespace platform::foundation;
namespace fs = std::filesystem;

TEST(PathSafetyTest, AcceptsOrdinaryNamesAndRefusesHostileOnes) {
    // The length limit counts bytes: 255 pass and 256 do not. Three dots are an ordinary name,
    // while a backslash is refused although Linux would allow it. Text that is not well-formed
    // UTF-8 is refused too, such as a sequence cut short, an overlong form or a surrogate.
    const struct {
        // A std::string, so that the row with a zero byte keeps its 8 bytes; a char pointer would
        // end at "nul", which is a fine name.
        std::string name;
        bool accepted;
    } cases[] = {
        {"report.pdf", true},
        {"Quick Start Manual.pdf", true},
        {".hidden", true},
        {"...", true},
        {"trailing space ", true},
        {"trailing dot.", true},
        {" leading space", true},
        {"ünïcødé 名前 🎉", true},
        {std::string(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"a\\b", false},
        {"..\\..\\x", false},
        {std::string("nul\0byte", 8), false},
        {"tab\tname", false},
        {"line\nbreak", false},
        {"bell\x07", false},
        {"delete\x7f", false},
        {"\xff\xfe", false},
        {"cut \xe2\x82", false},
        {"overlong \xc0\xaf", false},
        {"surrogate \xed\xa0\x80", false},
        {std::string(256, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::string> safe = safePathComponent(c.name);
        EXPECT_EQ(safe.ok(), c.accepted);
        if (safe.ok()) {
            // An accepted name comes back unchanged, even with a space at either end: names are
            // refused, not repaired.
            EXPECT_EQ(safe.value(), c.name);
        }
    }
}

TEST(PathSafetyTest, RefusalNamesTheNameInPrintableForm) {
    Result<std::string> safe = safePathComponent("bad\nname");
    ASSERT_FALSE(safe.ok());
    // The newline must appear as the four characters \x0A, which keeps the message on one line.
    EXPECT_NE(safe.error().message.find("bad\\x0Aname"), std::string::npos);
}

class PathInsideTest : public ::testing::Test {
protected:
    // "escape" leads to a real folder outside, "dangling" to an outside file that is never made,
    // and "inner" to sub. "up" is read from sub, so "../.." is the parent of Documents:
    // sub/up/Documents/a comes back inside, and sub/up/x does not.
    void SetUp() override {
        ASSERT_TRUE(FileManager::createDirectory(m_root / "sub", true).ok());
        ASSERT_TRUE(FileManager::createDirectory(m_env.root() / "outside", true).ok());
        fs::create_directory_symlink(m_env.root() / "outside", m_root / "escape");
        fs::create_symlink(m_env.root() / "outside" / "new.txt", m_root / "dangling");
        fs::create_directory_symlink("sub", m_root / "inner");
        fs::create_directory_symlink("../..", m_root / "sub" / "up");
    }

    velt::testing::TestEnvironment m_env;
    fs::path m_root = m_env.home().documents();
};

struct PlaceCase {
    fs::path candidate;  // below the root
    bool inside;
};
// "../Documents2/x" begins with the same letters as the root, so comparing text alone would let it
// in. In "not-yet/../../x" the missing folder still counts as one level, so the second ".." leaves
// the root.
const PlaceCase kPlaceCases[] = {
    {"sub/file.txt", true},
    {"not-yet/created/file", true},
    {"sub/../file.txt", true},
    {"inner/file.txt", true},
    {"..", false},
    {"../Documents2/x", false},
    {"sub/../../x", false},
    {"not-yet/../../x", false},
    {"escape/file.txt", false},
    {"escape", false},
    {"dangling", false},
    {"sub/up/Documents/a", true},
    {"sub/up/x", false},
};

TEST_F(PathInsideTest, ResolvesDotDotAndEveryLinkBeforeJudging) {
    for (const auto& c : kPlaceCases) {
        SCOPED_TRACE(c.candidate.string());
        EXPECT_EQ(isPathInside(m_root, m_root / c.candidate), c.inside);
    }
    // The root does not count as inside itself unless the third argument is true; "sub/.."
    // resolves to the root and so needs it.
    EXPECT_FALSE(isPathInside(m_root, m_root));
    EXPECT_TRUE(isPathInside(m_root, m_root / "sub/..", true));
    EXPECT_FALSE(isPathInside(m_root, "/etc/passwd"));
}

TEST_F(PathInsideTest, ContainedChildRefusesUnsafeNamesAndLinksLeadingOut) {
    Result<fs::path> child = containedChild(m_root, "report.pdf");
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(child.value(), m_root / "report.pdf");

    // "escape" and "dangling" are harmless as names and are refused for where their links lead;
    // the other three fail as names.
    for (const char* name : {"../x", "..", "escape", "dangling", "a/b"}) {
        SCOPED_TRACE(name);
        Result<fs::path> refused = containedChild(m_root, name);
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().message.find(name), std::string::npos);
    }
}

// The folder opened once judges every path as the check from "/" does, also once a link took the place
// of a folder below it, or its own path names another folder.
TEST_F(PathInsideTest, AHeldFolderJudgesAsTheCheckFromTheTop) {
    ASSERT_TRUE(FileManager::createDirectory(m_root / "deep" / "er", true).ok());
    const auto held = HeldFolder::open(m_root);
    ASSERT_TRUE(held.has_value());
    for (const auto& c : kPlaceCases) {
        SCOPED_TRACE(c.candidate.string());
        EXPECT_EQ(held->holds(m_root / c.candidate), c.inside);
    }
    EXPECT_TRUE(held->holds(m_root / "deep/er/file.txt"));
    EXPECT_FALSE(held->holds(m_root));
    EXPECT_FALSE(held->holds("/etc/passwd"));

    // A folder on the way, and the last part itself, swapped for links leading out.
    fs::rename(m_root / "deep", m_root / "deep-moved");
    fs::create_directory_symlink(m_env.root() / "outside", m_root / "deep");
    // The same path was accepted above, so the answer has to come from a new lookup of "deep" and
    // not from one remembered.
    EXPECT_FALSE(held->holds(m_root / "deep/er/file.txt"));
    EXPECT_FALSE(held->holds(m_root / "deep"));
    ASSERT_TRUE(FileManager::createDirectory(m_root / "deep-moved" / "er" / "last", false).ok());
    fs::remove(m_root / "deep-moved" / "er" / "last");
    fs::create_symlink(m_env.root() / "outside" / "x", m_root / "deep-moved" / "er" / "last");
    // The link's target does not exist, yet the path is judged by where it would lead. The sibling
    // below is still accepted, so the refusal belongs to the link and not to its folder.
    EXPECT_FALSE(held->holds(m_root / "deep-moved/er/last"));
    EXPECT_TRUE(held->holds(m_root / "deep-moved/er/other"));

    // The held folder moved away and a link to the outside put at its path: judged by where it leads now.
    const fs::path aside = m_env.root() / "Documents-aside";
    fs::rename(m_root, aside);
    fs::create_directory_symlink(m_env.root() / "outside", m_root);
    // No verdict is written out here; the held folder has to agree with the check from the top,
    // whatever that says.
    EXPECT_EQ(held->holds(m_root / "sub/file.txt"), isPathInside(m_root, m_root / "sub/file.txt"));
    ASSERT_TRUE(FileManager::createDirectory(m_env.root() / "outside" / "sub", false).ok());
    // From the root's path, "back" leads through outside to the folder that was opened, now set
    // aside. The file would lie in that folder, but not below the place the root's path names now,
    // so the answer is no.
    fs::create_directory_symlink(aside, m_env.root() / "outside" / "back");
    EXPECT_FALSE(held->holds(m_root / "back/sub/file.txt"));
}

}  // namespace
