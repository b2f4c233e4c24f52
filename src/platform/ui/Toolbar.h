/*
 * Declares a bar that owns a list of items and arranges them itself, without relying on
 * autoresizing. Setting items or the frame triggers the arrangement; the style, tint and
 * translucency setters just store their values.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A bar of items laid out left to right; flexible spaces share what is left over.
class Toolbar : public View {
public:
    static constexpr double kHeight = 44;

    explicit Toolbar(Rect frame = {});
    std::string kind() const override { return "Toolbar"; }

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle style) { m_style = style; }
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> color) { m_tint = color; }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent) { m_translucent = translucent; }

    void setFrame(const Rect& frame) override;
    void describe(nlohmann::json& out) const override;
    // Bar items are not subviews, so this is how they are reported beside the view tree.
    std::vector<std::shared_ptr<UiObject>> auxiliaryObjects() const override;

private:
    void layoutItems();

    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    // The custom views attached by the last layout. They are remembered separately because m_items
    // already holds the new list when the old views have to be removed.
    std::vector<std::shared_ptr<View>> m_itemViews;
    BarStyle m_style = BarStyle::Default;
    std::optional<Color> m_tint;
    bool m_translucent = false;
};

}  // namespace platform::ui
