/*
 * Records display changes as steps, each with its delay after the step before. The setters all go
 * through then(), which takes the waiting time gathered so far and resets it; a wait after the
 * last step stays behind as trailingDelay().
 */
#include "platform/hud/HudScript.h"

#include "platform/hud/ProgressHUD.h"

namespace platform::hud {

HudScript& HudScript::wait(double seconds) {
    // Waits add up: wait(1).wait(0.5).setMode(m) stores one step with a delay of 1.5, and a change
    // chained right after it gets 0.
    m_pendingDelay += foundation::Seconds(seconds);
    return *this;
}

HudScript& HudScript::then(std::function<void(ProgressHUD&)> step) {
    m_steps.push_back({m_pendingDelay, std::move(step)});
    m_pendingDelay = foundation::Seconds(0);
    return *this;
}

HudScript& HudScript::setMode(ProgressHUDMode mode) {
    return then([mode](ProgressHUD& hud) { hud.setMode(mode); });
}

HudScript& HudScript::setLabelText(std::string text) {
    return then([text = std::move(text)](ProgressHUD& hud) { hud.setLabelText(text); });
}

HudScript& HudScript::setProgress(double progress) {
    return then([progress](ProgressHUD& hud) { hud.setProgress(progress); });
}

HudScript& HudScript::setCustomView(std::shared_ptr<ui::View> view) {
    return then([view = std::move(view)](ProgressHUD& hud) { hud.setCustomView(view); });
}

}  // namespace platform::hud
