/*
 * Puts a content controller's view in a panel beside an anchor and keeps it placed there. Both
 * present calls note what the anchor belongs to and go through show(), which builds a panel only
 * when none is up. From then on relayout() computes the frame from the stored anchor, arrows and
 * size, and followAnchor() renews the anchor first or dismisses. Presenting needs the controller
 * to be held by a shared_ptr, because the panel takes a share in it.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/PopoverView.h"

namespace platform::ui {

namespace {
constexpr double kArrowSize = 13;
// Used both as the margin to the window's edges and as the gap beside the kept view.
constexpr double kEdgeMargin = 10;
}

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : m_content(std::move(content)) {}

PopoverController::~PopoverController() = default;

void PopoverController::setContentViewController(std::shared_ptr<ViewController> content, bool) {
    const bool wasVisible = m_visible;
    // The loaded check avoids building a view merely to remove it.
    if (wasVisible && m_content && m_content->isViewLoaded()) m_content->view()->removeFromSuperview();
    // With null content a visible popover stays up as an empty panel.
    m_content = std::move(content);
    if (auto view = m_view.lock(); wasVisible && m_content && view) {
        view->addSubview(m_content->view());
        relayout();
    }
}

Size PopoverController::popoverContentSize() const {
    // A size set explicitly wins over the content's wish; relayout() still cuts either to the room
    // there is.
    if (m_size) return *m_size;
    return m_content ? m_content->contentSizeForViewInPopover() : Size{320, 1100};
}

std::shared_ptr<View> PopoverController::popoverView() const { return m_view.lock(); }

void PopoverController::presentPopoverFromRect(const Rect& rect, const std::shared_ptr<View>& inView, unsigned arrows, bool) {
    // The flag is kept apart from the weak pointer because an expired pointer looks like one never
    // set: followAnchor() closes the popover in the first case and leaves it in place in the
    // second.
    m_anchoredToView = static_cast<bool>(inView);
    m_anchoredToItem = false;
    m_anchorView = inView;
    m_anchorInView = rect;
    m_anchorItem.reset();
    show(inView ? inView->convertRectToWindow(rect) : rect, arrows);
}

void PopoverController::presentPopoverFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrows, bool) {
    m_anchoredToView = false;
    m_anchoredToItem = static_cast<bool>(item);
    m_anchorView.reset();
    m_anchorItem = item;
    show(item ? item->frameInWindow() : Rect{}, arrows);
}

void PopoverController::show(Rect anchorInWindow, unsigned arrows) {
    m_anchor = anchorInWindow;
    m_arrows = arrows;
    if (m_visible) {
        // Presenting a shown popover again only moves it (rotation re-anchors this way).
        relayout();
        return;
    }
    auto window = Application::shared().presentationWindow();
    auto view = std::make_shared<PopoverView>(shared_from_this());
    // Set before relayout(), which finds the panel through this weak pointer. The local `view`
    // keeps the panel alive until the window takes it.
    m_view = view;
    m_visible = true;
    relayout();
    if (m_content) view->addSubview(m_content->view());
    // The first pass sized the panel but skipped a content view that wasn't loaded; now that it
    // is, this pass gives it its frame.
    relayout();
    window->addSubview(view);
}

void PopoverController::followAnchor() {
    if (!m_visible) return;
    if (m_anchoredToView) {
        // A popover over a screen that has gone (a full-screen preview pushed, the list replaced)
        // would act on what the person no longer sees.
        auto view = m_anchorView.lock();
        if (!view || !view->window()) return dismissPopoverAnimated(false);
        m_anchor = view->convertRectToWindow(m_anchorInView);
    } else if (m_anchoredToItem) {
        // A bar laid out again has items of its own: the popover's item is no longer shown.
        auto item = m_anchorItem.lock();
        if (!item) return dismissPopoverAnimated(false);
        m_anchor = item->frameInWindow();
    }
    relayout();
}

// Places the panel by the anchor on the side the arrows allow, kept inside the window.
void PopoverController::relayout() {
    auto view = m_view.lock();
    if (!view) return;
    auto window = Application::shared().presentationWindow();
    // The panel lies below the status bar; content that asks for more height than there is gets the room.
    const Rect room = window->applicationFrame();
    Size size = popoverContentSize();
    size.width = std::min(size.width, room.width);
    size.height = std::min(size.height, room.height);
    // Centred on the anchor unless an arrow moves one axis. The first match of up, down, right,
    // left wins, so kAny puts the panel below: an anchor at y 50 with height 20 gives y = 50 + 20
    // + 13 = 83.
    double x = m_anchor.midX() - size.width / 2;
    double y = m_anchor.midY() - size.height / 2;
    if (m_arrows & popover_arrow::kUp) {
        y = m_anchor.maxY() + kArrowSize;
    } else if (m_arrows & popover_arrow::kDown) {
        y = m_anchor.y - size.height - kArrowSize;
    } else if (m_arrows & popover_arrow::kRight) {
        x = m_anchor.x - size.width - kArrowSize;
    } else if (m_arrows & popover_arrow::kLeft) {
        x = m_anchor.maxX() + kArrowSize;
    }
    // The panel's frame is drawn around it, so it keeps a margin from the screen's edges where it fits.
    const auto within = [](double at, double length, double room) {
        // The margin shrinks as the panel fills the room: in a room of 768, a length of 320 gets
        // 10, 760 gets 4 and 768 gets 0.
        const double margin = std::clamp((room - length) / 2, 0.0, kEdgeMargin);
        // std::clamp needs its low bound not above its high one, which the max ensures even if
        // rounding brings the high one lower.
        return std::clamp(at, margin, std::max(margin, room - length - margin));
    };
    x = room.x + within(x - room.x, size.width, room.width);
    y = room.y + within(y - room.y, size.height, room.height);
    // Done after the clamping, since whether the panel covers the kept view depends on its final
    // place.
    x = clearOfKeptView(x, y, size, room);
    view->setFrame({x, y, size.width, size.height});
    if (m_content && m_content->isViewLoaded()) m_content->view()->setFrame({0, 0, size.width, size.height});
}

double PopoverController::clearOfKeptView(double x, double y, Size size, const Rect& room) const {
    auto kept = m_keptClearOf.lock();
    if (!kept || !kept->window()) return x;
    const Rect place = kept->convertRectToWindow(kept->bounds());
    // Strict comparisons: a panel that only touches the kept view's edge doesn't overlap it.
    const bool overlaps = x < place.maxX() && place.x < x + size.width && y < place.maxY() && place.y < y + size.height;
    if (!overlaps) return x;
    // With a kept view ending at 300, a width of 320 and a room ending at 768, 300 + 10 + 320 =
    // 630 fits, so x becomes 310.
    if (place.maxX() + kEdgeMargin + size.width <= room.maxX()) return place.maxX() + kEdgeMargin;
    if (place.x - kEdgeMargin - size.width >= room.x) return place.x - kEdgeMargin - size.width;
    return x;
}

bool PopoverController::passesThrough(const View& view) const {
    for (const auto& weak : m_passthrough) {
        const auto passing = weak.lock();
        if (!passing) continue;
        // Matches the view itself or an ancestor by identity; passthrough views that have since
        // been freed are skipped.
        if (&view == passing.get()) return true;
        for (auto above = view.superview(); above; above = above->superview())
            if (above == passing) return true;
    }
    return false;
}

std::vector<Rect> PopoverController::passthroughPlaces() const {
    std::vector<Rect> places;
    for (const auto& weak : m_passthrough)
        if (const auto passing = weak.lock(); passing && passing->isVisibleInWindow())
            places.push_back(passing->convertRectToWindow(passing->bounds()));
    return places;
}

void PopoverController::dismissPopoverAnimated(bool) {
    if (!m_visible) return;
    // Cleared first, so a dismissal called again from within the steps below returns at once.
    m_visible = false;
    // The panel may hold the last reference to this controller, and release() would then destroy
    // it in the middle of this method.
    auto self = shared_from_this();
    auto view = m_view.lock();
    m_view.reset();
    if (!view) return;
    view->removeFromSuperview();
    // The content's view may have been moved elsewhere meanwhile; it is taken out only if it still
    // sits in this panel.
    if (m_content && m_content->isViewLoaded() && m_content->view()->superview() == view) m_content->view()->removeFromSuperview();
    view->release();
}

void PopoverController::touchOutside() {
    if (!m_visible) return;
    auto self = shared_from_this();
    auto delegate = m_delegate.lock();
    // A refusal leaves the popover up with nothing changed.
    if (delegate && !delegate->popoverControllerShouldDismissPopover(*this)) return;
    dismissPopoverAnimated(true);
    if (delegate) {
        // The captured references keep both the controller and its delegate alive until the posted
        // call has run.
        foundation::RunLoop::main().post([self, delegate] { delegate->popoverControllerDidDismissPopover(*self); },
                                         "popover dismissed");
    }
}

}  // namespace platform::ui
