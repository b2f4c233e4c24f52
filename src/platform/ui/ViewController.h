#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Orientation.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationController;

enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };

// One screen. Controllers live in shared_ptrs. The view loads lazily on first use: from the interface
// file named by nibName (resources/interfaces/<nib>.json), else as a plain view; a controller whose
// view is never asked for keeps all outlets empty.
//
// Appearance calls are made by whoever puts the view on screen: a navigation controller on push and
// pop, present/dismiss for modal screens, and the view tree itself when a controller's view (one with
// no parent controller) enters or leaves a window as a plain subview.
class ViewController : public std::enable_shared_from_this<ViewController>, public InterfaceOwner {
public:
    explicit ViewController(std::string nibName = {});
    ~ViewController() override;

    // The class name a test or log reports for this screen.
    virtual std::string className() const { return "ViewController"; }

    const std::string& nibName() const { return m_nibName; }
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return static_cast<bool>(m_view); }
    void setView(std::shared_ptr<View> view);
    // Loads the view if needed; the error of a missing or malformed interface file, which leaves a
    // plain view in its place so the screen can still run.
    foundation::Status loadViewIfNeeded();
    const std::optional<foundation::Error>& viewLoadError() const { return m_loadError; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void viewDidUnload() {}
    // By default, on systems before 6.0 an off-screen view is released (and viewDidUnload called).
    virtual void didReceiveMemoryWarning();

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    const std::shared_ptr<NavigationItem>& navigationItem();

    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    std::shared_ptr<NavigationController> navigationController() const;
    void setParentViewController(const std::shared_ptr<ViewController>& parent) { m_parent = parent; }

    // Modal screens: the presented view covers the window; the presenter disappears until dismissed.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Called on the presenter or the presented screen, like the platform.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<ViewController> presentingViewController() const { return m_presenting.lock(); }
    bool lastModalAnimated() const { return m_lastModalAnimated; }
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_transitionStyle = style; }

    // Rotation questions; which ones are asked depends on the system version (see Window::rotate).
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations();
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double /*duration*/) {}
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) {}
    InterfaceOrientation interfaceOrientation() const { return m_orientation; }
    void setInterfaceOrientation(InterfaceOrientation orientation) { m_orientation = orientation; }

    // The size the screen asks of a popover that shows it; a popover already showing it takes the new one.
    virtual Size contentSizeForViewInPopover() const { return m_popoverSize; }
    void setContentSizeForViewInPopover(Size size);

    // A touch that no view in between handled.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>&) {}

    // Appearance machinery, for containers: the calls are made at most once per transition, so a
    // screen never sees viewWillAppear twice without a disappearance in between.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isOnScreen() const { return m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing; }
    // Controllers whose appearance follows this one's (a navigation controller's top screen).
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const { return {}; }
    // Every controller below this one (children, then what they present), for rotation and warnings.
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllers() const { return {}; }

    std::shared_ptr<InterfaceOwner> sharedOwner() override;

    template <typename T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(weak_from_this().lock());
    }

protected:
    // Attaches the view to this controller without touching the tree.
    void adoptView(const std::shared_ptr<View>& view);

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void finishDismiss(bool animated, std::function<void()> completion);

    std::string m_nibName;
    std::string m_title;
    std::shared_ptr<View> m_view;
    std::shared_ptr<View> m_nibView;
    bool m_transitionAnimated = false;
    std::optional<foundation::Error> m_loadError;
    bool m_loading = false;
    std::shared_ptr<NavigationItem> m_navigationItem;
    std::weak_ptr<ViewController> m_parent;
    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    bool m_lastModalAnimated = false;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
    Size m_popoverSize{320, 1100};
    Appearance m_appearance = Appearance::Disappeared;
};

}  // namespace platform::ui
