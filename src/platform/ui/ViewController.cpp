/*
 * Runs the life of a screen: its view is loaded on first use, then moved through appearing and
 * disappearing, and other screens can be laid over it. Loading goes through loadViewIfNeeded,
 * which calls loadView, fills in a plain view if none was set, and then calls viewDidLoad.
 * Presenting and dismissing work on the outermost container, bracketing each change to the window
 * with a begin and an end transition. m_appearance records where a screen stands, so repeated
 * calls in the same direction have no effect.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
// The controller that stands for `controller` on screen: its outermost container.
std::shared_ptr<ViewController> outermost(std::shared_ptr<ViewController> controller) {
    while (auto parent = controller->parentViewController()) controller = parent;
    return controller;
}
}  // namespace

ViewController::ViewController(std::string nibName) : m_nibName(std::move(nibName)) {
    declareOutlet("view", [this](const std::shared_ptr<UiObject>& object) {
        auto view = std::dynamic_pointer_cast<View>(object);
        if (!view) return false;
        // Kept aside until loadView has the result of the whole load, and only then adopted.
        m_nibView = view;
        return true;
    });
}

ViewController::~ViewController() {
    // A superview may keep the view alive after the controller is gone, so the link back is
    // cleared.
    if (m_view) m_view->m_owner.reset();
}

// Only the call that performs the load logs its error; later calls find m_view set and get an
// empty status. The result can be null if this is called from within loadView, before a view is
// adopted.
std::shared_ptr<View> ViewController::view() {
    if (auto status = loadViewIfNeeded(); !status) {
        foundation::log(className() + ": " + status.error().message);
    }
    return m_view;
}

foundation::Status ViewController::loadViewIfNeeded() {
    // m_loading stops a loadView that asks for view() from starting the load again.
    if (m_view || m_loading) return {};
    m_loading = true;
    m_loadError.reset();
    loadView();
    // Reached when the interface file failed to load, or when an override of loadView set no view.
    if (!m_view) adoptView(std::make_shared<View>(Application::shared().presentationFrame()));
    m_loading = false;
    viewDidLoad();
    if (m_loadError) return *m_loadError;
    return {};
}

void ViewController::loadView() {
    if (m_nibName.empty()) {
        adoptView(std::make_shared<View>(Application::shared().presentationFrame()));
        return;
    }
    auto root = InterfaceLoader::loadRootView(m_nibName, this);
    if (!root) {
        m_loadError = root.error();
        return;
    }
    // A view connected to the "view" outlet wins over the root the loader returned.
    adoptView(m_nibView ? m_nibView : root.value());
    m_nibView.reset();
}

// Passing null drops the view, so the next view() loads afresh. The tree is left alone: a replaced
// view stays under its superview, but no longer names this controller as owner.
void ViewController::setView(std::shared_ptr<View> view) {
    if (m_view && m_view != view) m_view->m_owner.reset();
    if (view) {
        adoptView(view);
    } else {
        m_view.reset();
    }
}

void ViewController::adoptView(const std::shared_ptr<View>& view) {
    m_view = view;
    // weak_from_this() is empty until a shared_ptr owns the controller, so a view adopted in a
    // constructor would get no owner.
    if (m_view) m_view->m_owner = weak_from_this();
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool) {}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool) {}

void ViewController::didReceiveMemoryWarning() {
    // Systems before 6.0 released the views of screens that were not showing.
    if (Device::current().systemVersionAtLeast(6.0) || !m_view || m_view->window()) return;
    // After this the next view() runs loadView and viewDidLoad a second time, so both must bear
    // repeating.
    m_view->m_owner.reset();
    m_view.reset();
    viewDidUnload();
}

void ViewController::setTitle(std::string title) {
    m_title = std::move(title);
    navigationItem()->setTitle(m_title);
    if (auto nav = navigationController()) nav->refreshBar();
}

const std::shared_ptr<NavigationItem>& ViewController::navigationItem() {
    if (!m_navigationItem) m_navigationItem = std::make_shared<NavigationItem>(m_title);
    return m_navigationItem;
}

// The search starts at the parent, so a navigation controller gets the one around it, not itself;
// the nearest one wins.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(parent)) return nav;
    }
    return nullptr;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    // While one screen is presented, a further request is dropped and its completion does not run.
    if (!controller || m_presented) return;
    auto self = shared_from_this();
    auto host = outermost(self);
    m_presented = controller;
    controller->m_presenting = self;
    controller->m_orientation = m_orientation;
    m_lastModalAnimated = animated;
    auto window = view()->window();
    if (!window) window = Application::shared().presentationWindow();
    // A full screen takes over from whatever popover led to it; left open, it would wait under the
    // new screen for a file action the person has moved on from.
    window->dismissPopovers();
    // Saved now because the begin call below makes isOnScreen() false, and the matching end call
    // still has to be made.
    const bool hostShowing = host->isOnScreen();
    if (hostShowing) host->beginAppearanceTransition(false, animated);
    // Begun before the view enters the window, so viewDidLoad and viewWillAppear come before
    // addSubview.
    controller->beginAppearanceTransition(true, animated);
    auto shown = controller->view();
    shown->setFrame(window->applicationFrame());
    window->addSubview(shown);
    if (hostShowing) host->endAppearanceTransition();
    controller->endAppearanceTransition();
    // Posted rather than called, so it runs after this method has returned.
    if (completion) foundation::RunLoop::main().post(std::move(completion), "present completion");
}

// The call acts on what this screen presents, if anything. With A presenting B and B presenting C,
// a call on B removes C; a second call on B finds nothing presented, passes to A and removes B.
void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (!m_presented) {
        if (auto presenter = presentingViewController()) presenter->dismissViewController(animated, std::move(completion));
        return;
    }
    finishDismiss(animated, std::move(completion));
}

void ViewController::finishDismiss(bool animated, std::function<void()> completion) {
    // This copy keeps the screen alive past m_presented.reset(), for its end transition.
    auto presented = m_presented;
    // A screen presented by the one leaving goes with it.
    if (presented->m_presented) presented->finishDismiss(animated, {});
    auto host = outermost(shared_from_this());
    m_lastModalAnimated = animated;
    presented->beginAppearanceTransition(false, animated);
    host->beginAppearanceTransition(true, animated);
    if (presented->m_view) presented->m_view->removeFromSuperview();
    // Both links are cut before the end calls, so a viewDidAppear in the host can present another
    // screen without being refused.
    presented->m_presenting.reset();
    m_presented.reset();
    presented->endAppearanceTransition();
    host->endAppearanceTransition();
    if (completion) foundation::RunLoop::main().post(std::move(completion), "dismiss completion");
}

void ViewController::setContentSizeForViewInPopover(Size size) {
    m_popoverSize = size;
    // A popover showing this screen, or a stack that holds it, is laid out again at the new size.
    if (!isViewLoaded()) return;
    if (auto window = view()->window()) window->followPopoverAnchors();
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
}

unsigned ViewController::supportedInterfaceOrientations() {
    return Device::current().isPad() ? orientation_mask::kAll : orientation_mask::kAllButUpsideDown;
}

void ViewController::touchesBegan(const std::vector<Touch>& touches) {
    // Passed to the superview because the touch has already been through this controller's own
    // view.
    if (m_view) {
        if (auto parent = m_view->superview()) parent->touchesBegan(touches);
    }
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing) return;
        // Loads the view first, so viewDidLoad precedes viewWillAppear.
        view();
        m_appearance = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing) return;
        m_appearance = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    // Kept for endAppearanceTransition, which takes no argument but must pass the same flag to the
    // did-hooks.
    m_transitionAnimated = animated;
    for (const auto& child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        // The log follows the person from screen to screen; containers only hold the screens they name.
        if (appearanceChildren().empty()) {
            foundation::log("Screen shown: " + className() +
                            (title().empty() ? std::string() : " \"" + foundation::displayableName(title()) + "\""));
        }
        viewDidAppear(m_transitionAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_transitionAnimated);
    } else {
        // No transition is open, so the children are not told either.
        return;
    }
    for (const auto& child : appearanceChildren()) child->endAppearanceTransition();
}

std::shared_ptr<InterfaceOwner> ViewController::sharedOwner() {
    auto self = weak_from_this().lock();
    if (!self) return nullptr;
    // Shares ownership with the controller but points at its InterfaceOwner base, so holding the
    // result keeps the whole controller alive.
    return std::shared_ptr<InterfaceOwner>(self, static_cast<InterfaceOwner*>(this));
}

}  // namespace platform::ui
