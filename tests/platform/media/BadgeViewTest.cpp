/*
 * Checks the look of a count badge and that sizeToFit() follows the text set by setCount().
 */
#include <gtest/gtest.h>

#include "platform/badge/BadgeView.h"

namespace {

using platform::badge::BadgeView;
using platform::ui::Rect;

TEST(BadgeViewTest, StyledForTheSyncButtonAndSizedToItsText) {
    auto badge = std::make_shared<BadgeView>(Rect{28, -6, 10, 10});
    EXPECT_EQ(badge->font().name(), "Helvetica-Bold");
    EXPECT_EQ(badge->font().pointSize(), 12);
    EXPECT_EQ(badge->backgroundColor(), platform::ui::Color::clear());

    badge->setCount(7);
    badge->sizeToFit();
    EXPECT_EQ(badge->text(), "7");
    // Sizing keeps the origin and changes only width and height.
    EXPECT_EQ(badge->frame().x, 28);
    EXPECT_EQ(badge->frame().y, -6);
    EXPECT_GE(badge->frame().width, badge->frame().height);
    EXPECT_LT(badge->frame().width, 1.5 * badge->frame().height) << "a single digit sits in a near-round badge";

    badge->setCount(1234);
    badge->sizeToFit();
    // Four digits must exceed the ratio of 1.5 that one digit stays below.
    EXPECT_GT(badge->frame().width, 1.5 * badge->frame().height);
}

}  // namespace
