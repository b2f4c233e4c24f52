/*
 * Chooses which of two images is current, measures the view by its plain image and adds the
 * current image's name to the JSON description.
 */
#include "platform/ui/ImageView.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

ImageView::ImageView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

// The size is read by the delegated constructor before the body moves the image away.
ImageView::ImageView(Image image) : ImageView(Rect::make({}, image.size())) { m_image = std::move(image); }

const Image& ImageView::currentImage() const {
    return m_highlighted && !m_highlightedImage.isNull() ? m_highlightedImage : m_image;
}

Size ImageView::sizeThatFits(Size size) const {
    const Size imageSize = m_image.size();
    return imageSize.width > 0 ? imageSize : size;
}

void ImageView::describe(nlohmann::json& out) const {
    View::describe(out);
    out["image"] = currentImage().name();
    if (m_highlighted) out["highlighted"] = true;
}

}  // namespace platform::ui
