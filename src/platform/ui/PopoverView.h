#pragma once

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class PopoverController;

// The panel a popover shows in the window. It keeps its controller alive while shown, which is what
// lets a screen forget a visible popover.
class PopoverView : public View {
public:
    explicit PopoverView(std::shared_ptr<PopoverController> controller);
    std::string kind() const override { return "Popover"; }

    std::shared_ptr<PopoverController> controller() const { return m_controller; }
    void release() { m_controller.reset(); }

    void describe(nlohmann::json& out) const override;

private:
    std::shared_ptr<PopoverController> m_controller;
};

}  // namespace platform::ui
