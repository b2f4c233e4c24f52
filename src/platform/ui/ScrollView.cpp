/*
 * Scrolls by moving the origin of the view's bounds while the size stays the frame's, and
 * describes the content's size and offset.
 */
#include "platform/ui/ScrollView.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

void ScrollView::setContentOffset(Point offset, bool) {
    setBounds({offset.x, offset.y, frame().width, frame().height});
    // Runs before the delegate is told, with the new bounds already set.
    contentOffsetDidChange();
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::describe(nlohmann::json& out) const {
    View::describe(out);
    out["contentSize"] = {m_contentSize.width, m_contentSize.height};
    const Point offset = contentOffset();
    // Written only when scrolled; a missing key means an offset of 0, 0.
    if (offset.x != 0 || offset.y != 0) out["contentOffset"] = {offset.x, offset.y};
}

}  // namespace platform::ui
