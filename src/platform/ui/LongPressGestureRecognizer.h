#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

// Began once the finger has stayed down for minimumPressDuration, Changed on every movement after
// that, then Ended (or Cancelled).
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string kind() const override { return "LongPress"; }

    double minimumPressDuration() const { return m_minimumPressDuration; }
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }
    double allowableMovement() const { return m_allowableMovement; }
    void setAllowableMovement(double points) { m_allowableMovement = points; }

private:
    double m_minimumPressDuration = 2.0;
    double m_allowableMovement = 10;
};

}  // namespace platform::ui
