#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/UiObject.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class BarButtonItemStyle { Plain, Bordered, Done };

enum class BarButtonSystemItem {
    Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize,
    Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
};

// An item of a toolbar or navigation bar: a title, an image, a system item or a custom view.
class BarButtonItem : public UiObject {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(Image image, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = {});
    // The custom view takes the touches itself; the item has no action of its own.
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);
    BarButtonItem();
    std::string kind() const override { return "BarButtonItem"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    // The text a person reads on the item: the title, else the system item's word ("Edit", "Add").
    std::string displayTitle() const;
    const Image& image() const { return m_image; }
    void setImage(Image image) { m_image = std::move(image); }
    BarButtonItemStyle style() const { return m_style; }
    void setStyle(BarButtonItemStyle style) { m_style = style; }
    std::optional<BarButtonSystemItem> systemItem() const { return m_systemItem; }
    void setSystemItem(std::optional<BarButtonSystemItem> item) { m_systemItem = item; }
    const std::shared_ptr<View>& customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<View> view) { m_customView = std::move(view); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    double width() const { return m_width; }
    void setWidth(double width) { m_width = width; }
    void setAction(Action action) { m_action = std::move(action); }
    bool hasAction() const { return static_cast<bool>(m_action); }

    // A tap on the item: runs its action when enabled; false when there was nothing to run.
    bool press();

    // The item's place on screen, set by the bar that shows it (anchor of popovers and sheets).
    Rect frameInWindow() const { return m_frameInWindow; }
    void setFrameInWindow(const Rect& frame) { m_frameInWindow = frame; }

private:
    std::string m_title;
    Image m_image;
    BarButtonItemStyle m_style = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> m_systemItem;
    std::shared_ptr<View> m_customView;
    bool m_enabled = true;
    double m_width = 0;
    Action m_action;
    Rect m_frameInWindow;
};

}  // namespace platform::ui
