/*
 * Styles the popover's panel and adds the anchor, permitted arrows and passthrough places to its
 * JSON description. These are read live from the controller, so they drop out once release() has
 * let go of it.
 */
#include "platform/ui/PopoverView.h"

#include "platform/foundation/Json.h"
#include "platform/ui/PopoverController.h"

namespace platform::ui {

PopoverView::PopoverView(std::shared_ptr<PopoverController> controller) : m_controller(std::move(controller)) {
    setBackgroundColor(Color::rgb(0.1, 0.1, 0.15, 1));
    layer().cornerRadius = 8;
}

void PopoverView::describe(nlohmann::json& out) const {
    View::describe(out);
    if (m_controller) {
        const Rect anchor = m_controller->anchorRect();
        out["anchor"] = {anchor.x, anchor.y, anchor.width, anchor.height};
        out["arrows"] = m_controller->permittedArrowDirections();
        auto passing = nlohmann::json::array();
        for (const Rect& place : m_controller->passthroughPlaces()) passing.push_back({place.x, place.y, place.width, place.height});
        // The key is left out when no passthrough view is visible, so a reader must accept its
        // absence.
        if (!passing.empty()) out["passthrough"] = std::move(passing);
    }
}

}  // namespace platform::ui
