#include "platform/ui/AlertView.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

namespace {
constexpr double kButtonHeight = 44;
constexpr double kTextHeight = 100;
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(Rect{0, 0, kWidth, kTextHeight}), m_title(std::move(title)), m_message(std::move(message)),
      m_delegate(std::move(delegate)) {
    setBackgroundColor(Color::rgb(0.1, 0.2, 0.4, 0.9));
    layer().cornerRadius = 8;
    if (cancelButtonTitle) m_cancelIndex = addButtonWithTitle(std::move(*cancelButtonTitle));
    for (auto& other : otherButtonTitles) addButtonWithTitle(std::move(other));
}

int AlertView::addButtonWithTitle(std::string title) {
    const int index = numberOfButtons();
    auto button = std::make_shared<Button>();
    button->setTitle(title);
    // The box owns the button, so the button's action may refer to the box directly.
    button->addTarget(control_event::kTouchUpInside, [this, index](Control&) { pressButtonAtIndex(index); }, this);
    m_buttonTitles.push_back(std::move(title));
    m_buttons.push_back(button);
    layoutBox();
    return index;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    return index >= 0 && index < numberOfButtons() ? m_buttonTitles[index] : std::string();
}

int AlertView::indexOfButtonTitled(const std::string& title) const {
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (m_buttonTitles[i] == title) return i;
    }
    return -1;
}

int AlertView::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != m_cancelIndex) return i;
    }
    return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    m_style = style;
    for (const auto& field : m_fields) field->removeFromSuperview();
    m_fields.clear();
    const int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto field = std::make_shared<TextField>(Rect{12, 44.0 + 36 * i, 260, 32});
        field->setBackgroundColor(Color::whiteColor());
        field->setSecureTextEntry(style == AlertViewStyle::SecureTextInput || i == 1);
        m_fields.push_back(field);
        if (!weak_from_this().expired()) addSubview(field);
    }
    layoutBox();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
    return index >= 0 && index < static_cast<int>(m_fields.size()) ? m_fields[index] : nullptr;
}

// Two buttons share the bottom row; one or more than two stack, as the platform drew them.
void AlertView::layoutBox() {
    const int count = numberOfButtons();
    const double buttonsHeight = count == 2 ? kButtonHeight : kButtonHeight * count;
    const double height = kTextHeight + buttonsHeight + 10 + 36.0 * static_cast<double>(m_fields.size());
    const Rect old = frame();
    View::setFrame({old.x, old.y, kWidth, height});
    // Views join the box once it is owned (never from the constructor, where it is not yet shared).
    if (!weak_from_this().expired()) {
        for (const auto& button : m_buttons) {
            if (button->superview().get() != this) addSubview(button);
        }
    }
    if (!weak_from_this().expired()) {
        for (const auto& field : m_fields) {
            if (field->superview().get() != this) addSubview(field);
        }
    }
    const double top = height - buttonsHeight - 5;
    for (int i = 0; i < count; ++i) {
        if (count == 2) {
            m_buttons[i]->setFrame({11 + i * 136.0, top, 127, 43});
        } else {
            m_buttons[i]->setFrame({11, top + i * kButtonHeight, 262, 43});
        }
    }
    if (auto parent = superview()) setCenter(parent->bounds().center());
}

void AlertView::show() {
    auto window = Application::shared().presentationWindow();
    m_heldDelegate = m_delegate.lock();
    m_visible = true;
    layoutBox();
    window->addSubview(std::static_pointer_cast<View>(shared_from_this()));
    setCenter(window->bounds().center());
    if (m_heldDelegate) m_heldDelegate->willPresentAlertView(*this);
}

void AlertView::dismissWithClickedButtonIndex(int, bool) {
    if (!m_visible) return;
    m_visible = false;
    auto self = shared_from_this();
    removeFromSuperview();
    m_heldDelegate.reset();
}

bool AlertView::pressButtonAtIndex(int index) {
    if (!m_visible || index < 0 || index >= numberOfButtons()) return false;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    auto delegate = m_heldDelegate ? m_heldDelegate : m_delegate.lock();
    m_visible = false;
    removeFromSuperview();
    m_heldDelegate.reset();
    if (delegate) {
        foundation::RunLoop::main().post(
            [self, delegate, index] {
                delegate->alertViewClickedButtonAtIndex(*self, index);
                delegate->alertViewDidDismissWithButtonIndex(*self, index);
            },
            "alert button " + buttonTitleAtIndex(index));
    }
    return true;
}

void AlertView::describe(nlohmann::json& out) const {
    View::describe(out);
    out["title"] = m_title;
    out["message"] = m_message;
    out["buttons"] = m_buttonTitles;
    out["cancelButtonIndex"] = m_cancelIndex;
}

}  // namespace platform::ui
