#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/NameWithin.h"

namespace {

// A name and the program's own ending for it never pass the longest name there is: the end of the
// name goes, a whole character at a time, and the ending stays.
TEST(NameWithinTest, TheEndingAlwaysStaysAndOnlyWholeCharactersGo) {
    struct Case {
        std::string front;
        std::string tail;
        std::string expected;
    };
    const std::string a255(255, 'a');
    std::string cjk;
    for (int i = 0; i < 85; ++i) cjk += "\u540d";
    const Case cases[] = {
        {"notes.txt", ".arriving-0123abcd", "notes.txt.arriving-0123abcd"},
        {a255, ".tmp", std::string(251, 'a') + ".tmp"},
        // 255 - 18 = 237 bytes left: 79 three-byte characters (237), exactly.
        {cjk, ".arriving-0123abcd", cjk.substr(0, 237) + ".arriving-0123abcd"},
        // 255 - 19 = 236: 78 characters (234), not a part of the 79th.
        {cjk, ".replacing-0123abcd", cjk.substr(0, 234) + ".replacing-0123abcd"},
        {"", ".partial-XXXXXX", ".partial-XXXXXX"},
    };
    for (const auto& c : cases) {
        const std::string fitted = platform::foundation::nameWithin(c.front, c.tail);
        EXPECT_EQ(fitted, c.expected) << c.front.size() << " + " << c.tail;
        EXPECT_LE(fitted.size(), platform::foundation::kLongestName);
    }
}

}  // namespace
