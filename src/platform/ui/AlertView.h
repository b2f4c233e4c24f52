#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ChoiceView.h"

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
// and reaches the delegate on the next loop turn. Closing it from code never calls the delegate.
class AlertView : public ChoiceView<AlertViewDelegate> {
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

    int addButtonWithTitle(std::string title);
    int firstOtherButtonIndex() const { return firstButtonIndexOutside({cancelButtonIndex()}); }

    AlertViewStyle alertViewStyle() const { return m_style; }
    void setAlertViewStyle(AlertViewStyle style);
    std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    void show();
    // Closes the box without telling the delegate which button was clicked.
    void dismissWithClickedButtonIndex(int index, bool animated);

    void describe(nlohmann::json& out) const override;

protected:
    void reportPress(AlertViewDelegate& delegate, int index) override;

private:
    void layoutBox();

    std::string m_title;
    std::string m_message;
    // The height the message is shown in when it is too long for the screen and scrolls; none when
    // it is shown whole.
    std::optional<double> m_messageHeight;
    std::vector<std::shared_ptr<TextField>> m_fields;
    AlertViewStyle m_style = AlertViewStyle::Default;
};

}  // namespace platform::ui
