#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/NameWithin.h"
#include "state/KeptOldName.h"

namespace {

TEST(KeptOldNameTest, AFileKeepsItsExtensionAndAFolderKeepsItsWholeName) {
    struct Case {
        const char* name;
        bool isFolder;
        int number;
        const char* kept;
    };
    constexpr Case kCases[] = {
        {"report.txt", false, 1, "report (old).txt"},
        {"report.txt", false, 2, "report (old 2).txt"},
        {"archive.tar.gz", false, 1, "archive.tar (old).gz"},
        {"B", true, 1, "B (old)"},
        {"B", true, 3, "B (old 3)"},
        {"v1.2", true, 1, "v1.2 (old)"},
        {".profile", false, 1, ".profile (old)"},
        {"README", false, 1, "README (old)"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(keptOldName(c.name, c.isFolder, c.number), c.kept) << c.name;
    }
}

// A legal name of 255 bytes (85 characters of three bytes each) gives up whole characters of its own
// part, never the mark nor the extension; an "extension" too long to stand beside the mark is part of
// the name.
TEST(KeptOldNameTest, ALongNameStillFitsWithItsMarkAndExtension) {
    std::string cjk;
    for (int i = 0; i < 83; ++i) cjk += "\xe6\x96\x87";
    const std::string file = cjk + ".txt";
    ASSERT_LE(file.size(), platform::foundation::kLongestName);
    const std::string kept = keptOldName(file, false, 12);
    EXPECT_LE(kept.size(), platform::foundation::kLongestName);
    EXPECT_TRUE(kept.ends_with(" (old 12).txt")) << kept;
    // Only whole three-byte characters went.
    EXPECT_EQ((kept.size() - std::string(" (old 12).txt").size()) % 3, 0u);

    const std::string longTail = "a." + std::string(250, 'x');
    const std::string keptTail = keptOldName(longTail, false, 1);
    EXPECT_EQ(keptTail.size(), platform::foundation::kLongestName);
    EXPECT_TRUE(keptTail.ends_with(" (old)")) << keptTail;
}

}  // namespace
