/*
 * Builds a sheet of buttons, places it in a window and reports to its delegate how it was closed.
 * Title and buttons are collected first; presenting opens the sheet, lays it out to learn its
 * height, and then positions it by the kind of anchor. That kind is kept, because it also decides
 * whether the sheet counts as a popover that a touch outside can close. A press yields two
 * delegate calls, a dismissal by code only the second.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Toolbar.h"

namespace platform::ui {

namespace {
constexpr double kSheetWidth = 272;
constexpr double kSheetButtonHeight = 46;
constexpr double kTitleHeight = 40;
}  // namespace

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : ChoiceView(Rect{0, 0, kSheetWidth, 0}, std::move(delegate), "action sheet button") {
    setBackgroundColor(Color::rgb(0.1, 0.1, 0.1));
    setTitle(std::move(title));
    // Not virtual here: a styled sheet's override does not exist yet while the base is being built.
    if (destructiveButtonTitle) m_destructiveIndex = ActionSheet::addButtonWithTitle(std::move(*destructiveButtonTitle));
    // Buttons are added in the order destructive, others, cancel. The destructive and cancel
    // indices are taken from the calls that add them, so this order fixes the numbers a delegate
    // sees.
    for (auto& other : otherButtonTitles) ActionSheet::addButtonWithTitle(std::move(other));
    if (cancelButtonTitle) setCancelButtonIndex(ActionSheet::addButtonWithTitle(std::move(*cancelButtonTitle)));
}

// The label exists only while the title is not empty, and layoutSheet relies on that when it
// reserves space. A new label is not attached here but at the next layout.
void ActionSheet::setTitle(std::string title) {
    m_title = std::move(title);
    if (m_title.empty()) {
        if (m_titleLabel) m_titleLabel->removeFromSuperview();
        m_titleLabel.reset();
        return;
    }
    if (!m_titleLabel) {
        m_titleLabel = std::make_shared<Label>();
        m_titleLabel->setTextAlignment(TextAlignment::Center);
        m_titleLabel->setTextColor(Color::whiteColor());
        m_titleLabel->setFont(Font::systemFont(13));
        m_titleLabel->setNumberOfLines(0);
    }
    m_titleLabel->setText(m_title);
}

int ActionSheet::addButtonWithTitle(std::string title) {
    // The view is made before the title is moved away in the next statement, and gets the current
    // button count as its index.
    auto button = makeButtonView(numberOfButtons(), title);
    const int index = appendButton(button, std::move(title));
    // While the constructor runs no shared_ptr owns the sheet, so weak_from_this is empty and the
    // button stays unattached until layoutSheet inserts it.
    if (!weak_from_this().expired()) addSubview(button);
    return index;
}

// The index is not used here. The size leaves margins within the sheet: 272 - 20 by 46 - 6 gives
// 252 by 40.
std::shared_ptr<Button> ActionSheet::makeButtonView(int, const std::string& title) {
    auto button = std::make_shared<Button>(Rect{0, 0, kSheetWidth - 20, kSheetButtonHeight - 6}, ButtonType::RoundedRect);
    button->setTitle(title);
    return button;
}

void ActionSheet::layoutSheet() {
    // The title first, then the buttons in index order: a styled sheet finds them by position.
    if (m_titleLabel && m_titleLabel->superview().get() != this) insertSubviewAt(m_titleLabel, 0);
    const auto& buttons = buttonViews();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The title takes position 0 when there is one, so button 2 then goes to position 3. Views
        // that are already attached are left alone, which lets this run again for each
        // presentation.
        if (buttons[i]->superview().get() != this) insertSubviewAt(buttons[i], i + (m_titleLabel ? 1 : 0));
    }
    double y = 10;
    if (m_titleLabel) {
        m_titleLabel->setFrame({10, y, kSheetWidth - 20, kTitleHeight - 10});
        y += kTitleHeight;
    }
    for (const auto& button : buttons) {
        button->setFrame({10, y, kSheetWidth - 20, kSheetButtonHeight - 6});
        y += kSheetButtonHeight;
    }
    const Rect f = frame();
    // The height follows from the content: with a title and three buttons, 10 + 40 + 3 * 46 + 4 =
    // 192. The position is kept; presentIn sets it afterwards.
    View::setFrame({f.x, f.y, kSheetWidth, y + 4});
}

void ActionSheet::presentIn(const std::shared_ptr<View>& host, std::string anchorKind, Rect anchor) {
    auto window = host ? host->window() : nullptr;
    // A missing host, or one that is in no window, falls back to the application's presentation
    // window.
    if (!window) window = Application::shared().presentationWindow();
    m_anchorKind = std::move(anchorKind);
    m_anchorRect = anchor;
    open();
    layoutSheet();
    const Rect bounds = window->bounds();
    const double height = frame().height;
    // Anchored sheets hang below their anchor (above it near the bottom); others rise from the bottom.
    double x = (bounds.width - kSheetWidth) / 2;
    double y = bounds.height - height;
    if (m_anchorKind == "rect" || m_anchorKind == "barButtonItem") {
        // Centred on the anchor but kept inside the window: in one 320 wide, an anchor centred at
        // 300 wants x = 164 and gets 48. A sheet 192 high under an anchor from 400 to 430 would
        // pass the bottom of a window 480 high, so it goes above, at 208.
        x = std::clamp(anchor.midX() - kSheetWidth / 2, 0.0, std::max(0.0, bounds.width - kSheetWidth));
        y = anchor.maxY() + height <= bounds.height ? anchor.maxY() : std::max(0.0, anchor.y - height);
    }
    View::setFrame({x, y, kSheetWidth, height});
    window->addSubview(std::static_pointer_cast<View>(shared_from_this()));
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
    presentIn(view, "view", view ? view->frameInWindow() : Rect{});
}

void ActionSheet::showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool) {
    presentIn(nullptr, "barButtonItem", item ? item->frameInWindow() : Rect{});
}

void ActionSheet::showFromTabBar(const std::shared_ptr<TabBar>& tabBar) {
    presentIn(tabBar, "tabBar", tabBar ? tabBar->frameInWindow() : Rect{});
}

void ActionSheet::showFromToolbar(const std::shared_ptr<Toolbar>& toolbar) {
    presentIn(toolbar, "toolbar", toolbar ? toolbar->frameInWindow() : Rect{});
}

void ActionSheet::showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool) {
    presentIn(view, "rect", view ? view->convertRectToWindow(rect) : rect);
}

// A dismissal by code sends no click, only the dismissal, and only after the sheet is closed. A
// second call finds it no longer visible and does nothing.
void ActionSheet::dismissWithClickedButtonIndex(int index, bool) {
    if (!isVisible()) return;
    if (auto delegate = close()) delegate->actionSheetDidDismissWithButtonIndex(*this, index);
}

bool ActionSheet::isInPopover() const {
    // Both conditions count: on other devices an anchored sheet keeps its position but is not a
    // popover, so touches outside do not close it.
    return Device::current().isPad() && (m_anchorKind == "barButtonItem" || m_anchorKind == "rect");
}

bool ActionSheet::touchOutside() {
    if (!isVisible() || !isInPopover()) return false;
    // A touch outside is reported as a press of the cancel button, so the delegate needs no
    // separate case for it.
    closeReportingPress(cancelButtonIndex());
    return true;
}

void ActionSheet::reportPress(ActionSheetDelegate& delegate, int index) {
    // The click comes before the dismissal, both with the same index.
    delegate.actionSheetClickedButtonAtIndex(*this, index);
    delegate.actionSheetDidDismissWithButtonIndex(*this, index);
}

void ActionSheet::describe(nlohmann::json& out) const {
    ChoiceView::describe(out);
    out["title"] = m_title;
    out["destructiveButtonIndex"] = m_destructiveIndex;
    out["anchor"] = m_anchorKind;
    out["inPopover"] = isInPopover();
}

}  // namespace platform::ui
