/*
 * Declares a progress view whose value goes through one clamping setter, so readers of progress()
 * need no range check.
 */
#pragma once

#include <optional>

#include "platform/ui/View.h"

namespace platform::ui {

enum class ProgressViewStyle { Default, Bar };

// A progress bar whose value is always within 0..1, whatever it is given.
class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    std::string kind() const override { return "ProgressView"; }

    ProgressViewStyle style() const { return m_style; }
    double progress() const { return m_progress; }
    // The new value applies at once; the animation flag isn't used.
    void setProgress(double progress, bool animated = false);
    // Empty means no tint was chosen, which differs from any colour, transparent included.
    std::optional<Color> progressTintColor() const { return m_tint; }
    void setProgressTintColor(std::optional<Color> color) { m_tint = color; }

    void describe(nlohmann::json& out) const override;

private:
    // Fixed at construction, as there is no setter.
    ProgressViewStyle m_style;
    double m_progress = 0;
    std::optional<Color> m_tint;
};

}  // namespace platform::ui
