/*
 * Places bar items in a row and attaches the custom views among them as subviews. Replacing the
 * items or changing the frame repeats the whole layout. Items without a custom view are not views,
 * so they are given a window rectangle and exposed through auxiliaryObjects. Item pointers must
 * not be null, as the layout dereferences each one.
 */
#include "platform/ui/Toolbar.h"

#include "platform/foundation/Json.h"
#include "platform/ui/Font.h"

namespace platform::ui {

namespace {
constexpr double kItemGap = 10;
constexpr double kItemHeight = 30;

// The first match wins: an explicit width, then the custom view's width, then a fixed image width,
// then the measured title plus 20 points.
double naturalWidth(const BarButtonItem& item) {
    if (item.width() > 0) return item.width();
    if (item.customView()) return item.customView()->frame().width;
    if (!item.image().isNull()) return 30;
    return Font::boldSystemFont(12).widthOfText(item.displayTitle()) + 20;
}
}  // namespace

Toolbar::Toolbar(Rect frame) : View(frame) {}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    m_items = std::move(items);
    layoutItems();
}

void Toolbar::setFrame(const Rect& frame) {
    View::setFrame(frame);
    layoutItems();
}

void Toolbar::layoutItems() {
    for (const auto& view : m_itemViews) {
        // A custom view may have been moved to another parent since the last layout; it must not
        // be pulled out of there.
        if (view->superview().get() == this) view->removeFromSuperview();
    }
    m_itemViews.clear();
    double fixed = kItemGap;
    int flexible = 0;
    for (const auto& item : m_items) {
        if (item->systemItem() == BarButtonSystemItem::FlexibleSpace) {
            ++flexible;
        } else {
            fixed += naturalWidth(*item) + kItemGap;
        }
    }
    // With a 320 point bar and two 50 point items around one flexible space, fixed is 10 + 60 + 60
    // = 130 and the space gets 190. The items then start at 10 and 260. When the items overfill
    // the bar, the share is 0.
    const double share = flexible > 0 ? std::max(0.0, frame().width - fixed) / flexible : 0;
    double x = kItemGap;
    for (const auto& item : m_items) {
        const bool flex = item->systemItem() == BarButtonSystemItem::FlexibleSpace;
        const double width = flex ? share : naturalWidth(*item);
        const Rect local{x, (frame().height - kItemHeight) / 2, width, kItemHeight};
        if (auto view = item->customView()) {
            // A custom view keeps its own size and is centred by its own height, not by
            // kItemHeight.
            view->setFrame({local.x, (frame().height - view->frame().height) / 2, view->frame().width, view->frame().height});
            addSubview(view);
            m_itemViews.push_back(view);
        }
        item->setFrameInWindow(convertRectToWindow(local));
        x += width + (flex ? 0 : kItemGap);
    }
}

void Toolbar::describe(nlohmann::json& out) const { View::describe(out); }

std::vector<std::shared_ptr<UiObject>> Toolbar::auxiliaryObjects() const {
    std::vector<std::shared_ptr<UiObject>> objects;
    for (const auto& item : m_items) {
        const auto system = item->systemItem();
        // Custom views are already reachable as subviews, and spaces have nothing to act on, so
        // neither is listed.
        if (item->customView() || system == BarButtonSystemItem::FlexibleSpace || system == BarButtonSystemItem::FixedSpace) continue;
        objects.push_back(item);
    }
    return objects;
}

}  // namespace platform::ui
