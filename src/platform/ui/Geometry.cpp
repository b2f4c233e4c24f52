#include "platform/ui/Geometry.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace platform::ui {

std::string formatNumber(double value) {
    char buffer[64];
    if (std::floor(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%g", value);
    }
    return buffer;
}

std::string stringFromPoint(Point p) { return "{" + formatNumber(p.x) + ", " + formatNumber(p.y) + "}"; }

std::string stringFromSize(Size s) { return "{" + formatNumber(s.width) + ", " + formatNumber(s.height) + "}"; }

std::string stringFromRect(const Rect& r) {
    return "{" + stringFromPoint(r.origin()) + ", " + stringFromSize(r.size()) + "}";
}

std::optional<Rect> rectFromString(std::string_view text) {
    static const std::regex kForm(
        R"(\s*\{\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*,\s*\{\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\}\s*\}\s*)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, kForm)) return std::nullopt;
    try {
        return Rect{std::stod(match[1].str()), std::stod(match[2].str()), std::stod(match[3].str()),
                    std::stod(match[4].str())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform::ui
