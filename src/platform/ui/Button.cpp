/*
 * Keeps a button's look in one map per property, keyed by control state, and works out what shows
 * now. Setters store or erase a single state's entry, while reads go through one lookup that falls
 * back to the normal state. The current values pass the control's live state to that lookup, and
 * both sizing and the snapshot are built from them, so neither needs a refresh after a state
 * change.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/foundation/Json.h"

namespace platform::ui {

Button::Button(Rect frame, ButtonType type) : Control(frame), m_type(type), m_titleLabel(std::make_shared<Label>()) {
    m_titleLabel->setFont(Font::boldSystemFont(15));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight || type == ButtonType::InfoDark ||
        type == ButtonType::ContactAdd) {
        // These kinds have a fixed size: the given origin is kept, but the width and height are
        // replaced by 22.
        setFrame({frame.x, frame.y, 22, 22});
    }
    m_titleColors[ControlState::Normal] = type == ButtonType::Custom ? Color::whiteColor() : Color::rgb(0.2, 0.3, 0.5);
}

std::shared_ptr<Button> Button::withType(ButtonType type) { return std::make_shared<Button>(Rect{}, type); }

template <typename T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& table, ControlState state) {
    // An entry for the exact state wins. With only a Normal title "Play", a Highlighted lookup
    // gives "Play"; with neither entry the result is empty and the caller picks the default.
    if (auto it = table.find(state); it != table.end()) return it->second;
    if (auto it = table.find(ControlState::Normal); it != table.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        // An empty string is stored like any other title, so it hides the Normal one; only nullopt
        // erases the entry and brings the fallback back.
        m_titles[state] = std::move(*title);
    } else {
        m_titles.erase(state);
    }
}

std::optional<std::string> Button::titleForState(ControlState state) const { return lookup(m_titles, state); }

std::string Button::currentTitle() const { return titleForState(state()).value_or(std::string()); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color) {
        m_titleColors[state] = *color;
    } else {
        m_titleColors.erase(state);
    }
}

std::optional<Color> Button::titleColorForState(ControlState state) const { return lookup(m_titleColors, state); }

// White is reached only when the Normal colour seeded by the constructor has been erased and the
// current state has none.
Color Button::currentTitleColor() const { return titleColorForState(state()).value_or(Color::whiteColor()); }

void Button::setImage(Image image, ControlState state) {
    if (image.isNull()) {
        m_images.erase(state);
    } else {
        m_images[state] = std::move(image);
    }
}

Image Button::imageForState(ControlState state) const { return lookup(m_images, state).value_or(Image()); }

Image Button::currentImage() const { return imageForState(state()); }

void Button::setBackgroundImage(Image image, ControlState state) {
    if (image.isNull()) {
        m_backgroundImages.erase(state);
    } else {
        m_backgroundImages[state] = std::move(image);
    }
}

Image Button::backgroundImageForState(ControlState state) const { return lookup(m_backgroundImages, state).value_or(Image()); }

Image Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

Size Button::sizeThatFits(Size) const {
    const double textWidth = m_titleLabel->font().widthOfText(currentTitle());
    const Size imageSize = currentImage().size();
    // Image and title sit side by side, so widths add while the taller one sets the height: a
    // 15-point title (line height 18) with a 30-high image and insets of 5 above and below needs
    // 40.
    return {textWidth + imageSize.width + m_contentInsets.left + m_contentInsets.right,
            std::max(m_titleLabel->font().lineHeight(), imageSize.height) + m_contentInsets.top + m_contentInsets.bottom};
}

void Button::describe(nlohmann::json& out) const {
    Control::describe(out);
    out["title"] = currentTitle();
    out["titleColor"] = currentTitleColor().hex();
    // The platform draws this kind on a white rounded plate of its own, whatever lies behind it.
    if (m_type == ButtonType::RoundedRect) out["buttonType"] = "roundedRect";
    out["font"] = {{"name", m_titleLabel->font().name()}, {"size", m_titleLabel->font().pointSize()}};
    // The image keys are left out when there is no image, so a reader must accept their absence.
    if (auto image = currentImage(); !image.isNull()) out["image"] = image.name();
    if (auto background = currentBackgroundImage(); !background.isNull()) out["backgroundImage"] = background.name();
}

}  // namespace platform::ui
