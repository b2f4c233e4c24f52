/*
 * Writes the choice view's snapshot fields outside the template, so its header needs only the JSON
 * forward declaration.
 */
#include "platform/ui/ChoiceView.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

void describeChoiceButtons(nlohmann::json& out, const std::vector<std::string>& buttonTitles, int cancelIndex) {
    out["buttons"] = buttonTitles;
    out["cancelButtonIndex"] = cancelIndex;
}

}  // namespace platform::ui
