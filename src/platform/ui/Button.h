/*
 * Declares a control whose title, title colour, image and background can differ by state. Each is
 * held in a sparse map, read for a given state or for the current one, with the same fallback in
 * both cases. Enabling, selecting or highlighting the button can therefore change its fitted size
 * and its snapshot without any setter here being called.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace platform::ui {

// The last four kinds get a fixed 22 by 22 frame at construction; Custom starts with a white
// title, the others with a dark blue one.
enum class ButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

// Per-state titles, colours and images fall back to the normal state's, as the platform's did.
class Button : public Control {
public:
    explicit Button(Rect frame = {}, ButtonType type = ButtonType::Custom);
    // Starts from an empty frame, so kinds without a fixed size need a frame set afterwards.
    static std::shared_ptr<Button> withType(ButtonType type);
    std::string kind() const override { return "Button"; }

    ButtonType buttonType() const { return m_type; }

    // Passing nullopt removes this state's title, so the state shows the Normal one again.
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    std::optional<std::string> titleForState(ControlState state) const;
    // The title shown in the current state ("" when none).
    std::string currentTitle() const;
    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::Normal);
    std::optional<Color> titleColorForState(ControlState state) const;
    Color currentTitleColor() const;
    // A null image removes the entry for the state.
    void setImage(Image image, ControlState state = ControlState::Normal);
    Image imageForState(ControlState state) const;
    Image currentImage() const;
    void setBackgroundImage(Image image, ControlState state = ControlState::Normal);
    Image backgroundImageForState(ControlState state) const;
    Image currentBackgroundImage() const;

    // Font, alignment and shadow of the title; its text follows the per-state titles.
    Label& titleLabel() { return *m_titleLabel; }
    const Label& titleLabel() const { return *m_titleLabel; }
    bool showsTouchWhenHighlighted() const { return m_showsTouch; }
    void setShowsTouchWhenHighlighted(bool shows) { m_showsTouch = shows; }
    bool adjustsImageWhenHighlighted() const { return m_adjustsImage; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { m_adjustsImage = adjusts; }
    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(EdgeInsets insets) { m_contentInsets = insets; }

    // The proposed size is ignored; the answer depends on the current title, image, font and
    // insets.
    Size sizeThatFits(Size size) const override;
    void describe(nlohmann::json& out) const override;

private:
    // Defined in Button.cpp, so it can only be instantiated there.
    template <typename T>
    static std::optional<T> lookup(const std::map<ControlState, T>& table, ControlState state);

    ButtonType m_type;
    std::map<ControlState, std::string> m_titles;
    std::map<ControlState, Color> m_titleColors;
    std::map<ControlState, Image> m_images;
    std::map<ControlState, Image> m_backgroundImages;
    // Created by the constructor and not reassigned by any member, which lets titleLabel()
    // dereference it unchecked.
    std::shared_ptr<Label> m_titleLabel;
    bool m_showsTouch = false;
    bool m_adjustsImage = true;
    EdgeInsets m_contentInsets;
};

}  // namespace platform::ui
