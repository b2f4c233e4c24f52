#pragma once

#include <memory>

#include "platform/ui/Geometry.h"

namespace platform::ui {

class View;

// One finger on the screen: the view it landed on and where, in that view's coordinates.
struct Touch {
    std::weak_ptr<View> viewRef;
    Point location;
    int tapCount = 1;

    std::shared_ptr<View> view() const { return viewRef.lock(); }
};

}  // namespace platform::ui
