/*
 * Keeps the state of a busy box, computes its geometry and reports both as JSON through describe.
 * The setters, show and hide pass their change to onMain, which runs it on the main loop's thread,
 * and those that affect the geometry end in layoutBox. Timed work is posted to the main run loop
 * with the HUD as owner, which is how hide can cancel what is still pending.
 */
#include "platform/hud/ProgressHUD.h"

#include <algorithm>

#include "platform/foundation/Json.h"
#include "platform/ui/Font.h"

namespace platform::hud {

using foundation::RunLoop;
using foundation::Seconds;

namespace {

// Margin is the space between content and box edge on each side; padding is the gap above each
// label.
constexpr double kMargin = 20;
constexpr double kPadding = 4;
constexpr double kIndicatorSide = 37;

const ui::Font& labelFont() {
    static const ui::Font font = ui::Font::boldSystemFont(16);
    return font;
}

const char* modeName(ProgressHUDMode mode) {
    switch (mode) {
        case ProgressHUDMode::Indeterminate: return "indeterminate";
        case ProgressHUDMode::Determinate: return "determinate";
        case ProgressHUDMode::CustomView: return "customView";
        case ProgressHUDMode::Text: return "text";
    }
    // Reached only by a value outside the enum.
    return "indeterminate";
}

}  // namespace

// Without a host the HUD gets an empty frame and no parent.
std::shared_ptr<ProgressHUD> ProgressHUD::create(const std::shared_ptr<ui::View>& host) {
    auto hud = std::make_shared<ProgressHUD>(host ? host->bounds() : ui::Rect{});
    if (host) host->addSubview(hud);
    return hud;
}

ProgressHUD::ProgressHUD(ui::Rect frame) : ui::View(frame) {
    setHidden(true);
    setBackgroundColor(ui::Color::clear());
    setOpaque(false);
    setAutoresizingMask(ui::autoresizing::kFlexibleWidth | ui::autoresizing::kFlexibleHeight);
}

// On the loop's thread the change is done when this returns. From another thread it is only
// queued, so a getter may still give the old value; the captured pointer keeps the HUD alive until
// then.
void ProgressHUD::onMain(std::function<void(ProgressHUD&)> change) {
    RunLoop& loop = RunLoop::main();
    if (loop.isLoopThread()) {
        change(*this);
        return;
    }
    // The view tree is main-thread only; a task thread's change waits for the loop.
    auto self = sharedAs<ProgressHUD>();
    loop.post([self, change = std::move(change)] { change(*self); }, "hud: change from task thread");
}

void ProgressHUD::setMode(ProgressHUDMode mode) {
    onMain([mode](ProgressHUD& hud) {
        hud.m_mode = mode;
        hud.layoutBox();
    });
}

void ProgressHUD::setLabelText(std::string text) {
    onMain([text = std::move(text)](ProgressHUD& hud) {
        hud.m_labelText = text;
        hud.layoutBox();
    });
}

void ProgressHUD::setDetailsLabelText(std::string text) {
    onMain([text = std::move(text)](ProgressHUD& hud) {
        hud.m_detailsText = text;
        hud.layoutBox();
    });
}

void ProgressHUD::setProgress(double progress) {
    // No layout here: the box size does not depend on the progress.
    onMain([progress](ProgressHUD& hud) { hud.m_progress = std::clamp(progress, 0.0, 1.0); });
}

void ProgressHUD::setCustomView(std::shared_ptr<ui::View> view) {
    onMain([view = std::move(view)](ProgressHUD& hud) {
        // The old view must leave the tree before the pointer is replaced, because layoutBox knows
        // only the current one. A null view just clears it.
        if (hud.m_customView) hud.m_customView->removeFromSuperview();
        hud.m_customView = view;
        hud.layoutBox();
    });
}

void ProgressHUD::setMinSize(ui::Size size) {
    onMain([size](ProgressHUD& hud) {
        hud.m_minSize = size;
        hud.layoutBox();
    });
}

// Width is the widest part, height the sum of the parts. With a spinner and one label of line
// height 20 the height is 37 + 4 + 20 = 61. Both labels are measured in the same font.
ui::Size ProgressHUD::contentSize() const {
    double contentWidth = 0;
    double contentHeight = 0;
    switch (m_mode) {
        case ProgressHUDMode::Indeterminate:
        case ProgressHUDMode::Determinate:
            contentWidth = contentHeight = kIndicatorSide;
            break;
        case ProgressHUDMode::CustomView:
            if (m_customView) {
                contentWidth = m_customView->frame().width;
                contentHeight = m_customView->frame().height;
            }
            break;
        case ProgressHUDMode::Text: break;
    }
    for (const std::string* text : {&m_labelText, &m_detailsText}) {
        if (text->empty()) continue;
        contentWidth = std::max(contentWidth, labelFont().widthOfText(*text));
        contentHeight += kPadding + labelFont().lineHeight();
    }
    return {contentWidth, contentHeight};
}

// Centred in the bounds. Content of 37 x 37 makes a box of 77 x 77, which in bounds of 320 x 480
// starts at (121.5, 201.5).
ui::Rect ProgressHUD::boxFrame() const {
    const ui::Size content = contentSize();
    const double width = std::max(content.width + 2 * kMargin, m_minSize.width);
    const double height = std::max(content.height + 2 * kMargin, m_minSize.height);
    const ui::Rect area = bounds();
    return {area.midX() - width / 2, area.midY() - height / 2, width, height};
}

// Places the custom view, the one part of the box that is a real subview. In other modes it leaves
// the tree, but m_customView keeps it, so switching back to CustomView shows it again.
void ProgressHUD::layoutBox() {
    if (!m_customView) return;
    if (m_mode != ProgressHUDMode::CustomView) {
        m_customView->removeFromSuperview();
        return;
    }
    const ui::Rect box = boxFrame();
    const ui::Rect own = m_customView->frame();
    // At the top of the stack, which sits in the middle of a box made taller than it by minSize; the
    // page draws the labels below it (see describe).
    const double top = box.midY() - contentSize().height / 2;
    m_customView->setFrame({box.midX() - own.width / 2, top, own.width, own.height});
    // Added only when it is not already a child, as this runs on every change of text, mode or
    // size.
    if (m_customView->superview().get() != this) addSubview(m_customView);
}

void ProgressHUD::show(bool) {
    onMain([](ProgressHUD& hud) {
        hud.m_showing = true;
        hud.setHidden(false);
        // The host may have changed size since the HUD was made. The frame must be set before
        // layoutBox, which centres the view in these bounds.
        if (auto host = hud.superview()) hud.setFrame(host->bounds());
        hud.layoutBox();
    });
}

void ProgressHUD::hide(bool) {
    onMain([](ProgressHUD& hud) {
        // A second hide ends here, so the delegate is told once for each time the HUD was showing.
        if (!hud.m_showing) return;
        // The delegate usually lets go of the HUD; it must live until this call is over.
        auto self = hud.sharedAs<ProgressHUD>();
        // Drops script steps and delayed hides still waiting, which would otherwise act on a later
        // showing.
        RunLoop::main().cancelDelayedCalls(&hud);
        hud.m_showing = false;
        hud.setHidden(true);
        if (hud.m_removeOnHide) hud.removeFromSuperview();
        // Comes last, with the state already settled, so the delegate may show the HUD again from
        // inside the call.
        if (auto delegate = hud.m_delegate.lock()) delegate->hudWasHidden(hud);
    });
}

void ProgressHUD::hide(bool animated, double afterDelay) {
    auto self = sharedAs<ProgressHUD>();
    RunLoop::main().postDelayed(Seconds(afterDelay), self, [self, animated] { self->hide(animated); }, "hud: hide");
}

void ProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
    show(animated);
    auto self = sharedAs<ProgressHUD>();
    RunLoop::main().runInBackground(std::move(task), [self, animated] { self->hide(animated); }, "hud: task");
}

// Step delays are relative, but the calls are all posted now, so they are summed into times from
// the start: delays of 1 and 0.5 and a trailing wait of 2 run at 1 and 1.5 and hide at 3.5. Each
// step's function is copied, so the script need not outlive this call.
void ProgressHUD::showWhileRunning(const HudScript& script, bool animated) {
    show(animated);
    auto self = sharedAs<ProgressHUD>();
    Seconds at{0};
    for (const HudScript::Step& step : script.steps()) {
        at += step.delay;
        RunLoop::main().postDelayed(at, self, [self, apply = step.apply] { apply(*self); }, "hud: script step");
    }
    at += script.trailingDelay();
    RunLoop::main().postDelayed(at, self, [self, animated] { self->hide(animated); }, "hud: script end");
}

void ProgressHUD::describe(nlohmann::json& out) const {
    ui::View::describe(out);
    out["mode"] = modeName(m_mode);
    out["labelText"] = m_labelText;
    if (!m_detailsText.empty()) out["detailsLabelText"] = m_detailsText;
    out["progress"] = m_progress;
    const ui::Rect box = boxFrame();
    out["box"] = {box.x, box.y, box.width, box.height};
    if (m_mode == ProgressHUDMode::CustomView && m_customView) {
        const ui::Rect custom = m_customView->frame();
        // Measured from the top edge of the box. Without labels or a minSize it equals the margin,
        // 20.
        out["customTop"] = custom.y - box.y;
        out["customHeight"] = custom.height;
    }
}

}  // namespace platform::hud
