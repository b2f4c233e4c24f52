#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ChoiceView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

class ActionSheet;
class BarButtonItem;
class TabBar;
class Toolbar;

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int /*buttonIndex*/) {}
    virtual void actionSheetCancel(ActionSheet&) {}
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) {}
};

enum class ActionSheetStyle { Automatic, Default, BlackTranslucent, BlackOpaque };

// A list of choices shown over a view or anchored at a bar item or rectangle. Buttons are indexed in
// the order added: destructive, others, cancel last. Its subviews are the title label (when titled)
// and one button view per index, in order, so a styled sheet can dress them. A press closes the sheet
// and reaches the delegate on the next loop turn; closing it from code does not report a click.
class ActionSheet : public ChoiceView<ActionSheetDelegate> {
public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                std::vector<std::string> otherButtonTitles = {});
    explicit ActionSheet(std::string title = {}) : ActionSheet(std::move(title), {}, std::nullopt, std::nullopt) {}
    std::string kind() const override { return "ActionSheet"; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    ActionSheetStyle actionSheetStyle() const { return m_style; }
    void setActionSheetStyle(ActionSheetStyle style) { m_style = style; }

    virtual int addButtonWithTitle(std::string title);
    int destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(int index) { m_destructiveIndex = index; }
    int firstOtherButtonIndex() const { return firstButtonIndexOutside({cancelButtonIndex(), m_destructiveIndex}); }
    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }

    virtual void showInView(const std::shared_ptr<View>& view);
    virtual void showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated);
    virtual void showFromTabBar(const std::shared_ptr<TabBar>& tabBar);
    virtual void showFromToolbar(const std::shared_ptr<Toolbar>& toolbar);
    virtual void showFromRect(const Rect& rect, const std::shared_ptr<View>& view, bool animated);
    // How it was last shown ("view", "barButtonItem", "tabBar", "toolbar", "rect") and where, in window
    // coordinates.
    const std::string& anchorKind() const { return m_anchorKind; }
    Rect anchorRect() const { return m_anchorRect; }

    void dismissWithClickedButtonIndex(int index, bool animated);

    // On the iPad a sheet anchored at a bar item or a rectangle shows in a popover, and a tap outside
    // the popover closes it as its cancel: the delegate hears the cancel index (-1 without a cancel
    // button) as for a press. False when the sheet is not showing in a popover.
    bool isInPopover() const;
    bool touchOutside();

    void describe(nlohmann::json& out) const override;

protected:
    // Lays out the title and buttons top to bottom; a styled sheet may place them itself.
    virtual void layoutSheet();
    // Makes the view for a new button; a styled sheet may dress it further.
    virtual std::shared_ptr<Button> makeButtonView(int index, const std::string& title);
    void reportPress(ActionSheetDelegate& delegate, int index) override;

private:
    void presentIn(const std::shared_ptr<View>& host, std::string anchorKind, Rect anchor);

    std::string m_title;
    ActionSheetStyle m_style = ActionSheetStyle::Automatic;
    std::shared_ptr<Label> m_titleLabel;
    int m_destructiveIndex = -1;
    std::string m_anchorKind;
    Rect m_anchorRect;
};

}  // namespace platform::ui
