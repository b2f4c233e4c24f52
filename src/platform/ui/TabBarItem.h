/*
 * Declares one tab's title, image, badge and enabled state. It is plain data: the setters notify
 * nobody, and the tab bar and the snapshot read the values when they need them.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/UiObject.h"

namespace platform::ui {

class TabBarItem : public UiObject {
public:
    TabBarItem(std::string title, Image image, int tag);
    std::string kind() const override { return "TabBarItem"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const Image& image() const { return m_image; }
    void setImage(Image image) { m_image = std::move(image); }
    // None hides the badge.
    const std::optional<std::string>& badgeValue() const { return m_badge; }
    void setBadgeValue(std::optional<std::string> badge) { m_badge = std::move(badge); }
    bool isEnabled() const { return m_enabled; }
    // Disabling makes TabBar::tapItem refuse the item but does not clear an existing selection.
    void setEnabled(bool enabled) { m_enabled = enabled; }

private:
    std::string m_title;
    Image m_image;
    std::optional<std::string> m_badge;
    bool m_enabled = true;
};

}  // namespace platform::ui
