/*
 * Builds the sheet's button as a Custom button and adds its gradient to the button's JSON
 * description, looking the gradient up in the layer tree each time.
 */
#include "widgets/UICustomActionSheetButton.h"

#include "platform/foundation/Json.h"

using namespace platform::ui;

UICustomActionSheetButton::UICustomActionSheetButton(Rect frame) : Button(frame, ButtonType::Custom) {}

std::shared_ptr<GradientLayer> UICustomActionSheetButton::gradientLayer() const {
    const auto& sublayers = layer().sublayers();
    // Null also when the first sublayer is of another type, since the cast then fails.
    return sublayers.empty() ? nullptr : std::dynamic_pointer_cast<GradientLayer>(sublayers.front());
}

void UICustomActionSheetButton::describe(nlohmann::json& out) const {
    Button::describe(out);
    auto gradient = gradientLayer();
    // Without a gradient the "gradient" key is left out altogether.
    if (!gradient) return;
    auto colors = nlohmann::json::array();
    for (const auto& color : gradient->colors) colors.push_back(color.hex());
    out["gradient"] = {
        {"frame", {gradient->frame.x, gradient->frame.y, gradient->frame.width, gradient->frame.height}},
        {"colors", colors},
        {"locations", gradient->locations},
        {"opacity", gradient->opacity},
        {"cornerRadius", gradient->cornerRadius},
        {"backgroundColor", gradient->backgroundColor ? gradient->backgroundColor->hex() : std::string()},
    };
}
