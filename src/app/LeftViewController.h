/*
 * Joins one view controller's table, popover, support sheet, banner and badge through a small set
 * of shared members. The row count and the placed flags steer how the table is filled, while
 * m_selectedCell outlives each reload so that the mark can be put back. Opening the support sheet
 * or the edit menu closes whatever popover or sheet is held. objApp, m_banner and m_syncCheck are
 * null until viewDidLoad, so methods that use them without a check may be called only after it.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/StatusBanner.h"
#include "state/AppProtocols.h"
#include "state/Storage.h"
#include "state/SupportContact.h"
#include "platform/media/MailComposeViewController.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

// Pointer and shared_ptr members manage with these declarations; code that calls into the types
// needs their full headers.
class AppDelegate;
class SyncChangeCheck;

namespace platform::badge {
class BadgeView;
}
namespace platform::ui {
class ActivityIndicatorView;
class BarButtonItem;
class Button;
class ImageView;
class Label;
class ProgressView;
}  // namespace platform::ui

// The iPad storage menu: the device and each linked cloud, one row each; a tap switches the root
// browser beside it to that storage. Its bar and pane open the accounts menu (unlink, link, push
// sync) in a popover and the support sheet, and it hosts the transfer banner and the sync badge.
class LeftViewController : public platform::ui::ViewController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate,
                           public platform::ui::PopoverControllerDelegate,
                           public platform::ui::ActionSheetDelegate,
                           public platform::media::MailComposeViewControllerDelegate,
                           public updateSyncLabel {
public:
    static constexpr const char* kClassName = "LeftViewController";
    // Used when no nib name is given. It is spelled differently from kClassName, so one cannot
    // stand in for the other.
    static constexpr const char* kInterfaceName = "leftViewContoller";
    static constexpr const char* kSupportAddress = support_contact::kSupportAddress;
    // The table's fixed height in the .cpp file is made for four of these rows, so change the two
    // together.
    static constexpr double kRowHeight = 60;

    // Makes the class known by name, so the container can build it.
    static void registerClass();

    explicit LeftViewController(std::string nibName = kInterfaceName);
    ~LeftViewController() override;
    std::string className() const override { return kClassName; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;

    // Table.
    int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&,
                                                                               platform::ui::IndexPath path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath) override { return kRowHeight; }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& tableView, platform::ui::IndexPath path) override;
    // Call it after an account is linked or unlinked: it counts the rows again, reloads and
    // schedules the mark.
    void reloadTableForAccount();
    void setSelectedCell();
    void updateNavBar();
    void resetLayOut();

    // The accounts popover and the support sheet.
    void editButtonPressed(platform::ui::BarButtonItem& sender);
    void addDropdown(platform::ui::UiObject& sender);
    void syncButtonPressed(platform::ui::UiObject& sender);
    // Needs objApp, and m_menuAnchor must already name the button to point at.
    void pointMenuPopover();
    // While the status banner shows, the accounts popover leaves its place free.
    void keepMenuPopoverClearOfBanner();
    void supportButtonPressed(platform::ui::BarButtonItem& sender);
    // Closes the popover but keeps the pointer; the openers and the popover's delegate method
    // clear it.
    void dismissPopOverViewHome();
    void dismissSupportpopooverViewHome();
    void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover) override;
    void actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int buttonIndex) override;
    void mailComposeControllerDidFinishWithResult(platform::media::MailComposeViewController& controller,
                                                  platform::media::MailComposeResult result,
                                                  const std::optional<platform::foundation::Error>& error) override;

    // The sync badge.
    void updateSyncLabelCounter(int count) override;
    // Sets the stored count and the app's own count to zero along with removing the badge.
    void hideBadge();
    void updateCount(platform::ui::UiObject& sender);
    const std::shared_ptr<SyncChangeCheck>& syncCheck() const { return m_syncCheck; }

    // For the opener's tests and the page: what is held now.
    const std::shared_ptr<platform::ui::PopoverController>& popOverController() const { return m_popOverController; }
    const std::shared_ptr<platform::ui::ActionSheet>& supportPopover() const { return m_supportPopover; }
    const std::shared_ptr<platform::ui::TableView>& tblLeftView() const { return m_tblLeftView; }
    const std::shared_ptr<platform::ui::Button>& syncButton() const { return m_syncButton; }
    const std::shared_ptr<platform::badge::BadgeView>& badgeView() const { return m_badgeView; }
    const std::shared_ptr<platform::ui::ImageView>& downloadView() const { return m_downloadView; }
    // Empty until the first tap, which for marking means row 0.
    const std::optional<std::string>& selectedCell() const { return m_selectedCell; }
    int numberOfRows() const { return m_numberOfRows; }

private:
    // Meant to be called from row 0 upwards within one reload, since it remembers which clouds it
    // has given out. Gives nullopt when no linked cloud is left for the row.
    std::optional<Storage> storageForRow(int row);
    void createBarButtons();
    // Prepares the popover without showing it; the caller then sets the anchor and presents it.
    void openAccountsPopover(const std::string& mode, bool closesSupportSheet);
    void presentAccountsPopover(const std::string& mode);
    void openSupportSheet(const std::shared_ptr<platform::ui::BarButtonItem>& anchor);
    void showSupportMail();
    // Replaces the badge on the sync button; y is its top within the button, and a count of 0
    // keeps it hidden.
    void placeBadge(int count, double y);
    void rebuildTable();
    void scheduleSetSelectedCell();

    // Not owned; points at the shared AppDelegate.
    AppDelegate* objApp = nullptr;

    // This and the members below, down to m_downloadView, are outlets filled by name; the code
    // tests the ones it uses itself before touching them.
    std::shared_ptr<platform::ui::TableView> m_tblLeftView;
    std::shared_ptr<platform::ui::Button> m_btnAddDropBox;
    std::shared_ptr<platform::ui::Button> m_syncButton;
    std::shared_ptr<platform::ui::Button> m_cancelButton;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndi;
    std::shared_ptr<platform::ui::Label> m_doneLabel;
    std::shared_ptr<platform::ui::ProgressView> m_progressBar;
    std::shared_ptr<platform::ui::Label> m_messageLabelOperation;
    std::shared_ptr<platform::ui::Label> m_fileSizeLabel;
    std::shared_ptr<platform::ui::ImageView> m_downloadView;
    std::shared_ptr<platform::badge::BadgeView> m_badgeView;

    // Both bar items are replaced whenever the layout is reset, so do not hold on to an old one.
    std::shared_ptr<platform::ui::BarButtonItem> m_editItem;
    std::shared_ptr<platform::ui::BarButtonItem> m_supportItem;
    std::shared_ptr<platform::ui::PopoverController> m_popOverController;
    // Which button at the menu's foot the popover held points at; a bar item's popover follows its item.
    enum class MenuAnchor { BarItem, AddButton, SyncButton };
    // Tells resetLayOut whether a rotation has to point the popover again, and pointMenuPopover
    // which button to use.
    MenuAnchor m_menuAnchor = MenuAnchor::BarItem;
    std::shared_ptr<platform::ui::ActionSheet> m_supportPopover;

    // From 1, the device alone, to 4 with every cloud linked.
    int m_numberOfRows = 1;
    // The tapped row's number as text, written by the tap handler.
    std::optional<std::string> m_selectedCell;
    // Set once the late recount of this appearance is scheduled; viewWillAppear clears it.
    bool m_isIOSSixLogin = false;
    // These two say which clouds already have a row in the current reload. Google Drive needs no
    // such flag because it comes last.
    bool m_isDropBoxLoaded = false;
    bool m_isSkyDriveLoaded = false;

    std::unique_ptr<StatusBanner> m_banner;
    std::shared_ptr<SyncChangeCheck> m_syncCheck;
};
