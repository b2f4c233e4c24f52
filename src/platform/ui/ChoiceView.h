#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace platform::ui {

// Adds a choice view's button titles and cancel index to its snapshot.
void describeChoiceButtons(nlohmann::json& out, const std::vector<std::string>& buttonTitles, int cancelIndex);

// What alerts and action sheets share: titled buttons indexed in the order added, a cancel index, and
// the way a press ends them. A press closes the view at once and reaches the delegate on the next loop
// turn. While shown, the view keeps its delegate alive, so a screen that drops everything still gets
// the answer.
template <typename Delegate>
class ChoiceView : public View {
public:
    std::shared_ptr<Delegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<Delegate> delegate) { m_delegate = std::move(delegate); }

    int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const {
        return index >= 0 && index < numberOfButtons() ? m_buttonTitles[index] : std::string();
    }
    // The index of the first button with this title, or -1.
    int indexOfButtonTitled(const std::string& title) const {
        for (int i = 0; i < numberOfButtons(); ++i) {
            if (m_buttonTitles[i] == title) return i;
        }
        return -1;
    }
    int cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(int index) { m_cancelIndex = index; }
    // The button views, in index order.
    const std::vector<std::shared_ptr<Button>>& buttonViews() const { return m_buttons; }
    bool isVisible() const { return m_visible; }

    // A person pressed the button: closes the view, then tells the delegate on the next loop turn.
    bool pressButtonAtIndex(int index) {
        if (!m_visible || index < 0 || index >= numberOfButtons()) return false;
        closeReportingPress(index);
        return true;
    }

    // Takes the view away without a word to its delegate, letting go of it: for an application that
    // ends while the view shows.
    void withdraw() {
        if (m_visible) close();
    }

    void describe(nlohmann::json& out) const override {
        View::describe(out);
        describeChoiceButtons(out, m_buttonTitles, m_cancelIndex);
    }

protected:
    // `pressLabel` names the delivery of a press among the loop's pending tasks.
    ChoiceView(Rect frame, std::weak_ptr<Delegate> delegate, std::string pressLabel)
        : View(frame), m_delegate(std::move(delegate)), m_pressLabel(std::move(pressLabel)) {}

    // Gives the button the next index; pressing it presses that index.
    int appendButton(std::shared_ptr<Button> button, std::string title) {
        const int index = numberOfButtons();
        // The view owns its buttons, so their actions may refer to it directly.
        button->addTarget(control_event::kTouchUpInside, [this, index](Control&) { pressButtonAtIndex(index); }, this);
        m_buttonTitles.push_back(std::move(title));
        m_buttons.push_back(std::move(button));
        return index;
    }

    // The first index that is none of `reserved` (cancel, destructive), or -1.
    int firstButtonIndexOutside(std::initializer_list<int> reserved) const {
        for (int i = 0; i < numberOfButtons(); ++i) {
            if (std::find(reserved.begin(), reserved.end(), i) == reserved.end()) return i;
        }
        return -1;
    }

    // Closes the view and tells the delegate on the next loop turn that `index` was pressed; -1 when
    // the view was left by a way that is no button of its own.
    void closeReportingPress(int index) {
        auto self = std::static_pointer_cast<ChoiceView>(shared_from_this());
        auto delegate = m_heldDelegate ? m_heldDelegate : m_delegate.lock();
        close();
        if (delegate) {
            foundation::RunLoop::main().post([self, delegate, index] { self->reportPress(*delegate, index); },
                                             m_pressLabel + " " + buttonTitleAtIndex(index));
        }
    }

    // Marks the view shown and holds its delegate until it closes.
    void open() {
        m_heldDelegate = m_delegate.lock();
        m_visible = true;
    }

    // Takes the view off the screen and hands back the delegate it held while shown.
    std::shared_ptr<Delegate> close() {
        m_visible = false;
        auto keepAlive = shared_from_this();
        removeFromSuperview();
        return std::exchange(m_heldDelegate, nullptr);
    }

    // Tells the delegate about a press: the click, then the dismissal.
    virtual void reportPress(Delegate& delegate, int index) = 0;

private:
    std::weak_ptr<Delegate> m_delegate;
    std::shared_ptr<Delegate> m_heldDelegate;
    std::string m_pressLabel;
    std::vector<std::string> m_buttonTitles;
    std::vector<std::shared_ptr<Button>> m_buttons;
    int m_cancelIndex = -1;
    bool m_visible = false;
};

}  // namespace platform::ui
