#pragma once

#include "platform/ui/Label.h"

namespace platform::badge {

// The small count drawn over a button's corner. Screens find it among the button's subviews by its
// type, so it is a class of its own rather than a styled label.
class BadgeView : public ui::Label {
public:
    static constexpr const char* kFontName = "Helvetica-Bold";
    static constexpr double kFontSize = 12;

    explicit BadgeView(ui::Rect frame = {});
    std::string kind() const override { return "BadgeView"; }

    // "%d" of the count.
    void setCount(int count);
    // Round when the text is short: never narrower than it is tall.
    ui::Size sizeThatFits(ui::Size size) const override;
};

}  // namespace platform::badge
