#pragma once

#include <functional>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

namespace control_event {
constexpr unsigned kTouchDown = 1u << 0;
constexpr unsigned kTouchDownRepeat = 1u << 1;
constexpr unsigned kTouchDragInside = 1u << 2;
constexpr unsigned kTouchDragOutside = 1u << 3;
constexpr unsigned kTouchDragEnter = 1u << 4;
constexpr unsigned kTouchDragExit = 1u << 5;
constexpr unsigned kTouchUpInside = 1u << 6;
constexpr unsigned kTouchUpOutside = 1u << 7;
constexpr unsigned kTouchCancel = 1u << 8;
constexpr unsigned kValueChanged = 1u << 12;
constexpr unsigned kEditingDidBegin = 1u << 16;
constexpr unsigned kEditingChanged = 1u << 17;
constexpr unsigned kEditingDidEnd = 1u << 18;
constexpr unsigned kEditingDidEndOnExit = 1u << 19;
}  // namespace control_event

enum class ControlState : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

// A view that sends actions for touch events. Targets are not kept alive by the control, so an
// action should capture what it talks to weakly; `target` only identifies it for removal.
class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    using View::View;
    std::string kind() const override { return "Control"; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    ControlState state() const;

    void addTarget(unsigned events, Action action, const void* target = nullptr);
    void removeTarget(const void* target, unsigned events);
    bool hasActionsFor(unsigned events) const;
    void sendActionsForControlEvents(unsigned events);

    // A whole finger press as the touch driver performs it: touch down, then touch up inside (or
    // outside, when the finger slid off). Refused silently when the control is disabled.
    void simulateTap(bool liftInside = true);

    void describe(nlohmann::json& out) const override;

private:
    struct Target {
        unsigned events;
        Action action;
        const void* target;
    };
    std::vector<Target> m_targets;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
};

}  // namespace platform::ui
