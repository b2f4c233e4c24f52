/*
 * Shows a number as centred white text on a clear background; its fitting size follows the current
 * text, so measure after setCount.
 */
#include "platform/badge/BadgeView.h"

#include <algorithm>
#include <string>

namespace platform::badge {

namespace {
constexpr double kHorizontalPadding = 4;
}

BadgeView::BadgeView(ui::Rect frame) : ui::Label(frame) {
    setFont(ui::Font::named(kFontName, kFontSize));
    setBackgroundColor(ui::Color::clear());
    setTextColor(ui::Color::whiteColor());
    setTextAlignment(ui::TextAlignment::Center);
}

void BadgeView::setCount(int count) { setText(std::to_string(count)); }

ui::Size BadgeView::sizeThatFits(ui::Size) const {
    const double height = font().lineHeight();
    // Text 5 wide with line height 14 gives max(13, 14) = 14.
    const double width = std::max(font().widthOfText(text()) + 2 * kHorizontalPadding, height);
    return {width, height};
}

}  // namespace platform::badge
