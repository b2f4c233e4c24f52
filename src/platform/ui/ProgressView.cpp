/*
 * Holds a progress value clamped to 0..1 and adds it to the view's description.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Json.h"

namespace platform::ui {

ProgressView::ProgressView(ProgressViewStyle style) : View(Rect{0, 0, 150, 9}), m_style(style) {}

void ProgressView::setProgress(double progress, bool) {
    // NaN needs its own test: it compares false with both bounds, so std::clamp would pass it
    // through.
    m_progress = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
}

void ProgressView::describe(nlohmann::json& out) const {
    View::describe(out);
    out["progress"] = m_progress;
}

}  // namespace platform::ui
