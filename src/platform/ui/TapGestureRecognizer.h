/*
 * Holds the settings of a tap gesture: how many taps and how many fingers it takes. Both start at
 * 1, and the setters store the number as given, without a range check.
 */
#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace platform::ui {

// Reports Ended once per recognised tap (a discrete gesture).
class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    std::string kind() const override { return "Tap"; }

    int numberOfTapsRequired() const { return m_taps; }
    void setNumberOfTapsRequired(int taps) { m_taps = taps; }
    int numberOfTouchesRequired() const { return m_touches; }
    void setNumberOfTouchesRequired(int touches) { m_touches = touches; }

private:
    int m_taps = 1;
    int m_touches = 1;
};

}  // namespace platform::ui
