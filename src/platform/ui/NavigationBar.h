#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class BarStyle { Default, Black, BlackTranslucent };

// The bar over a navigation stack: shows the top item's title and items, and a back button (titled
// from the item below) when there is something to go back to and no left item replaces it.
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    explicit NavigationBar(Rect frame = {});
    std::string kind() const override { return "NavigationBar"; }

    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle style) { m_style = style; }
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> color) { m_tint = color; }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent) { m_translucent = translucent; }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item);
    void popNavigationItem();
    std::shared_ptr<NavigationItem> topItem() const;
    std::shared_ptr<NavigationItem> backItem() const;

    // The back button as shown now, or none; its press runs the back handler.
    std::shared_ptr<BarButtonItem> visibleBackButton() const;
    void setBackHandler(std::function<void()> handler) { m_backHandler = std::move(handler); }
    std::string backButtonTitle() const;

    void describe(nlohmann::json& out) const override;
    std::vector<std::shared_ptr<UiObject>> auxiliaryObjects() const override;

private:
    void refreshBackButton();

    BarStyle m_style = BarStyle::Default;
    std::optional<Color> m_tint;
    bool m_translucent = false;
    std::vector<std::shared_ptr<NavigationItem>> m_items;
    std::shared_ptr<BarButtonItem> m_backButton;
    std::function<void()> m_backHandler;
};

}  // namespace platform::ui
