#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Orientation.h"
#include "platform/ui/View.h"

namespace platform::ui {

class AlertView;
class ActionSheet;
class PopoverController;
class ViewController;

// The root of a screen tree. Its first subview is the root controller's view; alerts, sheets,
// popovers and modal screens are added on top while shown.
class Window : public View {
public:
    static constexpr double kStatusBarHeight = 20;

    // Sized to the current device's screen.
    Window();
    explicit Window(Rect frame);
    std::string kind() const override { return "Window"; }

    void makeKeyAndVisible();
    bool isKeyWindow() const;

    const std::shared_ptr<ViewController>& rootViewController() const { return m_root; }
    // Puts the controller's view first in the window, filling the area below the status bar.
    void setRootViewController(std::shared_ptr<ViewController> controller);

    // The part of the window below the status bar, in the current orientation.
    Rect applicationFrame() const;
    InterfaceOrientation interfaceOrientation() const { return m_orientation; }
    // Turns the device; when the root screen allows the new orientation the window swaps its sides,
    // re-lays out, and every controller on screen learns the new interface orientation. Returns
    // whether the interface turned.
    bool rotate(DeviceOrientation orientation);
    // Each shown popover placed again by its anchor, or closed when its anchor has left the window.
    void followPopoverAnchors();
    // Closes every shown popover without asking or telling their delegates, as a popover closed from
    // code does.
    void dismissPopovers();

    std::shared_ptr<View> firstResponder() const { return m_firstResponder.lock(); }
    void setFirstResponder(const std::shared_ptr<View>& view) { m_firstResponder = view; }

    // What is shown on top, newest last.
    std::vector<std::shared_ptr<AlertView>> visibleAlerts() const;
    std::vector<std::shared_ptr<ActionSheet>> visibleActionSheets() const;
    // The topmost element that takes every touch while shown (an alert or a sheet), or none.
    std::shared_ptr<View> modalBlocker() const;

    // The controllers on screen now, outermost first (root, children, presented screens).
    std::vector<std::shared_ptr<ViewController>> controllersOnScreen() const;

private:
    std::vector<std::shared_ptr<PopoverController>> shownPopovers() const;

    std::shared_ptr<ViewController> m_root;
    std::weak_ptr<View> m_firstResponder;
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
};

}  // namespace platform::ui
