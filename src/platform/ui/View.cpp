/*
 * Implements the view tree: geometry, parent and child links, focus, touch forwarding and the base
 * JSON snapshot. Parents own their children through shared pointers, and children point back
 * weakly. Additions funnel through attach and removals through removeFromSuperview, which wrap the
 * change of links in controller appearance calls and then notify the moved subtree. Much of this
 * uses shared_from_this, so a view must be owned by a shared_ptr before it is put in a tree or
 * asked for its window.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Controllers whose appearance follows their view entering or leaving a window by itself: those that
// no container (navigation stack, presenter) manages, at any depth, outermost first. A managed
// controller hears the calls from its container; a navigation view that a screen merely added as a
// subview (the side-by-side panes, the embedded panel) is managed by nobody and is found here.
void collectIndependentControllers(const View& view, std::vector<std::shared_ptr<ViewController>>& out) {
    if (auto controller = view.owningViewController()) {
        if (!controller->parentViewController() && !controller->presentingViewController()) out.push_back(controller);
    }
    for (const auto& child : view.subviews()) collectIndependentControllers(*child, out);
}

}  // namespace

View::View(Rect frame) : m_frame(frame) {}

View::~View() = default;

void View::setFrame(const Rect& frame) {
    const Size old = m_frame.size();
    m_frame = frame;
    // Moving a view without resizing it leaves its children alone, because their frames are
    // relative to it.
    if (old != frame.size()) {
        m_needsLayout = true;
        resizeSubviews(old);
    }
}

void View::setBounds(const Rect& bounds) {
    m_boundsOrigin = bounds.origin();
    // Resizes around the centre: a frame of (10, 10, 100, 50) given bounds of 60 by 30 becomes
    // (30, 20, 60, 30). The bounds origin leaves the frame alone and shifts the children's
    // coordinates.
    const Point c = center();
    setFrame({c.x - bounds.width / 2, c.y - bounds.height / 2, bounds.width, bounds.height});
}

// The size cannot change here, so the frame is written directly and neither setFrame nor any
// override of it runs.
void View::setCenter(Point c) { m_frame = {c.x - m_frame.width / 2, c.y - m_frame.height / 2, m_frame.width, m_frame.height}; }

Point View::convertPointToWindow(Point local) const {
    // Point (5, 5) in a view at (10, 100) with bounds origin (0, 20) becomes (15, 85) in its
    // parent.
    Point p{local.x - m_boundsOrigin.x + m_frame.x, local.y - m_boundsOrigin.y + m_frame.y};
    // The window's own coordinates are the target, so the climb ends here without applying the
    // window's offset. A tree without a window ends at its root view's frame instead.
    if (dynamic_cast<const Window*>(this)) return local;
    if (auto parent = superview()) return parent->convertPointToWindow(p);
    return p;
}

Rect View::convertRectToWindow(const Rect& local) const {
    return Rect::make(convertPointToWindow(local.origin()), local.size());
}

Rect View::frameInWindow() const {
    if (dynamic_cast<const Window*>(this)) return bounds();
    // A frame is expressed in the parent's coordinates, so the parent has to convert it.
    if (auto parent = superview()) return parent->convertRectToWindow(m_frame);
    return m_frame;
}

// Applies the size change to each child according to its mask. For example, a child with left
// margin 20, width 60 and right margin 20 has a flexible width and right margin; when the parent
// grows by 40, the weight is 80, so the width gains 30 and the right margin the other 10.
void View::resizeSubviews(Size old) {
    if (!m_autoresizesSubviews) return;
    const double dw = m_frame.width - old.width;
    const double dh = m_frame.height - old.height;
    for (const auto& child : m_subviews) {
        const unsigned mask = child->m_autoresizingMask;
        if (mask == autoresizing::kNone) continue;
        Rect f = child->m_frame;
        // Along each axis the change is shared among the flexible parts in proportion to their size.
        auto distribute = [](double delta, double lead, double size, double trail, bool flexLead, bool flexSize,
                             bool flexTrail, double& outLead, double& outSize) {
            double weight = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
            const int count = int(flexLead) + int(flexSize) + int(flexTrail);
            outLead = lead;
            outSize = size;
            if (count == 0) return;
            // With no size to share by, as for an empty child at the edge, the change is split
            // evenly and division by zero is avoided.
            if (weight <= 0) {
                if (flexLead) outLead += delta / count;
                if (flexSize) outSize += delta / count;
                return;
            }
            if (flexLead) outLead += delta * lead / weight;
            if (flexSize) outSize += delta * size / weight;
        };
        double x = f.x, w = f.width, y = f.y, h = f.height;
        distribute(dw, f.x, f.width, old.width - f.maxX(), mask & autoresizing::kFlexibleLeftMargin,
                   mask & autoresizing::kFlexibleWidth, mask & autoresizing::kFlexibleRightMargin, x, w);
        distribute(dh, f.y, f.height, old.height - f.maxY(), mask & autoresizing::kFlexibleTopMargin,
                   mask & autoresizing::kFlexibleHeight, mask & autoresizing::kFlexibleBottomMargin, y, h);
        // Calling setFrame rather than writing the field carries the resize on to grandchildren
        // and lets overrides redo their own layout.
        child->setFrame({x, y, std::max(0.0, w), std::max(0.0, h)});
    }
}

void View::addSubview(const std::shared_ptr<View>& view) { attach(view, m_subviews.size()); }

void View::insertSubviewAt(const std::shared_ptr<View>& view, std::size_t index) { attach(view, index); }

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View& sibling) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == &sibling; });
    // An unknown sibling puts the view at the front; insertSubviewBelow puts it at the back in
    // that case.
    attach(view, it == m_subviews.end() ? m_subviews.size() : std::size_t(it - m_subviews.begin()) + 1);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View& sibling) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == &sibling; });
    attach(view, it == m_subviews.end() ? 0 : std::size_t(it - m_subviews.begin()));
}

void View::attach(const std::shared_ptr<View>& view, std::size_t index) {
    // Refuses null, the view itself and any ancestor of this view; adding an ancestor would create
    // a cycle that the upward and downward walks never leave.
    if (!view || view.get() == this || isDescendantOfView(*view)) return;
    const bool wasInWindow = static_cast<bool>(view->window());
    auto oldParent = view->superview();
    if (oldParent.get() == this) {
        // Re-adding moves it within this view; nothing enters or leaves a window.
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        const std::size_t from = std::size_t(it - m_subviews.begin());
        m_subviews.erase(it);
        // Erasing shifts later entries down by one. Moving A to index 2 in [A, B, C] becomes index
        // 1 in [B, C] and gives [B, A, C], just before the entry that held index 2.
        if (index > from) --index;
        index = std::min(index, m_subviews.size());
        m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(index), view);
        return;
    }
    const bool entersWindow = !wasInWindow && static_cast<bool>(window());
    std::vector<std::shared_ptr<ViewController>> controllers;
    if (entersWindow) {
        collectIndependentControllers(*view, controllers);
        // Controllers hear the start before the view is linked in and the end after it is, so the
        // two calls bracket the actual move.
        for (const auto& c : controllers) c->beginAppearanceTransition(true, false);
    }
    // The plain detach is used instead of removeFromSuperview, so moving between parents in one
    // window neither ends editing nor sends disappearance calls.
    if (oldParent) view->detachFromSuperview();
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + std::ptrdiff_t(index), view);
    view->m_superview = std::static_pointer_cast<View>(shared_from_this());
    if (entersWindow || wasInWindow != static_cast<bool>(view->window())) view->notifyMovedToWindow();
    for (const auto& c : controllers) c->endAppearanceTransition();
}

// Changes the links only; window notifications and appearance calls are left to the callers.
void View::detachFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The parent may hold the last reference, so this one keeps the view alive until its back
    // pointer is cleared.
    auto self = std::static_pointer_cast<View>(shared_from_this());
    std::erase(parent->m_subviews, self);
    m_superview.reset();
}

void View::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    auto self = std::static_pointer_cast<View>(shared_from_this());
    const bool leavesWindow = static_cast<bool>(window());
    std::vector<std::shared_ptr<ViewController>> controllers;
    if (leavesWindow) {
        if (auto w = window()) {
            // Focus inside the departing subtree is given up while it is still attached, because
            // resignFirstResponder finds the window through the parent chain.
            if (auto responder = w->firstResponder(); responder && responder->isDescendantOfView(*this)) {
                responder->resignFirstResponder();
            }
        }
        collectIndependentControllers(*this, controllers);
        for (const auto& c : controllers) c->beginAppearanceTransition(false, false);
    }
    detachFromSuperview();
    if (leavesWindow) notifyMovedToWindow();
    for (const auto& c : controllers) c->endAppearanceTransition();
}

void View::notifyMovedToWindow() {
    didMoveToWindow();
    // Iterating over a copy lets a child's hook add or remove siblings without invalidating the
    // loop.
    const auto children = m_subviews;
    for (const auto& child : children) child->notifyMovedToWindow();
}

void View::bringSubviewToFront(const View& view) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == m_subviews.end()) return;
    // Holds the view across the erase, which could otherwise drop its last reference. The reorder
    // sends no window or appearance notifications.
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(std::move(keep));
}

void View::sendSubviewToBack(const View& view) {
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](const auto& v) { return v.get() == &view; });
    if (it == m_subviews.end()) return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), std::move(keep));
}

// A view counts as its own descendant, which attach and the focus checks rely on.
bool View::isDescendantOfView(const View& ancestor) const {
    for (const View* v = this; v;) {
        if (v == &ancestor) return true;
        auto parent = v->m_superview.lock();
        v = parent.get();
    }
    return false;
}

// Searches depth first, starting with this view, and returns the first match. Tags start at 0, so
// searching for 0 finds the first untagged view, often this one.
std::shared_ptr<View> View::viewWithTag(int tag) {
    if (this->tag() == tag) return std::static_pointer_cast<View>(shared_from_this());
    for (const auto& child : m_subviews) {
        if (auto found = child->viewWithTag(tag)) return found;
    }
    return nullptr;
}

std::shared_ptr<Window> View::window() const {
    std::shared_ptr<const View> v = std::static_pointer_cast<const View>(shared_from_this());
    while (v) {
        if (auto w = std::dynamic_pointer_cast<const Window>(v)) return std::const_pointer_cast<Window>(w);
        v = v->superview();
    }
    return nullptr;
}

bool View::isVisibleInWindow() const {
    std::shared_ptr<const View> v = std::static_pointer_cast<const View>(shared_from_this());
    while (v) {
        // One hidden or nearly transparent view anywhere on the way up, the window included, is
        // enough to hide this one. Each alpha is tested alone; they are not multiplied together.
        if (v->m_hidden || v->m_alpha <= 0.01) return false;
        if (dynamic_cast<const Window*>(v.get())) return true;
        v = v->superview();
    }
    return false;
}

// The base answer is the current size, so sizeToFit changes nothing unless a subclass overrides
// this.
Size View::sizeThatFits(Size) const { return m_frame.size(); }

void View::sizeToFit() {
    const Size fitted = sizeThatFits(m_frame.size());
    setFrame({m_frame.x, m_frame.y, fitted.width, fitted.height});
}

void View::layoutIfNeeded() {
    if (m_needsLayout) {
        // The flag is cleared first, so a resize made during layoutSubviews can request another
        // pass. Children follow because their parent's layout may have resized them.
        m_needsLayout = false;
        layoutSubviews();
    }
    for (const auto& child : m_subviews) child->layoutIfNeeded();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time, so it leaves its previous view before joining
    // this one.
    if (auto previous = recognizer->view(); previous && previous.get() != this) {
        previous->removeGestureRecognizer(*recognizer);
    }
    if (std::find(m_recognizers.begin(), m_recognizers.end(), recognizer) != m_recognizers.end()) return;
    m_recognizers.push_back(recognizer);
    recognizer->m_view = std::static_pointer_cast<View>(shared_from_this());
}

// Clears the recognizer's back pointer before erasing it, since the erase may release the last
// reference.
void View::removeGestureRecognizer(const GestureRecognizer& recognizer) {
    auto it = std::find_if(m_recognizers.begin(), m_recognizers.end(),
                           [&](const auto& r) { return r.get() == &recognizer; });
    if (it == m_recognizers.end()) return;
    (*it)->m_view.reset();
    m_recognizers.erase(it);
}

// Touches climb until a view with an owning controller is found, and that controller receives
// them. The locations are passed on unchanged, still relative to the view each touch landed on.
void View::touchesBegan(const std::vector<Touch>& touches) {
    if (auto controller = owningViewController()) {
        controller->touchesBegan(touches);
    } else if (auto parent = superview()) {
        parent->touchesBegan(touches);
    }
}

void View::touchesEnded(const std::vector<Touch>& touches) {
    if (auto controller = owningViewController()) {
        controller->touchesEnded(touches);
    } else if (auto parent = superview()) {
        parent->touchesEnded(touches);
    }
}

bool View::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto w = window();
    if (!w) return false;
    auto self = std::static_pointer_cast<View>(shared_from_this());
    auto current = w->firstResponder();
    // Already having focus counts as success, without repeating the begin notifications.
    if (current == self) return true;
    // The current holder gives up focus first, so its end callbacks run before this view's begin
    // callback, and a refusal leaves the focus where it was.
    if (current && !current->resignFirstResponder()) return false;
    w->setFirstResponder(self);
    didBecomeFirstResponder();
    return true;
}

bool View::resignFirstResponder() {
    auto w = window();
    // Not holding focus counts as success, since there is nothing to give up.
    if (!w || w->firstResponder().get() != this) return true;
    willResignFirstResponder();
    w->setFirstResponder(nullptr);
    return true;
}

bool View::isFirstResponder() const {
    auto w = window();
    return w && w->firstResponder().get() == this;
}

// Returns true only when this view or a descendant had focus and gave it up; a subtree with no
// focus answers false.
bool View::endEditing(bool) {
    auto w = window();
    if (!w) return false;
    auto responder = w->firstResponder();
    if (!responder || !responder->isDescendantOfView(*this)) return false;
    return responder->resignFirstResponder();
}

void View::animate(double duration, std::string name, const std::function<void()>& changes,
                   std::function<void(bool)> completion) {
    AnimationLog::record({std::move(name), duration});
    // The changes apply immediately and the duration is only recorded. The completion is posted to
    // the main run loop, so it does not run inside this call.
    if (changes) changes();
    if (completion) {
        foundation::RunLoop::main().post([completion = std::move(completion)] { completion(true); }, "animation completion");
    }
}

void View::describe(nlohmann::json& out) const {
    if (m_backgroundColor) out["backgroundColor"] = m_backgroundColor->hex();
    if (m_layer.cornerRadius != 0) out["cornerRadius"] = m_layer.cornerRadius;
    if (m_layer.borderWidth != 0) {
        out["borderWidth"] = m_layer.borderWidth;
        if (m_layer.borderColor) out["borderColor"] = m_layer.borderColor->hex();
    }
    if (m_layer.shadowColor && m_layer.shadowOpacity > 0) {
        Color color = *m_layer.shadowColor;
        // The opacity is folded into the colour: alpha 0.8 with opacity 0.5 becomes 0.4. Opacities
        // above 1 count as 1.
        color.alpha *= std::clamp(m_layer.shadowOpacity, 0.0, 1.0);
        out["shadow"] = {{"color", color.hex()},
                         {"offset", {m_layer.shadowOffset.width, m_layer.shadowOffset.height}},
                         {"radius", m_layer.shadowRadius}};
    }
    if (!m_recognizers.empty()) {
        auto& list = out["gestures"] = nlohmann::json::array();
        for (const auto& r : m_recognizers) list.push_back(r->kind());
    }
}

}  // namespace platform::ui
