#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/hud/HudScript.h"
#include "platform/ui/View.h"

namespace platform::hud {

class ProgressHUD;

enum class ProgressHUDMode { Indeterminate, Determinate, CustomView, Text };

class ProgressHUDDelegate {
public:
    virtual ~ProgressHUDDelegate() = default;
    virtual void hudWasHidden(ProgressHUD&) {}
};

// A box over a host view that says the program is busy: a spinner, a progress figure, a custom view
// (a check mark when done) or text only, with a label. It covers the host, so the screen below takes
// no touches while it shows. Property changes may come from any thread; off the main thread they are
// posted to the main run loop, where the view tree lives.
class ProgressHUD : public ui::View {
public:
    // Made over the host's bounds and added to it, hidden until shown.
    static std::shared_ptr<ProgressHUD> create(const std::shared_ptr<ui::View>& host);
    explicit ProgressHUD(ui::Rect frame);
    std::string kind() const override { return "ProgressHUD"; }

    void setDelegate(std::weak_ptr<ProgressHUDDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ProgressHUDDelegate> delegate() const { return m_delegate.lock(); }

    ProgressHUDMode mode() const { return m_mode; }
    void setMode(ProgressHUDMode mode);
    const std::string& labelText() const { return m_labelText; }
    void setLabelText(std::string text);
    const std::string& detailsLabelText() const { return m_detailsText; }
    void setDetailsLabelText(std::string text);
    // Clamped to 0..1.
    double progress() const { return m_progress; }
    void setProgress(double progress);
    const std::shared_ptr<ui::View>& customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<ui::View> view);
    ui::Size minSize() const { return m_minSize; }
    void setMinSize(ui::Size size);
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }
    // The box in the middle: large enough for its content and never smaller than minSize.
    ui::Rect boxFrame() const;

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    bool isShowing() const { return m_showing; }

    // Shows, runs `task` off the main thread (inline under the virtual clock), hides when it ends.
    void showWhileExecuting(std::function<void()> task, bool animated);
    // Shows, plays the script's steps at their times on the main run loop, hides after the last wait.
    void showWhileRunning(const HudScript& script, bool animated);

    void describe(nlohmann::json& out) const override;

private:
    void onMain(std::function<void(ProgressHUD&)> change);
    // The indicator or custom view and the labels below it, stacked.
    ui::Size contentSize() const;
    void layoutBox();

    std::weak_ptr<ProgressHUDDelegate> m_delegate;
    ProgressHUDMode m_mode = ProgressHUDMode::Indeterminate;
    std::string m_labelText;
    std::string m_detailsText;
    double m_progress = 0;
    std::shared_ptr<ui::View> m_customView;
    ui::Size m_minSize;
    bool m_removeOnHide = false;
    bool m_showing = false;
};

}  // namespace platform::hud
