/*
 * Holds a root screen and whatever is laid over it, and turns them together when the device
 * rotates. Popovers, alerts and action sheets are not kept in lists of their own: they are found
 * by type among the window's direct subviews each time. Controllers are likewise gathered on
 * demand, from the view tree and then through child and presented links. A rotation asks the root
 * for permission, warns the gathered controllers, changes the frames, and then tells the same
 * controllers it is done.
 */
#include "platform/ui/Window.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/PopoverView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

namespace {
// Lists a controller before its children, and its children before what it presents. A null
// controller ends the recursion, which covers screens that present nothing.
void collectControllers(const std::shared_ptr<ViewController>& controller, std::vector<std::shared_ptr<ViewController>>& out) {
    if (!controller) return;
    out.push_back(controller);
    for (const auto& child : controller->childViewControllers()) collectControllers(child, out);
    collectControllers(controller->presentedViewController(), out);
}

void collectFromViews(const View& view, std::vector<std::shared_ptr<ViewController>>& out) {
    // Starts only from controllers with neither a parent nor a presenter. The others are reached
    // through those links, so starting from their views too would list them twice.
    if (auto controller = view.owningViewController(); controller && !controller->parentViewController() &&
                                                         !controller->presentingViewController()) {
        collectControllers(controller, out);
        return;
    }
    for (const auto& child : view.subviews()) collectFromViews(*child, out);
}
}  // namespace

Window::Window() : Window(Device::current().mainScreenBounds()) {}

Window::Window(Rect frame) : View(frame) {
    // Set first because the conversion below may find no match, and its result is not checked
    // here.
    m_orientation = InterfaceOrientation::Portrait;
    interfaceOrientationFor(Device::current().orientation(), m_orientation);
    // A portrait-shaped frame is turned on its side: 320 by 480 becomes 480 by 320. One that is
    // already wide is kept.
    if (isLandscape(m_orientation) && frame.height > frame.width) setFrame({0, 0, frame.height, frame.width});
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    Application::shared().setKeyWindow(std::static_pointer_cast<Window>(shared_from_this()));
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (m_root == controller) return;
    // The isViewLoaded() check avoids loading the old root's view just to remove it.
    if (m_root && m_root->isViewLoaded()) m_root->view()->removeFromSuperview();
    m_root = std::move(controller);
    if (!m_root) return;
    // Set before view(), so that viewDidLoad already sees the window's orientation.
    m_root->setInterfaceOrientation(m_orientation);
    auto view = m_root->view();
    view->setFrame(applicationFrame());
    // Index 0 puts the root beneath popovers, alerts and presented screens already in the window.
    insertSubviewAt(view, 0);
}

Rect Window::applicationFrame() const {
    const double top = Application::shared().isStatusBarHidden() ? 0 : kStatusBarHeight;
    // The height shrinks by the same amount the top moves down, so the bottom edge stays at the
    // window's.
    return {0, top, frame().width, frame().height - top};
}

// Returns true only if the interface turned. The device's new orientation is recorded even when
// the turn is refused.
bool Window::rotate(DeviceOrientation deviceOrientation) {
    Device::current().setOrientation(deviceOrientation);
    InterfaceOrientation wanted;
    if (!interfaceOrientationFor(deviceOrientation, wanted) || wanted == m_orientation) return false;
    bool allowed = true;
    if (m_root) {
        // Systems from 6.0 ask the root for its mask; earlier ones ask the old question of each screen.
        allowed = Device::current().systemVersionAtLeast(6.0)
                      ? m_root->shouldAutorotate() && (m_root->supportedInterfaceOrientations() & maskFor(wanted))
                      : m_root->shouldAutorotateToInterfaceOrientation(wanted);
    }
    if (!allowed) return false;
    const InterfaceOrientation from = m_orientation;
    // Taken once, so the controllers told of the start are also told of the end, even if a
    // callback changes the tree.
    const auto controllers = controllersOnScreen();
    for (const auto& c : controllers) c->willRotateToInterfaceOrientation(wanted, 0.4);
    m_orientation = wanted;
    const Size screen = Device::current().mainScreenBounds().size();
    // The screen size is read as portrait, so 320 by 480 gives a 480 by 320 window in landscape.
    const Size size = isLandscape(wanted) ? Size{screen.height, screen.width} : screen;
    // Must precede the calls to applicationFrame(), which works from the window's current frame.
    setFrame({0, 0, size.width, size.height});
    if (m_root && m_root->isViewLoaded()) m_root->view()->setFrame(applicationFrame());
    for (const auto& c : controllers) {
        c->setInterfaceOrientation(wanted);
        // Presented views sit directly in the window beside the root's view, so each is given its
        // frame here.
        if (auto presented = c->presentedViewController(); presented && presented->isViewLoaded()) {
            presented->view()->setFrame(applicationFrame());
        }
    }
    for (const auto& c : controllers) c->didRotateFromInterfaceOrientation(from);
    // Done last, when the views that popovers are anchored to have their new frames.
    followPopoverAnchors();
    return true;
}

std::vector<std::shared_ptr<PopoverController>> Window::shownPopovers() const {
    std::vector<std::shared_ptr<PopoverController>> shown;
    for (const auto& child : subviews()) {
        if (auto popover = std::dynamic_pointer_cast<PopoverView>(child); popover && popover->controller()) {
            shown.push_back(popover->controller());
        }
    }
    return shown;
}

void Window::followPopoverAnchors() {
    for (const auto& popover : shownPopovers()) popover->followAnchor();
}

void Window::dismissPopovers() {
    // shownPopovers() returns a separate list, so a dismissal that alters subviews() does not
    // disturb this loop.
    for (const auto& popover : shownPopovers()) popover->dismissPopoverAnimated(false);
}

// Only direct subviews are looked at, in subview order, so the frontmost alert comes last.
std::vector<std::shared_ptr<AlertView>> Window::visibleAlerts() const {
    std::vector<std::shared_ptr<AlertView>> alerts;
    for (const auto& child : subviews()) {
        if (auto alert = std::dynamic_pointer_cast<AlertView>(child); alert && alert->isVisible()) alerts.push_back(alert);
    }
    return alerts;
}

std::vector<std::shared_ptr<ActionSheet>> Window::visibleActionSheets() const {
    std::vector<std::shared_ptr<ActionSheet>> sheets;
    for (const auto& child : subviews()) {
        if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(child); sheet && sheet->isVisible()) sheets.push_back(sheet);
    }
    return sheets;
}

std::shared_ptr<View> Window::modalBlocker() const {
    // Walks from the front backwards, so with a visible alert over a visible sheet the alert is
    // returned. Null means neither is showing.
    for (auto it = subviews().rbegin(); it != subviews().rend(); ++it) {
        if (auto alert = std::dynamic_pointer_cast<AlertView>(*it); alert && alert->isVisible()) return alert;
        if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(*it); sheet && sheet->isVisible()) return sheet;
    }
    return nullptr;
}

std::vector<std::shared_ptr<ViewController>> Window::controllersOnScreen() const {
    std::vector<std::shared_ptr<ViewController>> out;
    collectFromViews(*this, out);
    return out;
}

}  // namespace platform::ui
