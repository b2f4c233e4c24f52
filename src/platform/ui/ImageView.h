/*
 * A view with a plain and a highlighted image, one of which is current. The setters only store
 * their value, so a new image leaves the frame as it was; only construction from an image takes
 * the frame from it.
 */
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    // Sized to the image when its size is known.
    explicit ImageView(Image image);
    std::string kind() const override { return "ImageView"; }

    const Image& image() const { return m_image; }
    void setImage(Image image) { m_image = std::move(image); }
    const Image& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(Image image) { m_highlightedImage = std::move(image); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    // The image drawn now.
    const Image& currentImage() const;

    Size sizeThatFits(Size size) const override;
    void describe(nlohmann::json& out) const override;

private:
    Image m_image;
    // Current only while m_highlighted is set and this image is not null; otherwise m_image is
    // used.
    Image m_highlightedImage;
    bool m_highlighted = false;
};

}  // namespace platform::ui
