/*
 * Runs EntryPath::parse over a table of raw archive names, each checked for the cleaned relative
 * path and folder flag, or for refusal. The same name can appear twice with a different
 * madeOnWindows, since a backslash is a separator only for Windows-made entries.
 */
#include <gtest/gtest.h>

#include "platform/zip/EntryPath.h"

namespace platform::zip {
namespace {

struct NameCase {
    std::string raw;
    const char* relative;  // null: refused
    bool isFolder;
    // Made on MS-DOS or Windows, where "\\" separates folders.
    bool madeOnWindows = true;
};

class EntryPathTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryPathTest, ParsesOrRefuses)
{
    const auto parsed = EntryPath::parse(GetParam().raw, GetParam().madeOnWindows);
    if (GetParam().relative == nullptr) {
        // The value is read only when this expectation fails, which is just when parse did return
        // one.
        EXPECT_FALSE(parsed.ok()) << parsed.value().relative;
        return;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value().relative, GetParam().relative);
    EXPECT_EQ(parsed.value().isFolder, GetParam().isFolder);
}

// A drive letter or leading "/" is refused whatever the host, while "1:odd" passes because a digit
// is no drive. The last name needs its explicit length 3, or the string would end at the NUL and
// become "a".
INSTANTIATE_TEST_SUITE_P(Names, EntryPathTest,
    ::testing::Values(NameCase{"a/b.txt", "a/b.txt", false},
        NameCase{"a\\b\\c.txt", "a/b/c.txt", false},
        NameCase{"folder/", "folder", true},
        NameCase{"folder\\", "folder", true},
        NameCase{"./a//b", "a/b", false},
        NameCase{"..hidden/x..y", "..hidden/x..y", false},
        NameCase{"1:odd", "1:odd", false},
        NameCase{"", nullptr, false},
        NameCase{"./", "", true},
        NameCase{".", nullptr, false},
        NameCase{"back\\slash.txt", "back\\slash.txt", false, false},
        NameCase{"..\\..\\x", "..\\..\\x", false, false},
        NameCase{"\\abs", "\\abs", false, false},
        NameCase{"C:\\x", nullptr, false, false},
        NameCase{"/abs", nullptr, false, false},
        NameCase{"..", nullptr, false},
        NameCase{"a/..", nullptr, false},
        NameCase{"a\\..\\..\\b", nullptr, false},
        NameCase{"/abs", nullptr, false},
        NameCase{"\\abs", nullptr, false},
        NameCase{"C:\\x", nullptr, false},
        NameCase{"z:x", nullptr, false},
        NameCase{std::string("a\0b", 3), nullptr, false}));

}  // namespace
}  // namespace platform::zip
