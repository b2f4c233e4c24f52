#pragma once

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

// A stack of screens under a navigation bar. Push and pop make the appearance calls in the
// platform's order (leaving screen's willDisappear, arriving screen's willAppear, then the two
// "did" calls) while the navigation controller itself is on screen.
class NavigationController : public ViewController {
public:
    NavigationController();
    // The usual way to make one: a stack holding `root`.
    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root);
    std::string className() const override { return "NavigationController"; }

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    std::shared_ptr<ViewController> topViewController() const;
    std::shared_ptr<ViewController> visibleViewController() const;
    // Whether the last push or pop asked for animation.
    bool lastTransitionAnimated() const { return m_lastAnimated; }

    const std::shared_ptr<NavigationBar>& navigationBar() const { return m_bar; }
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return m_delegate.lock(); }

    // Asks the top screen, as the platform's rotation forwarding did.
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;

    // The top screen's, with the bar's height when the bar shows.
    Size contentSizeForViewInPopover() const override;

    // Shows the top screen's title and items again (after a screen changed them).
    void refreshBar();

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;
    std::vector<std::shared_ptr<ViewController>> childViewControllers() const override { return m_stack; }

private:
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated);
    void layoutContent();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    // The area below the bar that holds the top screen's view: a screen placing its own view at y 0
    // stays clear of the bar.
    std::shared_ptr<View> m_content;
    std::shared_ptr<View> m_shown;
    bool m_barHidden = false;
    bool m_lastAnimated = false;
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
};

}  // namespace platform::ui
