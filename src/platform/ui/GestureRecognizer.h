#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

const char* gestureStateName(GestureState state);

// A gesture attached to one view. Its actions run on every state report; like the platform, it does
// not keep the objects its actions talk to alive, so actions should capture weak references.
class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;
    virtual std::string kind() const = 0;

    void addAction(Action action) { m_actions.push_back(std::move(action)); }
    void removeAllActions() { m_actions.clear(); }

    GestureState state() const { return m_state; }
    std::shared_ptr<View> view() const { return m_view.lock(); }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouchesInView = cancels; }
    // Where the touch is, in the attached view's coordinates.
    Point locationInView() const { return m_location; }

    // Sets the state and calls every action; what the touch driver does as the gesture progresses.
    void report(GestureState state, Point location = {});

private:
    friend class View;
    std::weak_ptr<View> m_view;
    std::vector<Action> m_actions;
    GestureState m_state = GestureState::Possible;
    Point m_location;
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
};

}  // namespace platform::ui
