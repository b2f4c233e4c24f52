/*
 * Runs a navigation bar from a stack of items whose last entry is the one shown. Each change to
 * the stack goes through refreshBackButton, which retitles the one reused back button and rebuilds
 * the custom subviews. Plain bar items are not views, so auxiliaryObjects hands them out
 * separately with window positions computed on request.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

NavigationBar::NavigationBar(Rect frame) : View(frame) {
    // The handler is looked up at press time, so setBackHandler may be called later or not at all.
    m_backButton = BarButtonItem::withTitle("Back", BarButtonItemStyle::Bordered, [this](BarButtonItem&) {
        if (m_backHandler) m_backHandler();
    });
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items) {
    m_items = std::move(items);
    refreshBackButton();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item) {
    m_items.push_back(std::move(item));
    refreshBackButton();
}

void NavigationBar::popNavigationItem() {
    if (!m_items.empty()) m_items.pop_back();
    refreshBackButton();
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const { return m_items.empty() ? nullptr : m_items.back(); }

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2];
}

// Prefers the title of the lower item's own back button, then that item's title, then "Back". With
// a single item on the stack it is empty.
std::string NavigationBar::backButtonTitle() const {
    auto back = backItem();
    if (!back) return {};
    if (back->backBarButtonItem() && !back->backBarButtonItem()->title().empty()) return back->backBarButtonItem()->title();
    return back->title().empty() ? "Back" : back->title();
}

std::shared_ptr<BarButtonItem> NavigationBar::visibleBackButton() const {
    auto top = topItem();
    if (!backItem() || !top || top->hidesBackButton() || top->leftBarButtonItem()) return nullptr;
    return m_backButton;
}

// The loop walks a copy of the subviews because removing a child changes the bar's own list.
void NavigationBar::refreshBackButton() {
    m_backButton->setTitle(backButtonTitle());
    // Custom-view items show their views inside the bar: the only part of an item that is a view.
    for (const auto& child : std::vector(subviews())) child->removeFromSuperview();
    auto top = topItem();
    if (!top) return;
    const Rect f = frame();
    if (auto left = top->leftBarButtonItem(); left && left->customView()) {
        auto view = left->customView();
        view->setFrame({5, (f.height - view->frame().height) / 2, view->frame().width, view->frame().height});
        addSubview(view);
    }
    if (auto right = top->rightBarButtonItem(); right && right->customView()) {
        auto view = right->customView();
        // Keeps a 5 point margin and centres vertically: a 50 by 30 view in a 320 by 44 bar lands
        // at x 265, y 7.
        view->setFrame({f.width - view->frame().width - 5, (f.height - view->frame().height) / 2, view->frame().width,
                        view->frame().height});
        addSubview(view);
    }
    if (top->titleView()) addSubview(top->titleView());
}

void NavigationBar::describe(nlohmann::json& out) const {
    View::describe(out);
    auto top = topItem();
    out["title"] = top ? top->title() : std::string();
    if (auto back = visibleBackButton()) out["backTitle"] = back->title();
}

std::vector<std::shared_ptr<UiObject>> NavigationBar::auxiliaryObjects() const {
    // Items may change after the bar last laid out, so their places are worked out whenever asked.
    const Rect inWindow = frameInWindow();
    // The back button and a left item share this place, which works because visibleBackButton
    // gives none when a left item exists.
    m_backButton->setFrameInWindow({inWindow.x + 5, inWindow.y + 7, 60, 30});
    if (auto top = topItem()) {
        if (auto left = top->leftBarButtonItem()) left->setFrameInWindow({inWindow.x + 5, inWindow.y + 7, 60, 30});
        if (auto right = top->rightBarButtonItem()) right->setFrameInWindow({inWindow.maxX() - 65, inWindow.y + 7, 60, 30});
    }
    std::vector<std::shared_ptr<UiObject>> objects;
    if (auto back = visibleBackButton()) objects.push_back(back);
    if (auto top = topItem()) {
        // Items with a custom view are left out, since that view is already a subview of the bar.
        for (const auto& item : {top->leftBarButtonItem(), top->rightBarButtonItem()}) {
            if (item && !item->customView()) objects.push_back(item);
        }
    }
    return objects;
}

}  // namespace platform::ui
