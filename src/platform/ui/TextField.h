/*
 * Declares an editable single-value text control and the delegate that can veto or follow its
 * editing. The field keeps its text and appearance settings as plain values, while focus comes
 * from the responder methods inherited through Control. Code that sets the text directly bypasses
 * the delegate, whereas typeText goes through focus, delegate and events in that order.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace platform::ui {

class TextField;

// The defaults agree to everything and ignore notifications, so a delegate overrides just the
// decisions it cares about.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual void textFieldDidEndEditing(TextField&) {}
    // Receives the complete text the field would hold afterwards, not just the inserted part. At
    // the time of the call the field still has its old text.
    virtual bool textFieldShouldChangeText(TextField&, const std::string& /*newText*/) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class KeyboardType { Default, NumbersAndPunctuation, Url, NumberPad, EmailAddress };
enum class ReturnKeyType { Default, Go, Done, Search, Next };

class TextField : public Control {
public:
    explicit TextField(Rect frame = {});
    std::string kind() const override { return "TextField"; }

    const std::string& text() const { return m_text; }
    // Replaces the text without asking the delegate or sending editing-changed, so a handler may
    // call it without triggering itself again.
    void setText(std::string text) { m_text = std::move(text); }
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder) { m_placeholder = std::move(placeholder); }
    const Font& font() const { return m_font; }
    void setFont(Font font) { m_font = std::move(font); }
    const Color& textColor() const { return m_textColor; }
    void setTextColor(Color color) { m_textColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    TextBorderStyle borderStyle() const { return m_border; }
    void setBorderStyle(TextBorderStyle style) { m_border = style; }
    bool isSecureTextEntry() const { return m_secure; }
    // Affects what describe writes; text() still returns the real characters.
    void setSecureTextEntry(bool secure) { m_secure = secure; }
    KeyboardType keyboardType() const { return m_keyboard; }
    void setKeyboardType(KeyboardType type) { m_keyboard = type; }
    ReturnKeyType returnKeyType() const { return m_returnKey; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKey = type; }
    bool clearsOnBeginEditing() const { return m_clearsOnBegin; }
    // When set, the text is emptied each time the field gains focus, including when typeText takes
    // the focus.
    void setClearsOnBeginEditing(bool clears) { m_clearsOnBegin = clears; }

    // Null when no delegate was set or it has been destroyed, so check the result. The returned
    // pointer keeps the delegate alive for as long as the caller holds it.
    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { m_delegate = std::move(delegate); }

    // View::becomeFirstResponder checks this before anything else, so a disabled field cannot gain
    // focus.
    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool isEditing() const { return isFirstResponder(); }

    // What a person typing does: focus, replace the text (when the delegate agrees), editing-changed.
    bool typeText(const std::string& text);
    // The return key: asks textFieldShouldReturn; a yes ends editing.
    void pressReturn();

    void describe(nlohmann::json& out) const override;

protected:
    void didBecomeFirstResponder() override;
    // Called while the field is still the first responder, so isEditing() remains true inside the
    // end-of-editing callbacks.
    void willResignFirstResponder() override;

private:
    std::string m_text;
    std::string m_placeholder;
    Font m_font = Font::systemFont(17);
    Color m_textColor = Color::black();
    TextAlignment m_alignment = TextAlignment::Left;
    TextBorderStyle m_border = TextBorderStyle::None;
    bool m_secure = false;
    KeyboardType m_keyboard = KeyboardType::Default;
    ReturnKeyType m_returnKey = ReturnKeyType::Default;
    bool m_clearsOnBegin = false;
    // Weak, so the field does not keep its delegate alive; whoever sets it must own it elsewhere.
    std::weak_ptr<TextFieldDelegate> m_delegate;
};

}  // namespace platform::ui
