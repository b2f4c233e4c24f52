/*
 * Plays a person's actions on a search field and reports them to the delegate. Typing goes through
 * beginEditing first, so the delegate can refuse it before any text changes. Cancel and search are
 * merely reported: text and focus stay as they are unless the delegate changes them.
 */
#include "platform/ui/SearchBar.h"

#include "platform/foundation/Json.h"

namespace platform::ui {

SearchBar::SearchBar(Rect frame) : View(frame.height > 0 ? frame : Rect{frame.x, frame.y, frame.width, kHeight}) {}

void SearchBar::setShowsCancelButton(bool shows, bool) { m_showsCancel = shows; }

// Returns true at once when already editing, so the begin calls are not repeated for each typed
// text. The delegate is fetched again after the focus change because the earlier calls may have
// replaced or destroyed it.
bool SearchBar::beginEditing() {
    if (isFirstResponder()) return true;
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->searchBarShouldBeginEditing(*this)) return false;
    becomeFirstResponder();
    if (auto d = delegate()) d->searchBarTextDidBeginEditing(*this);
    return true;
}

void SearchBar::typeText(const std::string& text) {
    if (!beginEditing()) return;
    m_text = text;
    if (auto d = delegate()) d->searchBarTextDidChange(*this, m_text);
}

void SearchBar::pressCancel() {
    auto self = shared_from_this();
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
}

void SearchBar::pressSearch() {
    auto self = shared_from_this();
    if (auto d = delegate()) d->searchBarSearchButtonClicked(*this);
}

void SearchBar::willResignFirstResponder() {
    if (auto d = delegate()) d->searchBarTextDidEndEditing(*this);
}

void SearchBar::describe(nlohmann::json& out) const {
    View::describe(out);
    out["text"] = m_text;
    out["placeholder"] = m_placeholder;
    if (m_showsCancel) out["showsCancelButton"] = true;
}

}  // namespace platform::ui
