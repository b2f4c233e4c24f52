#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

const char* gestureStateName(GestureState state) {
    switch (state) {
        case GestureState::Possible: return "Possible";
        case GestureState::Began: return "Began";
        case GestureState::Changed: return "Changed";
        case GestureState::Ended: return "Ended";
        case GestureState::Cancelled: return "Cancelled";
        case GestureState::Failed: return "Failed";
    }
    return "Possible";
}

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) m_actions.push_back(std::move(action));
}

void GestureRecognizer::report(GestureState state, Point location) {
    if (!m_enabled) return;
    m_state = state;
    m_location = location;
    // An action may add or remove actions, or drop the recogniser: run a copy and keep ourselves alive.
    auto self = weak_from_this().lock();
    const auto actions = m_actions;
    for (const auto& action : actions) action(*this);
}

}  // namespace platform::ui
