#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace platform::ui {

class AlertView;
class TextField;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
    virtual void alertViewCancel(AlertView&) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
};

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

// A modal box. show() puts it on top of the key window and returns at once; a button press closes it
// and reaches the delegate on the next loop turn. Closing it from code never calls the delegate. While
// shown, the alert keeps its delegate alive, so a screen that drops everything still gets the answer.
class AlertView : public View {
public:
    static constexpr double kWidth = 284;

    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
              std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles = {});
    AlertView() : AlertView({}, {}, {}, std::nullopt) {}
    std::string kind() const override { return "AlertView"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::string& message() const { return m_message; }
    void setMessage(std::string message) { m_message = std::move(message); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }

    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    // The index of the first button with this title, or -1.
    int indexOfButtonTitled(const std::string& title) const;
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int index) { m_cancelIndex = index; }
    int firstOtherButtonIndex() const;
    // The button views, in index order.
    const std::vector<std::shared_ptr<Button>>& buttonViews() const { return m_buttons; }

    AlertViewStyle alertViewStyle() const { return m_style; }
    void setAlertViewStyle(AlertViewStyle style);
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    void show();
    bool isVisible() const { return m_visible; }
    // Closes the box without telling the delegate which button was clicked.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // A person pressed the button: closes the box, then calls the delegate on the next loop turn.
    bool pressButtonAtIndex(int index);

    void describe(nlohmann::json& out) const override;

private:
    void layoutBox();

    std::string m_title;
    std::string m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::shared_ptr<AlertViewDelegate> m_heldDelegate;
    std::vector<std::string> m_buttonTitles;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::vector<std::shared_ptr<TextField>> m_fields;
    int m_cancelIndex = -1;
    AlertViewStyle m_style = AlertViewStyle::Default;
    bool m_visible = false;
};

}  // namespace platform::ui
