/*
 * Opens and closes the menu's accounts popover and support sheet, and draws the sync badge. The
 * three accounts openers go through openAccountsPopover, which builds the popover, and then set
 * m_menuAnchor and present it, from the bar item or through pointMenuPopover. The badge is drawn
 * by placeBadge alone; its count is kept in the user defaults under kbaddgeCount, so it can be
 * drawn again later. Methods that read objApp need viewDidLoad to have run.
 */
#include "app/LeftViewController.h"

#include "app/AddDropBox.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/badge/BadgeView.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/rating/ReviewPage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"

namespace ui = platform::ui;
using platform::foundation::LocalizedStrings;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

namespace {

constexpr int kPortrait = static_cast<int>(ui::InterfaceOrientation::Portrait);
constexpr int kLandscapeRight = static_cast<int>(ui::InterfaceOrientation::LandscapeRight);
constexpr int kLandscapeLeft = static_cast<int>(ui::InterfaceOrientation::LandscapeLeft);

}  // namespace

// Leaves a new popover in m_popOverController, sized but not yet shown; the caller must present
// it. Only the edit button asks for the support sheet to be closed as well.
void LeftViewController::openAccountsPopover(const std::string& mode, bool closesSupportSheet) {
    if (m_popOverController) {
        // Dismissing works through m_popOverController, so it has to come before the reset, which
        // would leave nothing to dismiss.
        dismissPopOverViewHome();
        m_popOverController.reset();
    }
    if (closesSupportSheet && m_supportPopover) {
        dismissSupportpopooverViewHome();
        m_supportPopover.reset();
    }
    auto menu = std::make_shared<AddDropBox>();
    menu->setStringToSetScreen(mode);
    auto stack = ui::NavigationController::create(menu);
    m_popOverController = std::make_shared<ui::PopoverController>(stack);
    m_popOverController->setDelegate(sharedAs<LeftViewController>());
    // With a strong pointer here the notification centre would keep the menu alive, and the
    // destructor that removes the observer would not run.
    std::weak_ptr<LeftViewController> weak = sharedAs<LeftViewController>();
    NotificationCenter::defaultCenter().addObserverOnce(this, notification_names::kdismissPopOverViewHome,
                                                        [weak](const platform::foundation::Notification&) {
                                                            if (auto self = weak.lock()) self->dismissPopOverViewHome();
                                                        });
    // The menu's own layout sets the size the popover shows at.
    menu->loadViewIfNeeded();
    m_popOverController->setPopoverContentSize(menu->contentSizeForViewInPopover());
    // Done before the caller presents the popover, so that it already opens clear of a banner that
    // is showing.
    keepMenuPopoverClearOfBanner();
}

// Its button puts it where it would lie over the banner: while a run's progress and Cancel show
// there, it moves aside, and with no banner shown it stays where its button puts it. It is moved
// aside, never back, so a banner fading out is not covered while it still shows.
void LeftViewController::keepMenuPopoverClearOfBanner() {
    if (!m_popOverController || !m_downloadView) return;
    // Both tests are needed: viewDidLoad sets the banner's alpha to 0, so not being hidden does
    // not by itself mean that it can be seen.
    if (!m_downloadView->isHidden() && m_downloadView->alpha() > 0) m_popOverController->setKeptClearOf(m_downloadView);
}

void LeftViewController::editButtonPressed(ui::BarButtonItem& sender) {
    openAccountsPopover(AddDropBox::kUnlinkAccountMode, true);
    // With this anchor resetLayOut leaves the popover alone on rotation.
    m_menuAnchor = MenuAnchor::BarItem;
    m_popOverController->presentPopoverFromBarButtonItem(sender.sharedAs<ui::BarButtonItem>(), ui::popover_arrow::kUp, true);
}

void LeftViewController::addDropdown(ui::UiObject&) {
    openAccountsPopover(AddDropBox::kAddAccountMode, false);
    // Set before pointMenuPopover, which reads it to choose between the two buttons' places.
    m_menuAnchor = MenuAnchor::AddButton;
    pointMenuPopover();
}

void LeftViewController::syncButtonPressed(ui::UiObject&) {
    openAccountsPopover(AddDropBox::kSyncMode, false);
    m_menuAnchor = MenuAnchor::SyncButton;
    pointMenuPopover();
}

// Above the Add or the Sync button at the foot of the menu, whose place depends on the orientation.
// With no known orientation the popover is kept but not shown; the next opener replaces it.
void LeftViewController::pointMenuPopover() {
    if (!m_popOverController) return;
    const int orientation = objApp->interFaceOrientation();
    // Any anchor but AddButton is taken as the Sync button; resetLayOut does not call this for a
    // bar item.
    const bool add = m_menuAnchor == MenuAnchor::AddButton;
    if (orientation == kPortrait) {
        // The Add rect is 320 wide and starts at -135, so its middle lies at x = -135 + 160 = 25.
        // The Sync rect has no size and is simply the point to aim at. The arrow points down,
        // which puts the popover above either one.
        m_popOverController->presentPopoverFromRect(add ? ui::Rect{-135, 920, 320, 10} : ui::Rect{232, 915, 0, 0}, view(),
                                                    ui::popover_arrow::kDown, true);
    } else if (orientation == kLandscapeRight || orientation == kLandscapeLeft) {
        // Both landscape directions share these places. The middle of the Add rect is now x = -128
        // + 160 = 32.
        m_popOverController->presentPopoverFromRect(add ? ui::Rect{-128, 666, 320, 1} : ui::Rect{235, 654, 0, 0}, view(),
                                                    ui::popover_arrow::kDown, true);
    }
}

void LeftViewController::dismissPopOverViewHome() {
    if (m_popOverController) m_popOverController->dismissPopoverAnimated(true);
}

void LeftViewController::popoverControllerDidDismissPopover(ui::PopoverController& popover) {
    popover.dismissPopoverAnimated(true);
    // May free the very popover passed in, so it stays the last step and the reference is not used
    // after it.
    m_popOverController.reset();
}

void LeftViewController::supportButtonPressed(ui::BarButtonItem& sender) {
    openSupportSheet(sender.sharedAs<ui::BarButtonItem>());
}

// Closes both the accounts popover and an earlier sheet first, so a second press on the button
// does not stack a new sheet on the old one.
void LeftViewController::openSupportSheet(const std::shared_ptr<ui::BarButtonItem>& anchor) {
    if (m_popOverController) {
        dismissPopOverViewHome();
        m_popOverController.reset();
    }
    if (m_supportPopover) {
        dismissSupportpopooverViewHome();
        m_supportPopover.reset();
    }
    // No cancel or destructive title is given, so the two buttons count from 0 in the order
    // listed; actionSheetClickedButtonAtIndex depends on that order.
    m_supportPopover = std::make_shared<ui::ActionSheet>(
        "", sharedAs<LeftViewController>(), std::nullopt, std::nullopt,
        std::vector<std::string>{LocalizedStrings::lookup(support_contact::kReportProblem),
                                 LocalizedStrings::lookup(support_contact::kShareSomeLove)});
    m_supportPopover->showFromBarButtonItem(anchor, true);
}

void LeftViewController::dismissSupportpopooverViewHome() {
    // The index -1 matches neither button, so closing the sheet this way starts no mail and opens
    // no page.
    if (m_supportPopover) m_supportPopover->dismissWithClickedButtonIndex(-1, true);
}

void LeftViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet&, int buttonIndex) {
    if (buttonIndex == 0) {
        showSupportMail();
    } else if (buttonIndex == 1) {
        support_contact::openReviewPage();
    }
}

void LeftViewController::showSupportMail() {
    support_contact::presentSupportMail(*this, sharedAs<LeftViewController>());
}

void LeftViewController::mailComposeControllerDidFinishWithResult(platform::media::MailComposeViewController&,
                                                                  platform::media::MailComposeResult,
                                                                  const std::optional<platform::foundation::Error>&) {
    // Closes the mail screen whatever the result was, an error included.
    dismissViewController(true);
}

void LeftViewController::placeBadge(int count, double y) {
    if (!m_syncButton) return;
    // The old badge leaves the button before a new one is made, otherwise the badges would pile up
    // there.
    if (m_badgeView) m_badgeView->removeFromSuperview();
    m_badgeView = std::make_shared<platform::badge::BadgeView>(ui::Rect{28, y, 10, 10});
    m_badgeView->setFont(ui::Font::named(platform::badge::BadgeView::kFontName, platform::badge::BadgeView::kFontSize));
    m_badgeView->setBackgroundColor(ui::Color::clear());
    m_badgeView->setCount(count);
    m_badgeView->setHidden(count == 0);
    // Comes after the font and the count, which decide how much room the badge needs.
    m_badgeView->sizeToFit();
    m_syncButton->addSubview(m_badgeView);
}

void LeftViewController::updateSyncLabelCounter(int count) {
    // Stored under the key that viewDidLoad and updateCount read, so they draw this same count
    // later.
    UserDefaults::standardUserDefaults().setInteger(count, user_default_keys::kbaddgeCount);
    placeBadge(count, -6);
}

// Clears the count in all three places it is held: the user defaults, the badge and the app's
// number of updated files. If only the badge went, the next updateCount would bring the old number
// back.
void LeftViewController::hideBadge() {
    UserDefaults::standardUserDefaults().setInteger(0, user_default_keys::kbaddgeCount);
    if (m_badgeView) {
        m_badgeView->removeFromSuperview();
        m_badgeView.reset();
    }
    objApp->setNumberOfSyncFolderUpdatedFiles(0);
}

void LeftViewController::updateCount(ui::UiObject&) {
    // Draws the stored count again with the badge 2 points higher than elsewhere, at -8 instead of
    // -6.
    placeBadge(static_cast<int>(UserDefaults::standardUserDefaults().integerForKey(user_default_keys::kbaddgeCount)), -8);
}
