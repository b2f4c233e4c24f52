/*
 * Declares a square spinner view that holds a style, an optional colour and a running flag, and
 * ties its visibility to that flag while m_hidesWhenStopped is set.
 */
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

// A spinner. When hidesWhenStopped (the default), stopping hides it and starting shows it.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    std::string kind() const override { return "ActivityIndicator"; }

    ActivityIndicatorViewStyle style() const { return m_style; }
    // Also resizes the frame to the style's square, so a size set before this call is lost.
    void setStyle(ActivityIndicatorViewStyle style);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    std::optional<Color> color() const { return m_color; }
    void setColor(std::optional<Color> color) { m_color = color; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    void describe(nlohmann::json& out) const override;

private:
    ActivityIndicatorViewStyle m_style;
    bool m_hidesWhenStopped = true;
    bool m_animating = false;
    // Empty until setColor gives one; passing nullopt empties it again.
    std::optional<Color> m_color;
};

}  // namespace platform::ui
