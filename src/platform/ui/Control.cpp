/*
 * Derives a control's state from its flags and dispatches events to registered actions. Events are
 * bit masks, so one registration can serve several, and actions run synchronously in the order
 * added.
 */
#include "platform/ui/Control.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

ControlState Control::state() const {
    // Disabled outranks highlighted, which outranks selected.
    if (!m_enabled) return ControlState::Disabled;
    if (m_highlighted) return ControlState::Highlighted;
    if (m_selected) return ControlState::Selected;
    return ControlState::Normal;
}

void Control::addTarget(unsigned events, Action action, const void* target) {
    m_targets.push_back({events, std::move(action), target});
}

void Control::removeTarget(const void* target, unsigned events) {
    // A null target matches every target; one shared event bit removes the whole entry.
    std::erase_if(m_targets, [&](const Target& t) { return (target == nullptr || t.target == target) && (t.events & events); });
}

bool Control::hasActionsFor(unsigned events) const {
    for (const auto& t : m_targets) {
        if (t.events & events) return true;
    }
    return false;
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may remove targets or the control itself: work on a copy and keep the control alive.
    auto self = shared_from_this();
    // An action removed by an earlier one still runs in this round.
    const auto targets = m_targets;
    for (const auto& t : targets) {
        if ((t.events & events) && t.action) t.action(*this);
    }
}

void Control::simulateTap(bool liftInside) {
    if (!m_enabled) return;
    m_highlighted = true;
    sendActionsForControlEvents(control_event::kTouchDown);
    // Cleared before the lift is sent, so its actions see the control no longer highlighted.
    m_highlighted = false;
    sendActionsForControlEvents(liftInside ? control_event::kTouchUpInside : control_event::kTouchUpOutside);
}

void Control::describe(nlohmann::json& out) const {
    View::describe(out);
    out["enabled"] = m_enabled;
    if (m_selected) out["selected"] = true;
}

}  // namespace platform::ui
