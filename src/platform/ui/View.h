#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/UiObject.h"

namespace platform::ui {

class GestureRecognizer;
class ViewController;
class Window;

namespace autoresizing {
constexpr unsigned kNone = 0;
constexpr unsigned kFlexibleLeftMargin = 1u << 0;
constexpr unsigned kFlexibleWidth = 1u << 1;
constexpr unsigned kFlexibleRightMargin = 1u << 2;
constexpr unsigned kFlexibleTopMargin = 1u << 3;
constexpr unsigned kFlexibleHeight = 1u << 4;
constexpr unsigned kFlexibleBottomMargin = 1u << 5;
}  // namespace autoresizing

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right };

// A rectangle of the screen tree. Views are held by shared_ptr; a view keeps its subviews alive, in
// order, and knows its superview weakly. Everything here is main-thread only.
class View : public UiObject {
public:
    explicit View(Rect frame = {});
    ~View() override;
    std::string kind() const override { return "View"; }

    // Geometry. Changing the size re-lays out subviews by their autoresizing masks.
    Rect frame() const { return m_frame; }
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return {m_boundsOrigin.x, m_boundsOrigin.y, m_frame.width, m_frame.height}; }
    void setBounds(const Rect& bounds);
    Point center() const { return m_frame.center(); }
    void setCenter(Point center);
    // This view's frame in the coordinates of its window (or of its topmost ancestor).
    Rect frameInWindow() const;
    Point convertPointToWindow(Point local) const;
    Rect convertRectToWindow(const Rect& local) const;

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha) {
        m_alpha = alpha;
        m_fadeSeconds = 0;
    }
    // Fades the view to nothing over `seconds` where it is drawn: it takes no touch from now on, but
    // stays drawn, fading, until endFade() (or another alpha) takes it away.
    void fadeOut(double seconds) {
        m_alpha = 0;
        m_fadeSeconds = seconds;
    }
    void endFade() { m_fadeSeconds = 0; }
    double fadeSeconds() const { return m_fadeSeconds; }
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    const std::optional<Color>& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color) { m_backgroundColor = color; }
    bool clipsToBounds() const { return m_layer.masksToBounds; }
    void setClipsToBounds(bool clips) { m_layer.masksToBounds = clips; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode) { m_contentMode = mode; }
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    Layer& layer() { return m_layer; }
    const Layer& layer() const { return m_layer; }

    // Tree. Adding a view that already has a superview moves it; adding it twice to the same view
    // brings it to the front, as the platform did.
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    std::shared_ptr<View> superview() const { return m_superview.lock(); }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View& sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View& sibling);
    void bringSubviewToFront(const View& view);
    void sendSubviewToBack(const View& view);
    void removeFromSuperview();
    bool isDescendantOfView(const View& ancestor) const;
    // Depth-first, this view included.
    std::shared_ptr<View> viewWithTag(int tag);
    std::shared_ptr<Window> window() const;
    // Shown on screen: in a window, and neither it nor an ancestor hidden or fully transparent.
    bool isVisibleInWindow() const;

    // Layout.
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    void setNeedsLayout() { m_needsLayout = true; }
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}

    // Gestures: a recogniser belongs to one view at a time; adding it here takes it from the other.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const GestureRecognizer& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // Touches travel up the responder chain: view, its controller when it is a controller's root view,
    // then the superview.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);

    // Keyboard focus, tracked by the window.
    virtual bool canBecomeFirstResponder() const { return false; }
    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns whichever view below this one holds the focus.
    bool endEditing(bool force);

    // The controller whose root view this is.
    std::shared_ptr<ViewController> owningViewController() const { return m_owner.lock(); }

    // Animations apply their end state at once (tests and the page need only end states); the block
    // runs now, the completion on the next loop turn, and the record stays for tests to read.
    static void animate(double duration, std::string name, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});

    // The element's own fields for the tree snapshot (role, id and frames are added by the snapshot).
    virtual void describe(nlohmann::json& out) const;
    // Tappable things that are not views (bar items), included as children in the snapshot.
    virtual std::vector<std::shared_ptr<UiObject>> auxiliaryObjects() const { return {}; }

protected:
    // Called after the view (or an ancestor) entered or left a window.
    virtual void didMoveToWindow() {}
    virtual void willResignFirstResponder() {}
    virtual void didBecomeFirstResponder() {}

private:
    friend class ViewController;
    void attach(const std::shared_ptr<View>& view, std::size_t index);
    void detachFromSuperview();
    void resizeSubviews(Size oldSize);
    void notifyMovedToWindow();

    Rect m_frame;
    Point m_boundsOrigin;
    bool m_hidden = false;
    double m_alpha = 1;
    double m_fadeSeconds = 0;
    bool m_userInteractionEnabled = true;
    bool m_opaque = true;
    std::optional<Color> m_backgroundColor;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    unsigned m_autoresizingMask = autoresizing::kNone;
    bool m_autoresizesSubviews = true;
    bool m_needsLayout = false;
    Layer m_layer;
    std::vector<std::shared_ptr<View>> m_subviews;
    std::weak_ptr<View> m_superview;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
    std::weak_ptr<ViewController> m_owner;
};

}  // namespace platform::ui
