#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Error.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// What a person does to one element of the tree, named by its id: sent by the page, and by UiDriver in
// tests, so both go through the same door.
struct Action {
    enum class Kind { Tap, LongPress, SwipeToDelete, TypeText, PressReturn, Cancel, ChooseButton, Rotate, TouchOutside, TapAccessory, Scroll };

    Kind kind = Kind::Tap;
    std::uint64_t target = 0;
    double duration = 0;   // long press, seconds
    double held = 0;       // long press: seconds the finger had already been down when the action came
    int movements = 0;     // long press: finger movements after the press began
    std::string text;      // typed text
    int index = -1;        // chosen button
    int orientation = 1;   // rotate: device orientation, 1-4
    Point offset;          // scroll: the content offset the finger left the scroll view at

    // {"type": "tap", "target": 12, ...}; an Error names what is wrong.
    static foundation::Result<Action> fromJson(const nlohmann::json& json);
    static const char* kindName(Kind kind);
};

// Performs the action now. A long press schedules its state reports on the main run loop as from the
// moment the finger went down, `held` seconds ago: Began once the recogniser's minimum duration has
// passed since then, then Changed per movement and Ended at `duration`. Refused, with
// an Error saying why, when the element is gone, hidden, disabled, or covered by a box that is showing.
foundation::Status applyAction(Window& window, const Action& action);

}  // namespace platform::ui
