/*
 * Keeps three things in step: the stack of screens, the bar's item list and the one screen view
 * that is mounted. Push, pop and replace change the stack and the bar first, then hand the old and
 * new top to transition(), which wraps the view swap done by layoutContent() in delegate and
 * appearance calls. Until the view is loaded only the stack and bar change, and loadView() later
 * mounts whatever is on top. Pushing and loading take a shared_ptr to this controller, so it must
 * already be held by one.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace platform::ui {

NavigationController::NavigationController()
    : m_bar(std::make_shared<NavigationBar>()), m_content(std::make_shared<View>()) {}

std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root) {
    auto nav = std::make_shared<NavigationController>();
    // A null root leaves the stack empty; it must not become an entry, since setViewControllers()
    // dereferences each one.
    if (root) nav->setViewControllers({std::move(root)}, false);
    return nav;
}

void NavigationController::loadView() {
    auto container = std::make_shared<View>(Application::shared().presentationFrame());
    container->setAutoresizesSubviews(true);
    adoptView(container);
    m_bar->setFrame({0, 0, container->frame().width, NavigationBar::kHeight});
    m_bar->setAutoresizingMask(autoresizing::kFlexibleWidth);
    // The controller holds the bar and the bar keeps the handler, so a strong capture here would
    // tie the two in a cycle that never frees.
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    m_bar->setBackHandler([weak] {
        if (auto self = weak.lock()) self->popViewController(true);
    });
    m_content->setAutoresizesSubviews(true);
    m_content->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
    container->addSubview(m_content);
    container->addSubview(m_bar);
    // Mounts the screen that was put on the stack before the view existed, which transition()
    // skipped.
    layoutContent();
}

// Brings the views in line with the stack's top and the bar's hidden flag. It can be called
// repeatedly: a view that is already in place only gets its frame and mask set again.
void NavigationController::layoutContent() {
    auto container = isViewLoaded() ? view() : nullptr;
    if (!container) return;
    m_bar->setHidden(m_barHidden);
    auto top = topViewController();
    auto wanted = top ? top->view() : nullptr;
    // Taken out only when the top has changed, so a mere relayout doesn't pull the current screen
    // out of the window and back.
    if (m_shown && m_shown != wanted) m_shown->removeFromSuperview();
    m_shown = wanted;
    const double y = m_barHidden ? 0 : NavigationBar::kHeight;
    // A container shorter than the bar gives height 0, not a negative one: with a height of 30 and
    // a y of 44, max(0, -14) is 0.
    const Size area{container->frame().width, std::max(0.0, container->frame().height - y)};
    m_content->setFrame({0, y, area.width, area.height});
    if (!m_shown) return;
    m_shown->setFrame({0, 0, area.width, area.height});
    m_shown->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
    if (m_shown->superview() != m_content) m_content->addSubview(m_shown);
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated) {
    // Recorded ahead of the early returns, so it is updated even when the top stays the same or
    // nothing is loaded yet.
    m_lastAnimated = animated;
    if (from == to) return;
    if (!isViewLoaded()) return;
    // Asks for the arriving view ahead of the will-show and will-appear calls, so that it exists
    // by the time they run.
    if (to) to->view();
    // One strong reference serves both calls, so the delegate that heard "will show" lives to hear
    // "did show", even if it is replaced in between.
    auto delegate = m_delegate.lock();
    if (delegate && to) delegate->navigationControllerWillShowViewController(*this, *to, animated);
    // Read once and reused below, so each begin call gets its end call even if a callback changes
    // what is on screen.
    const bool showing = isOnScreen();
    if (showing) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    layoutContent();
    // The arriving screen may have altered its title or items in its appearance call, after the
    // bar was given them.
    refreshBar();
    if (showing) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
    if (delegate && to) delegate->navigationControllerDidShowViewController(*this, *to, animated);
    // What changed screens may have taken a popover's anchor along, or moved it.
    if (showing) {
        if (auto window = view()->window()) window->followPopoverAnchors();
    }
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    // A screen may be on the stack only once; null or a duplicate is ignored without any callback.
    if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end()) return;
    auto from = topViewController();
    controller->setParentViewController(std::static_pointer_cast<ViewController>(shared_from_this()));
    // Set before transition() asks for the view, so a screen that builds its view then already
    // knows the orientation.
    controller->setInterfaceOrientation(interfaceOrientation());
    m_stack.push_back(controller);
    m_bar->pushNavigationItem(controller->navigationItem());
    transition(from, controller, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root stays: with one screen or none there is nothing to pop and the caller gets null.
    if (m_stack.size() <= 1) return nullptr;
    auto leaving = m_stack.back();
    m_stack.pop_back();
    m_bar->popNavigationItem();
    transition(leaving, topViewController(), animated);
    // Cleared only after the transition, so the leaving screen can still reach its parent during
    // its disappearance calls.
    leaving->setParentViewController(nullptr);
    return leaving;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (m_stack.size() <= 1) return {};
    auto leaving = m_stack.back();
    // For a stack A, B, C, D this returns B, C, D in stack order. Only D, the visible one, goes
    // through the transition; B and C just lose their parent.
    std::vector<std::shared_ptr<ViewController>> popped(m_stack.begin() + 1, m_stack.end());
    m_stack.resize(1);
    while (m_bar->items().size() > 1) m_bar->popNavigationItem();
    transition(leaving, topViewController(), animated);
    for (const auto& c : popped) c->setParentViewController(nullptr);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    auto from = topViewController();
    // Unlike shared_from_this(), this gives null instead of throwing when no shared_ptr holds the
    // controller yet.
    auto self = weak_from_this().lock();
    for (const auto& old : m_stack) {
        // The outgoing top is passed over here and detached after the transition. Going from A, B,
        // C to A, D frees B in this loop, C at the end, and leaves A alone.
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end() && old != from) {
            old->setParentViewController(nullptr);
        }
    }
    m_stack = std::move(controllers);
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (const auto& c : m_stack) {
        // Parents can only be set once this controller is held by a shared_ptr; create() guarantees it.
        if (self) c->setParentViewController(std::static_pointer_cast<ViewController>(self));
        items.push_back(c->navigationItem());
    }
    // Built in stack order, so the bar's last item belongs to the top screen, as push and pop
    // assume.
    m_bar->setItems(std::move(items));
    transition(from, topViewController(), animated);
    if (from && std::find(m_stack.begin(), m_stack.end(), from) == m_stack.end()) from->setParentViewController(nullptr);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return m_stack.empty() ? nullptr : m_stack.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

// Takes effect at once, as the animation flag isn't read. Before the view is loaded only the flag
// is stored, and loadView() applies it.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    m_barHidden = hidden;
    layoutContent();
}

Size NavigationController::contentSizeForViewInPopover() const {
    auto top = topViewController();
    if (!top) return ViewController::contentSizeForViewInPopover();
    Size size = top->contentSizeForViewInPopover();
    // layoutContent() takes the same height off again, so the screen ends up with the size it
    // asked for.
    if (!m_barHidden) size.height += NavigationBar::kHeight;
    return size;
}

void NavigationController::refreshBar() { m_bar->setItems(m_bar->items()); }

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    auto top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation)
               : ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

bool NavigationController::shouldAutorotate() {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned NavigationController::supportedInterfaceOrientations() {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

// Only the top screen, while childViewControllers() gives the whole stack: covered screens have no
// part in the controller's own appearing and disappearing.
std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    if (auto top = topViewController()) return {top};
    return {};
}

}  // namespace platform::ui
