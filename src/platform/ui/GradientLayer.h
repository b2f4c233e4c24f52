#pragma once

#include <vector>

#include "platform/ui/Layer.h"

namespace platform::ui {

// A linear gradient from top to bottom through `colors` at `locations` (0..1).
class GradientLayer : public Layer {
public:
    const char* kind() const override { return "GradientLayer"; }

    std::vector<Color> colors;
    std::vector<double> locations;
};

}  // namespace platform::ui
