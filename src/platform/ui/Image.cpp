#include "platform/ui/Image.h"

#include "platform/ui/Bundle.h"

namespace platform::ui {

Image Image::named(std::string name) {
    Image image;
    image.m_name = std::move(name);
    return image;
}

Image Image::withData(std::string name, std::shared_ptr<const Bytes> encoded, Size pixelSize) {
    Image image;
    image.m_name = std::move(name);
    image.m_data = std::move(encoded);
    image.m_size = pixelSize;
    return image;
}

std::filesystem::path Image::resourcePath() const {
    if (m_data || m_name.empty()) return {};
    return Bundle::imagesFolder() / m_name;
}

}  // namespace platform::ui
