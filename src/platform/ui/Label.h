/*
 * Declares a label as a view that stores its text and style as plain values. The setters only
 * assign, and results are worked out from the fields when asked, so calls may come in any order
 * and the last value wins.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Label::describe uses these values as array indexes, so a new or moved value needs the same
// change in its table of names.
enum class TextAlignment { Left, Center, Right };
enum class LineBreakMode { WordWrap, CharacterWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

class Label : public View {
public:
    // Turns user interaction off; call setUserInteractionEnabled(true) for a label that must take
    // touches.
    explicit Label(Rect frame = {});
    std::string kind() const override { return "Label"; }

    const std::string& text() const { return m_text; }
    void setText(std::string text) { m_text = std::move(text); }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    const Color& textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    const std::optional<Color>& highlightedTextColor() const { return m_highlightedTextColor; }
    // An empty colour makes a highlighted label fall back to its normal text colour.
    void setHighlightedTextColor(std::optional<Color> color) { m_highlightedTextColor = color; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    // The colour the text is drawn in now.
    Color currentTextColor() const;
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    int numberOfLines() const { return m_lines; }
    // 1 is the default and is left out of the description; 0 means as many lines as fit.
    void setNumberOfLines(int lines) { m_lines = lines; }
    LineBreakMode lineBreakMode() const { return m_lineBreak; }
    void setLineBreakMode(LineBreakMode mode) { m_lineBreak = mode; }
    const std::optional<Color>& shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<Color> color) { m_shadowColor = color; }
    Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(Size offset) { m_shadowOffset = offset; }
    bool adjustsFontSizeToFitWidth() const { return m_adjusts; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjusts = adjusts; }

    // The argument is unused: the result is the text's width on one line by the font's line
    // height.
    Size sizeThatFits(Size size) const override;
    void describe(nlohmann::json& out) const override;

private:
    std::string m_text;
    Font m_font = Font::systemFont(17);
    Color m_textColor = Color::black();
    std::optional<Color> m_highlightedTextColor;
    bool m_highlighted = false;
    TextAlignment m_alignment = TextAlignment::Left;
    int m_lines = 1;
    LineBreakMode m_lineBreak = LineBreakMode::TruncateTail;
    std::optional<Color> m_shadowColor;
    // Has no bearing on whether a shadow colour is set; m_shadowColor starts empty.
    Size m_shadowOffset{0, -1};
    bool m_adjusts = false;
};

}  // namespace platform::ui
