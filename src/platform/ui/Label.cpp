/*
 * Works out what a label derives from its stored text and style: the current colour, the natural
 * size and the JSON description.
 */
#include "platform/ui/Label.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

Color Label::currentTextColor() const {
    return m_highlighted && m_highlightedTextColor ? *m_highlightedTextColor : m_textColor;
}

// Measures the text as one line and ignores the offered size, so numberOfLines has no effect on
// the result.
Size Label::sizeThatFits(Size) const { return {m_font.widthOfText(m_text), m_font.lineHeight()}; }

void Label::describe(nlohmann::json& out) const {
    View::describe(out);
    out["text"] = m_text;
    out["font"] = {{"name", m_font.name()}, {"size", m_font.pointSize()}};
    out["textColor"] = currentTextColor().hex();
    static const char* const kAlignments[] = {"left", "center", "right"};
    // The enum value is the index into kAlignments, so both must keep the same order.
    if (m_alignment != TextAlignment::Left) out["textAlignment"] = kAlignments[static_cast<int>(m_alignment)];
    // One line is the rule; 0 means as many as fit.
    if (m_lines != 1) out["numberOfLines"] = m_lines;
    if (m_adjusts) out["adjustsFontSizeToFitWidth"] = true;
}

}  // namespace platform::ui
