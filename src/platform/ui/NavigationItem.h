/*
 * Holds one screen's bar content as plain values. The setters only store and tell nobody, so a
 * screen that changes its item while on top needs NavigationController::refreshBar() to have it
 * shown again.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace platform::ui {

// What a screen shows in the navigation bar while it is on top: title, left/right items, and the back
// item the next screen's back button takes its title from.
class NavigationItem {
public:
    explicit NavigationItem(std::string title = {}) : m_title(std::move(title)) {}

    // Returns a reference into the item, so it is valid only while the item lives and shows later
    // setTitle() calls; copy it to keep the old text.
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    // Null until a screen sets one, as are the three bar button items.
    const std::shared_ptr<View>& titleView() const { return m_titleView; }
    void setTitleView(std::shared_ptr<View> view) { m_titleView = std::move(view); }
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return m_back; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) { m_back = std::move(item); }
    bool hidesBackButton() const { return m_hidesBack; }
    // Just a flag kept for whoever draws the bar; it doesn't touch the back item, which stays set.
    void setHidesBackButton(bool hides) { m_hidesBack = hides; }
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt) { m_prompt = std::move(prompt); }

private:
    std::string m_title;
    std::string m_prompt;
    std::shared_ptr<View> m_titleView;
    std::shared_ptr<BarButtonItem> m_left;
    std::shared_ptr<BarButtonItem> m_right;
    std::shared_ptr<BarButtonItem> m_back;
    bool m_hidesBack = false;
};

}  // namespace platform::ui
