#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/GradientLayer.h"

// A button of the custom action sheet. The sheet paints it with a gradient layer, a title label and
// perhaps an image; the page draws from the screen tree, so this view also describes its gradient.
class UICustomActionSheetButton : public platform::ui::Button {
public:
    explicit UICustomActionSheetButton(platform::ui::Rect frame);
    std::string kind() const override { return "Button"; }

    // The gradient the sheet inserted as the layer's first sublayer, or none before the first drawing.
    std::shared_ptr<platform::ui::GradientLayer> gradientLayer() const;

    void describe(nlohmann::json& out) const override;
};
