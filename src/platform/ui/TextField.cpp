/*
 * Implements the editing side of a text field: typing, the return key, focus changes and the JSON
 * snapshot. Typing takes focus first, then asks the delegate, then stores the text and sends the
 * change event. Focus callbacks arrive from View's responder methods, and each sends its control
 * event before telling the delegate.
 */
#include "platform/ui/TextField.h"

#include <algorithm>

#include "platform/foundation/Json.h"

namespace platform::ui {

TextField::TextField(Rect frame) : Control(frame) {}

bool TextField::typeText(const std::string& text) {
    if (!isEnabled()) return false;
    // becomeFirstResponder fails without a window, so a field outside any window may still be
    // typed into; inside a window, a refused focus stops the typing.
    if (!isFirstResponder() && !becomeFirstResponder() && window()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldChangeText(*this, text)) return false;
    m_text = text;
    sendActionsForControlEvents(control_event::kEditingChanged);
    return true;
}

void TextField::pressReturn() {
    // Keeps the field alive while the delegate and the action handlers run, since either may drop
    // the last other reference.
    auto self = shared_from_this();
    const bool shouldReturn = delegate() ? delegate()->textFieldShouldReturn(*this) : true;
    if (!shouldReturn) return;
    sendActionsForControlEvents(control_event::kEditingDidEndOnExit);
}

void TextField::didBecomeFirstResponder() {
    // Clearing comes before the notifications, so listeners already see the emptied text.
    if (m_clearsOnBegin) m_text.clear();
    sendActionsForControlEvents(control_event::kEditingDidBegin);
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
}

void TextField::willResignFirstResponder() {
    sendActionsForControlEvents(control_event::kEditingDidEnd);
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
}

void TextField::describe(nlohmann::json& out) const {
    Control::describe(out);
    if (m_secure) {
        // A secret never leaves the program: the page gets one star per character, and the flag that
        // tells it the stars are not the text.
        const auto characters =
            std::count_if(m_text.begin(), m_text.end(), [](char c) { return (c & 0xC0) != 0x80; });
        out["text"] = std::string(static_cast<std::size_t>(characters), '*');
        out["secure"] = true;
    } else {
        out["text"] = m_text;
    }
    out["placeholder"] = m_placeholder;
    out["font"] = {{"name", m_font.name()}, {"size", m_font.pointSize()}};
    out["textColor"] = m_textColor.hex();
    if (isFirstResponder()) out["editing"] = true;
}

}  // namespace platform::ui
