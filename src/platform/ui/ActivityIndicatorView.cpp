/*
 * Sizes and shows or hides a spinner as its style and running state change. The constructor leaves
 * it stopped, hidden and closed to touches, and startAnimating and stopAnimating then switch its
 * visibility while m_hidesWhenStopped is set.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : m_style(style) {
    setStyle(style);
    setHidden(true);
    setUserInteractionEnabled(false);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    m_style = style;
    // The style alone fixes the size: WhiteLarge gives 37 by 37, White and Gray 20 by 20, with the
    // origin kept.
    const double side = style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    const Rect f = frame();
    setFrame({f.x, f.y, side, side});
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    if (hides && !m_animating) setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
    m_animating = true;
    if (m_hidesWhenStopped) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    m_animating = false;
    if (m_hidesWhenStopped) setHidden(true);
}

void ActivityIndicatorView::describe(nlohmann::json& out) const {
    View::describe(out);
    out["animating"] = m_animating;
}

}  // namespace platform::ui
