/*
 * Keeps the ordered list of shared sublayers, removing a layer's old entry before adding it again
 * so that it appears once.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

namespace platform::ui {

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    removeSublayer(layer.get());
    m_sublayers.push_back(std::move(layer));
}

void Layer::insertSublayerAt(std::shared_ptr<Layer> layer, std::size_t index) {
    removeSublayer(layer.get());
    // Clamped after the removal, which may shorten the list: of three layers, moving the first to
    // index 3 puts it at 2.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
}

void Layer::removeSublayer(const Layer* layer) {
    std::erase_if(m_sublayers, [layer](const auto& l) { return l.get() == layer; });
}

}  // namespace platform::ui
