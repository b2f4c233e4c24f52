#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TabBarItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

class TabBar;

class TabBarDelegate {
public:
    virtual ~TabBarDelegate() = default;
    virtual void tabBarDidSelectItem(TabBar&, TabBarItem&) {}
};

// A row of tabs. A tap selects the item and tells the delegate; the screens switch content themselves.
class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    explicit TabBar(Rect frame = {});
    std::string kind() const override { return "TabBar"; }

    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
    std::shared_ptr<TabBarItem> selectedItem() const { return m_selected.lock(); }
    // Selecting from code does not call the delegate.
    void setSelectedItem(const std::shared_ptr<TabBarItem>& item) { m_selected = item; }
    std::shared_ptr<TabBarItem> itemWithTag(int tag) const;

    std::shared_ptr<TabBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TabBarDelegate> delegate) { m_delegate = std::move(delegate); }

    // A tap on an item: selects it and tells the delegate; false for a disabled or foreign item.
    bool tapItem(const std::shared_ptr<TabBarItem>& item);

    void describe(nlohmann::json& out) const override;
    std::vector<std::shared_ptr<UiObject>> auxiliaryObjects() const override;

private:
    std::vector<std::shared_ptr<TabBarItem>> m_items;
    std::weak_ptr<TabBarItem> m_selected;
    std::weak_ptr<TabBarDelegate> m_delegate;
};

}  // namespace platform::ui
