/*
 * Formats a colour as snapshot text.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform::ui {

std::string Color::hex() const {
    auto byte = [](double component) {
        // Clamping keeps each component to two digits; 0.5 gives 127.5, rounded to 128, "80".
        return static_cast<unsigned>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
    };
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", byte(red), byte(green), byte(blue), byte(alpha));
    return buffer;
}

}  // namespace platform::ui
