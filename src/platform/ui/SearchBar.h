/*
 * Declares a search field and the delegate it reports to. The methods named for a person's actions
 * call the delegate, while the setters just store, so code can change the text without hearing its
 * own change back. Delegate methods have default bodies, and the default answer allows editing.
 * The bar refers to its delegate weakly, so a screen may own the bar and be its delegate without a
 * reference cycle.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/View.h"

namespace platform::ui {

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void searchBarTextDidChange(SearchBar&, const std::string& /*searchText*/) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
public:
    // Used by the constructor whenever the given height is zero or negative: {0, 20, 320, 0}
    // becomes {0, 20, 320, 44}. The default empty frame therefore also gets this height.
    static constexpr double kHeight = 44;

    explicit SearchBar(Rect frame = {});
    std::string kind() const override { return "SearchBar"; }

    const std::string& text() const { return m_text; }
    // From code: no delegate call.
    void setText(std::string text) { m_text = std::move(text); }
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder) { m_placeholder = std::move(placeholder); }
    bool showsCancelButton() const { return m_showsCancel; }
    // The animated flag has no effect; the new value holds at once.
    void setShowsCancelButton(bool shows, bool animated = false);
    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle style) { m_style = style; }
    const std::optional<Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<Color> color) { m_tint = color; }

    std::shared_ptr<SearchBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SearchBarDelegate> delegate) { m_delegate = std::move(delegate); }

    bool canBecomeFirstResponder() const override { return true; }

    // What a person does: tap into the field, type (the whole new text), press cancel or search.
    bool beginEditing();
    // Replaces the whole text instead of appending: typing "ab" and then "abc" takes two calls,
    // the second with "abc". When the delegate refuses editing, the old text stays and no change
    // is reported.
    void typeText(const std::string& text);
    void pressCancel();
    void pressSearch();

    void describe(nlohmann::json& out) const override;

protected:
    // Reports the end of editing to the delegate from the focus change itself, so the press
    // methods need not do it.
    void willResignFirstResponder() override;

private:
    std::string m_text;
    std::string m_placeholder;
    bool m_showsCancel = false;
    BarStyle m_style = BarStyle::Default;
    std::optional<Color> m_tint;
    // Lock it through delegate() for each call; it does not keep the delegate alive.
    std::weak_ptr<SearchBarDelegate> m_delegate;
};

}  // namespace platform::ui
