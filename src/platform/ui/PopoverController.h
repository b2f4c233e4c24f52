#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class BarButtonItem;
class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

namespace popover_arrow {
constexpr unsigned kUp = 1u << 0;
constexpr unsigned kDown = 1u << 1;
constexpr unsigned kLeft = 1u << 2;
constexpr unsigned kRight = 1u << 3;
constexpr unsigned kAny = kUp | kDown | kLeft | kRight;
constexpr unsigned kUnknown = ~0u;
}  // namespace popover_arrow

class PopoverView;

// A floating panel anchored at a rectangle or bar item. While shown, the window holds it, so a screen
// may drop its reference to a visible popover. A touch outside closes it, and only that reaches
// popoverControllerDidDismissPopover; presenting again moves it, and it can be shown again after it
// closed. It follows what it points at: after a rotation or a change of screens it is placed again by
// its anchor, and it closes without a word once the anchor has left the window.
class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();

    const std::shared_ptr<ViewController>& contentViewController() const { return m_content; }
    void setContentViewController(std::shared_ptr<ViewController> content, bool animated = false);
    std::shared_ptr<PopoverControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // Defaults to the content's contentSizeForViewInPopover.
    Size popoverContentSize() const;
    void setPopoverContentSize(Size size, bool animated = false) { m_size = size; (void)animated; relayout(); }
    // Views beside the popover that take their own touches while it is up, rather than close it.
    void setPassthroughViews(std::vector<std::weak_ptr<const View>> views) { m_passthrough = std::move(views); }
    // Whether a touch on `view` reaches it (it lies in a passthrough view) rather than closing the popover.
    bool passesThrough(const View& view) const;
    // The window places of the passthrough views shown now: the touch beside the popover leaves them.
    std::vector<Rect> passthroughPlaces() const;
    // A view whose place the popover leaves free, shown or not: where the popover would lie over it,
    // it moves sideways just past it (to the right, else to the left) when the room allows.
    void setKeptClearOf(std::weak_ptr<const View> view) { m_keptClearOf = std::move(view); relayout(); }

    void presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& inView, unsigned arrows, bool animated);
    void presentPopoverFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrows, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return m_visible; }
    unsigned permittedArrowDirections() const { return m_arrows; }
    // Where it points, in window coordinates.
    Rect anchorRect() const { return m_anchor; }
    std::shared_ptr<View> popoverView() const;

    // A touch outside the popover: it closes and tells its delegate (after asking it), next loop turn.
    void touchOutside();
    // Places the popover again by its anchor as it lies now, or closes it when the anchor is no longer
    // in a window.
    void followAnchor();

private:
    void show(Rect anchorInWindow, unsigned arrows);
    void relayout();
    // The x at which the panel leaves the kept view's place free, or `x` when it already does or can't.
    double clearOfKeptView(double x, double y, Size size, const Rect& room) const;

    std::shared_ptr<ViewController> m_content;
    std::weak_ptr<PopoverControllerDelegate> m_delegate;
    std::optional<Size> m_size;
    std::vector<std::weak_ptr<const View>> m_passthrough;
    std::weak_ptr<const View> m_keptClearOf;
    // The window owns the shown panel and the panel owns this controller, so a popover nobody holds
    // stays up until dismissed, and one whose window goes away is freed with it.
    std::weak_ptr<PopoverView> m_view;
    bool m_visible = false;
    unsigned m_arrows = popover_arrow::kAny;
    Rect m_anchor;
    // What the anchor was given in, when it was a view or a bar item; a rectangle given in window
    // coordinates follows nothing.
    bool m_anchoredToView = false;
    bool m_anchoredToItem = false;
    std::weak_ptr<View> m_anchorView;
    Rect m_anchorInView;
    std::weak_ptr<BarButtonItem> m_anchorItem;
};

}  // namespace platform::ui
