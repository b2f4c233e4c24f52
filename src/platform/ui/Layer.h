#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

// The drawing properties of a view (corners, border, shadow) and the extra layers screens insert,
// kept as data for the page to draw.
class Layer {
public:
    virtual ~Layer() = default;
    virtual const char* kind() const { return "Layer"; }

    Rect frame;
    double opacity = 1;
    std::optional<Color> backgroundColor;
    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    std::optional<Color> borderColor;
    std::optional<Color> shadowColor;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    double shadowOpacity = 0;

    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayerAt(std::shared_ptr<Layer> layer, std::size_t index);
    void removeAllSublayers() { m_sublayers.clear(); }
    void removeSublayer(const Layer* layer);

private:
    std::vector<std::shared_ptr<Layer>> m_sublayers;
};

}  // namespace platform::ui
