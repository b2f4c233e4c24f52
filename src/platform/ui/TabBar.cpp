/*
 * Keeps a row of items and at most one selected item, held weakly beside the list that owns them.
 * A tap is checked, stored and then reported, so the delegate already sees the new selection.
 */
#include "platform/ui/TabBar.h"

#include <algorithm>

#include "platform/foundation/Json.h"

namespace platform::ui {

TabBar::TabBar(Rect frame) : View(frame) {}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool) {
    m_items = std::move(items);
    // A selected item that is also in the new list stays selected; one that is gone is cleared
    // even if someone else still owns it.
    if (auto selected = selectedItem(); selected && std::find(m_items.begin(), m_items.end(), selected) == m_items.end()) {
        m_selected.reset();
    }
}

// With duplicate tags the first item in order wins.
std::shared_ptr<TabBarItem> TabBar::itemWithTag(int tag) const {
    for (const auto& item : m_items) {
        if (item->tag() == tag) return item;
    }
    return nullptr;
}

bool TabBar::tapItem(const std::shared_ptr<TabBarItem>& item) {
    if (!item || !item->isEnabled() || std::find(m_items.begin(), m_items.end(), item) == m_items.end()) return false;
    // Keeps the bar alive if the delegate drops its last other reference during the call. Tapping
    // the item already selected reports it again.
    auto self = shared_from_this();
    m_selected = item;
    if (auto d = delegate()) d->tabBarDidSelectItem(*this, *item);
    return true;
}

void TabBar::describe(nlohmann::json& out) const {
    View::describe(out);
    auto selected = selectedItem();
    // Null means no selection, which keeps it apart from a selected item whose tag is 0.
    out["selectedTag"] = selected ? nlohmann::json(selected->tag()) : nlohmann::json();
}

std::vector<std::shared_ptr<UiObject>> TabBar::auxiliaryObjects() const {
    return {m_items.begin(), m_items.end()};
}

}  // namespace platform::ui
