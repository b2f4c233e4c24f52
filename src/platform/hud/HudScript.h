#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace platform::hud {

class ProgressHUD;
enum class ProgressHUDMode;

// A timed display for a HUD written as steps with waits between them. The HUD runs it on the main
// run loop as delayed calls, so a wait never blocks a thread and tests move through it with the
// virtual clock.
class HudScript {
public:
    struct Step {
        foundation::Seconds delay;
        std::function<void(ProgressHUD&)> apply;
    };

    HudScript& wait(double seconds);
    HudScript& setMode(ProgressHUDMode mode);
    HudScript& setLabelText(std::string text);
    HudScript& setProgress(double progress);
    HudScript& setCustomView(std::shared_ptr<ui::View> view);
    HudScript& then(std::function<void(ProgressHUD&)> step);

    const std::vector<Step>& steps() const { return m_steps; }
    // What is left to wait after the last change, before the HUD hides.
    foundation::Seconds trailingDelay() const { return m_pendingDelay; }

private:
    std::vector<Step> m_steps;
    foundation::Seconds m_pendingDelay{0};
};

}  // namespace platform::hud
