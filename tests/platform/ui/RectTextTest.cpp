/*
 * Checks reading a rectangle from its "{{x, y}, {w, h}}" text, writing it back, and turning down
 * text that deviates from that form.
 */
#include <gtest/gtest.h>

#include "platform/ui/Geometry.h"

namespace platform::ui {

TEST(RectTextTest, ReadsTheRectangleFormWithBlanksAnywhereBetweenItsParts) {
    const struct {
        const char* text;
        Rect rect;
    } cases[] = {
        {"{{0, 0}, {320, 480}}", {0, 0, 320, 480}},
        {"{{-12.5,+3},{1e2,2.5E-1}}", {-12.5, 3, 100, 0.25}},
        {" \t{ {1 ,2 } ,\n{ 3, 4 } }\r\n", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rectFromString(c.text), c.rect);
    }
    // Each of these numbers is exact in binary, so the round trip can be compared for equality.
    const Rect written{-7, 0.5, 1024, 768.25};
    EXPECT_EQ(rectFromString(stringFromRect(written)), written);
}

TEST(RectTextTest, TextNotInTheRectangleFormIsNone) {
    // Includes 1e999, too large for a double, and hexadecimal 0x1, which C's strtod would accept.
    for (const char* text : {"", "{1, 2}", "{{1, 2}, {3, 4}", "{{1, 2}, {3, 4}} and more", "{{1, 2}, {3, 4},}",
                             "{{1, 2} {3, 4}}", "{{, 2}, {3, 4}}", "{{e, 2}, {3, 4}}", "{{1, 2}, {3, 1e999}}",
                             "{{1; 2}, {3, 4}}", "{{0x1, 2}, {3, 4}}"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rectFromString(text), std::nullopt);
    }
}

}  // namespace platform::ui
