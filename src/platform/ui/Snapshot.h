#pragma once

#include <memory>

#include "platform/foundation/Json.h"
#include "platform/ui/UiObject.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// The screen tree as the page draws it: every visible element with its id, role, frame (local and in
// window coordinates), its own fields, and its children in order. Alerts, sheets, popovers and modal
// screens are part of it because they live in the window while shown.
class Snapshot {
public:
    static nlohmann::json ofWindow(const Window& window);
    static nlohmann::json ofView(const View& view);
    // The element with this id in the window's tree (views and bar items), or none.
    static std::shared_ptr<UiObject> find(const Window& window, std::uint64_t id);
};

}  // namespace platform::ui
