#include "platform/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

namespace {
constexpr double kAlertButtonHeight = 44;
constexpr double kTextHeight = 100;
}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : ChoiceView(Rect{0, 0, kWidth, kTextHeight}, std::move(delegate), "alert button"), m_title(std::move(title)),
      m_message(std::move(message)) {
    setBackgroundColor(Color::rgb(0.1, 0.2, 0.4));
    layer().cornerRadius = 8;
    if (cancelButtonTitle) setCancelButtonIndex(addButtonWithTitle(std::move(*cancelButtonTitle)));
    for (auto& other : otherButtonTitles) addButtonWithTitle(std::move(other));
}

int AlertView::addButtonWithTitle(std::string title) {
    auto button = std::make_shared<Button>();
    button->setTitle(title);
    const int index = appendButton(std::move(button), std::move(title));
    layoutBox();
    return index;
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

// From the top: the title and the message as the page draws them (10 points of padding, the title in
// bold 17, the message in 15 with 6 points above and below it, each line break starting a line), then
// the box's own views, moved down together when they were placed over the text, then the buttons. Two
// buttons share the bottom row; one or more than two stack, as the platform drew them. A message too
// long for the screen scrolls within the box, which stays clear of the status bar above and the
// screen's foot below.
void AlertView::layoutBox() {
    constexpr double kPadding = 10;
    constexpr double kMessageMargin = 6;
    constexpr double kSpacing = 6;
    constexpr double kScreenMargin = 10;
    constexpr int kFewestScrolledLines = 2;
    const double textWidth = kWidth - 2 * kPadding;
    const Font titleFont = Font::boldSystemFont(17);
    const Font messageFont = Font::systemFont(15);
    const int count = numberOfButtons();
    const double buttonsHeight = count == 2 ? kAlertButtonHeight : kAlertButtonHeight * count;
    double textBottom = kPadding + titleFont.lineCountOfText(m_title, textWidth) * titleFont.lineHeight();
    m_messageHeight.reset();
    if (const int lines = messageFont.lineCountOfText(m_message, textWidth); lines > 0) {
        double messageHeight = lines * messageFont.lineHeight();
        // The box is centred on the screen: its room is the screen's height less the status bar's
        // at both ends.
        const Rect shown = Application::shared().presentationFrame();
        double fields = 0;
        for (const auto& field : m_fields) fields += field->frame().height + kSpacing;
        const double room = shown.y + shown.height - 2 * (shown.y + kScreenMargin);
        const double rest = textBottom + 2 * kMessageMargin + kSpacing + fields + buttonsHeight + 5;
        const double fewest = kFewestScrolledLines * messageFont.lineHeight();
        if (rest + messageHeight > room) {
            messageHeight = std::max(fewest, std::floor(room - rest));
            m_messageHeight = messageHeight;
        }
        textBottom += 2 * kMessageMargin + messageHeight;
    }
    textBottom = std::ceil(textBottom);

    // Views join the box once it is owned (never from the constructor, where it is not yet shared).
    if (!weak_from_this().expired()) {
        for (const auto& button : buttonViews()) {
            if (button->superview().get() != this) addSubview(button);
        }
        for (const auto& field : m_fields) {
            if (field->superview().get() != this) addSubview(field);
        }
    }

    const auto& buttons = buttonViews();
    std::vector<std::shared_ptr<View>> content;
    for (const auto& view : subviews()) {
        if (std::find(buttons.begin(), buttons.end(), view) == buttons.end()) content.push_back(view);
    }
    double contentTop = textBottom + kSpacing;
    for (const auto& view : content) contentTop = std::min(contentTop, view->frame().y);
    const double shift = textBottom + kSpacing - contentTop;
    double contentBottom = textBottom;
    for (const auto& view : content) {
        if (shift > 0) view->setFrame(view->frame().offsetBy(0, shift));
        contentBottom = std::max(contentBottom, view->frame().maxY());
    }

    const double top = std::max(kTextHeight + 5, contentBottom + kSpacing);
    const double height = top + buttonsHeight + 5;
    const Rect old = frame();
    View::setFrame({old.x, old.y, kWidth, height});
    for (int i = 0; i < count; ++i) {
        if (count == 2) {
            buttons[i]->setFrame({11 + i * 136.0, top, 127, 43});
        } else {
            buttons[i]->setFrame({11, top + i * kAlertButtonHeight, 262, 43});
        }
    }
    if (auto parent = superview()) setCenter(parent->bounds().center());
}

void AlertView::show() {
    auto window = Application::shared().presentationWindow();
    open();
    layoutBox();
    window->addSubview(std::static_pointer_cast<View>(shared_from_this()));
    setCenter(window->bounds().center());
    // A prompt opens ready for typing: its first field takes the focus.
    if (!m_fields.empty()) m_fields.front()->becomeFirstResponder();
    if (auto shown = delegate()) shown->willPresentAlertView(*this);
}

void AlertView::dismissWithClickedButtonIndex(int, bool) {
    if (isVisible()) close();
}

void AlertView::reportPress(AlertViewDelegate& delegate, int index) {
    delegate.alertViewClickedButtonAtIndex(*this, index);
    delegate.alertViewDidDismissWithButtonIndex(*this, index);
}

void AlertView::describe(nlohmann::json& out) const {
    ChoiceView::describe(out);
    out["title"] = m_title;
    out["message"] = m_message;
    if (m_messageHeight) out["messageHeight"] = *m_messageHeight;
}

}  // namespace platform::ui
