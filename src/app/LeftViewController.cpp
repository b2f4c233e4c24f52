/*
 * Fills the storage menu's table, keeps its selection marked and lays the pane out for each
 * orientation. reloadTableForAccount counts the linked clouds and reloads the table; the table
 * then asks for cells, and storageForRow decides which storage each one shows. A tap records the
 * row, hands the storage to the AppDelegate and posts kloadFilesAndFolders. A reload makes new
 * cells, so it is followed by a delayed setSelectedCell that marks the chosen row again.
 * viewDidLoad must run first, as it sets objApp and builds the banner and the sync check that
 * later handlers use.
 */
#include "app/LeftViewController.h"

#include "app/SyncChangeCheck.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "state/PadPopoverPlace.h"
#include "state/UserDefaultKeys.h"
#include "platform/badge/BadgeView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"

namespace ui = platform::ui;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::Seconds;
using platform::foundation::UserDefaults;

namespace {

// Four rows of kRowHeight 60 come to 240, so the fullest menu fits without scrolling.
constexpr double kTableHeight = 244;
constexpr double kSelectDelay = 0.118;
constexpr double kExtraRecountDelay = 1.0;
// Measured against the pane heights in updateNavBar, both places leave 240 points below the
// banner's top: 1004 - 764 in portrait and 748 - 508 in landscape.
constexpr double kBannerPortraitY = 764;
constexpr double kBannerLandscapeY = 508;
// The device and three clouds: the most rows the menu can have. storageForRow takes this count to
// mean that every cloud is linked.
constexpr int kCheckedRows = 4;

// One row's look and the storage behind it. A cell is built by indexing kStorageRows with the
// storage's number, so the entries must stay in the order of the Storage values. A tap goes the
// other way, from icon to storage, so no two entries may share an icon.
struct StorageRow {
    const char* icon;
    ui::Rect iconFrame;
    const char* label;
    ui::Rect labelFrame;
    Storage storage;
};

// Device, Dropbox, SkyDrive, Google Drive: the fixed order of the rows. Each label reaches to the
// row's chevron, so that no storage's name is cut short in whatever font the page draws it.
constexpr StorageRow kStorageRows[] = {
    {"ipad_icon.png", {9, 10, 37, 37}, "iPad", {60, 6, 190, 45}, Storage::Device},
    {"dropbox_icon.png", {9, 10, 37, 37}, "Dropbox", {60, 6, 190, 45}, Storage::Dropbox},
    {"skyDrive.png", {11, 10, 32, 32}, "SkyDrive", {60, 6, 190, 45}, Storage::SkyDrive},
    {"gDrive.png", {13, 10, 30, 30}, "GoogleDrive", {60, 6, 190, 45}, Storage::GoogleDrive},
};

void setHeight(ui::View& view, double height) {
    ui::Rect frame = view.frame();
    frame.height = height;
    view.setFrame(frame);
}

void setY(ui::View& view, double y) {
    ui::Rect frame = view.frame();
    frame.y = y;
    view.setFrame(frame);
}

// The label the row marks: the one whose tag is the cell's.
std::shared_ptr<ui::Label> rowLabel(const ui::TableViewCell& cell) {
    // The tag alone is not enough, as other subviews may carry the same number; the cast limits
    // the search to labels. A cell built without a storage has no label and gives null, which
    // callers check.
    for (const auto& view : cell.contentView()->subviews()) {
        auto label = std::dynamic_pointer_cast<ui::Label>(view);
        if (label && label->tag() == cell.tag()) return label;
    }
    return nullptr;
}

// Takes the first image view in the cell, which is enough because tableViewCellForRowAtIndexPath
// adds just one.
std::shared_ptr<ui::ImageView> rowIcon(const ui::TableViewCell& cell) {
    for (const auto& view : cell.contentView()->subviews()) {
        if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(view)) return icon;
    }
    return nullptr;
}

}  // namespace

void LeftViewController::registerClass() {
    ControllerClasses::registerClass(kClassName, [](const std::string& nibName) {
        // A container that gives no nib name gets the menu's own interface.
        return std::make_shared<LeftViewController>(nibName.empty() ? kInterfaceName : nibName);
    });
}

LeftViewController::LeftViewController(std::string nibName) : ui::ViewController(std::move(nibName)) {
    declareOutlet("tblLeftView", m_tblLeftView);
    declareOutlet("btnAddDropBox", m_btnAddDropBox);
    declareOutlet("syncButton", m_syncButton);
    declareOutlet("cancelButton", m_cancelButton);
    declareOutlet("activityIndi", m_activityIndi);
    declareOutlet("doneLabel", m_doneLabel);
    declareOutlet("progressBar", m_progressBar);
    declareOutlet("messageLabelOperation", m_messageLabelOperation);
    declareOutlet("fileSizeLabel", m_fileSizeLabel);
    declareOutlet("downloadView", m_downloadView);
    declareAction("addDropdown:", [this](ui::UiObject& sender) { addDropdown(sender); });
    declareAction("syncButtonPressed:", [this](ui::UiObject& sender) { syncButtonPressed(sender); });
    declareAction("updateCount:", [this](ui::UiObject& sender) { updateCount(sender); });
    declareAction("cancelButtonPressed:", [this](ui::UiObject&) {
        // The banner is built in viewDidLoad, so there is none to cancel before that.
        if (m_banner) m_banner->cancelPressed();
    });
}

// Clears what was registered with this object as the observer, such as the dismiss handler that
// openAccountsPopover adds.
LeftViewController::~LeftViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

// Order matters here: objApp is set before the badge and layout handlers need it, and the banner
// is built before the syncing observers, which use m_banner without checking it.
void LeftViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto stack = navigationController()) {
        ui::Rect bar = stack->navigationBar()->frame();
        stack->navigationBar()->setFrame({bar.x, 0, bar.width, 44});
    }
    createBarButtons();

    auto self = sharedAs<LeftViewController>();
    auto& center = NotificationCenter::defaultCenter();
    center.addWeakObserver<LeftViewController>(self, notification_names::kUnLinkAccount,
                                               [](LeftViewController& menu, const Notification&) { menu.reloadTableForAccount(); });
    center.addWeakObserver<LeftViewController>(self, notification_names::kRotateDevice,
                                               [](LeftViewController& menu, const Notification&) { menu.resetLayOut(); });

    objApp = &AppDelegate::shared();
    objApp->setSyncFileCount(self);
    // No value means that no row has been tapped yet; the device row is then the one marked.
    m_selectedCell.reset();

    // Shows the count kept from before until the sync check reports a new one.
    placeBadge(static_cast<int>(UserDefaults::standardUserDefaults().integerForKey(user_default_keys::kbaddgeCount)), -6);
    m_banner = std::make_unique<StatusBanner>(
        StatusBanner::Style::Pad,
        StatusBanner::Views{m_downloadView, nullptr, m_activityIndi, m_progressBar, m_messageLabelOperation,
                            m_fileSizeLabel, m_doneLabel, m_cancelButton},
        [this] {
            // The banner is built before m_syncCheck, so a cancel has nothing to stop until the
            // check exists.
            if (m_syncCheck) m_syncCheck->cancelRequests();
        });
    center.addWeakObserver<LeftViewController>(self, notification_names::kSyncingFolderNotification,
                                               [](LeftViewController& menu, const Notification& n) {
                                                   // The banner takes in the notification first,
                                                   // because keepMenuPopoverClearOfBanner looks at
                                                   // whether the banner is showing and must see its new
                                                   // state.
                                                   menu.m_banner->syncDialogue(n);
                                                   menu.keepMenuPopoverClearOfBanner();
                                               });
    center.addWeakObserver<LeftViewController>(self, notification_names::kRunStarted,
                                               [](LeftViewController& menu, const Notification&) { menu.m_banner->runStarted(); });
    m_banner->hideAll();
    if (m_downloadView) {
        setY(*m_downloadView, kBannerPortraitY);
        // keepMenuPopoverClearOfBanner counts a banner with alpha 0 as not shown, so a popover
        // opened now keeps its usual place.
        m_downloadView->setAlpha(0);
        keepPopoversClearOf(m_downloadView);
    }

    if (auto stack = navigationController()) stack->view()->setAutoresizesSubviews(true);
    view()->setAutoresizingMask(ui::autoresizing::kFlexibleLeftMargin | ui::autoresizing::kFlexibleWidth |
                                ui::autoresizing::kFlexibleTopMargin | ui::autoresizing::kFlexibleHeight);

    // The menu owns the check and the check holds this callback; a strong pointer in it would
    // close a cycle and neither would be freed.
    std::weak_ptr<LeftViewController> weak = self;
    m_syncCheck = std::make_shared<SyncChangeCheck>([weak](int count) {
        auto menu = weak.lock();
        if (menu) menu->placeBadge(count, -6);
    });
    m_syncCheck->start(0);
    center.addWeakObserver<LeftViewController>(self, notification_names::kBadgeSetToHidden,
                                               [](LeftViewController& menu, const Notification&) { menu.hideBadge(); });
    // A table here loads only when asked; the first load is not left waiting for an appearance.
    reloadTableForAccount();
}

// Makes both items anew on each call and puts them in the bar; resetLayOut relies on this after it
// has cleared the left one. The handlers hold the menu weakly, since the menu itself holds the
// items.
void LeftViewController::createBarButtons() {
    std::weak_ptr<LeftViewController> weak = sharedAs<LeftViewController>();
    m_editItem = ui::BarButtonItem::withTitle("Edit", ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem& item) {
        if (auto menu = weak.lock()) menu->editButtonPressed(item);
    });
    m_supportItem = ui::BarButtonItem::withImage(ui::Image::named("support~ipad.png"), ui::BarButtonItemStyle::Plain,
                                                 [weak](ui::BarButtonItem& item) {
                                                     if (auto menu = weak.lock()) menu->supportButtonPressed(item);
                                                 });
    navigationItem()->setLeftBarButtonItem(m_editItem);
    navigationItem()->setRightBarButtonItem(m_supportItem);
    if (auto stack = navigationController()) stack->refreshBar();
}

void LeftViewController::viewWillAppear(bool animated) {
    m_isDropBoxLoaded = false;
    m_isSkyDriveLoaded = false;
    // Lets viewDidAppear schedule its late recount once more for this appearance.
    m_isIOSSixLogin = false;
    // Accounts may have been linked or unlinked while the menu was away, so the rows are counted
    // again before it shows.
    reloadTableForAccount();
    ui::ViewController::viewWillAppear(animated);
    updateNavBar();
    setTitle("Velt Files");
    if (m_tblLeftView) setHeight(*m_tblLeftView, kTableHeight);
    resetLayOut();
}

// Reloads the table and puts the stack's view, the table and the menu's own view back at y 0. The
// reload drops the marked cell, so the selection is scheduled again. From system version 6.0 the
// table height is also set again and one more count of the accounts follows a second later.
void LeftViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    rebuildTable();
    if (auto stack = navigationController()) setY(*stack->view(), 0);
    if (m_tblLeftView) setY(*m_tblLeftView, 0);
    setY(*view(), 0);
    scheduleSetSelectedCell();
    if (!ui::Device::current().systemVersionAtLeast(6.0)) return;
    if (m_tblLeftView) setHeight(*m_tblLeftView, kTableHeight);
    // A second viewDidAppear with no viewWillAppear between them finds the flag set and adds no
    // further recount.
    if (!m_isIOSSixLogin) {
        auto self = sharedAs<LeftViewController>();
        // The posted task holds the menu strongly, so it stays alive until the recount has run.
        platform::foundation::RunLoop::main().postDelayed(Seconds(kExtraRecountDelay), self,
                                                          [self] { self->reloadTableForAccount(); },
                                                          "storage menu recount");
        m_isIOSSixLogin = true;
    }
}

bool LeftViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // More than a question: the answer also records the orientation, which pointMenuPopover reads
    // to choose where a popover points.
    AppDelegate::shared().setInterFaceOrientation(static_cast<int>(orientation));
    return true;
}

// Clears the placed flags before reloadData, because storageForRow sets them as the table asks for
// its cells. A flag left set would make a linked cloud be passed over.
void LeftViewController::rebuildTable() {
    m_isDropBoxLoaded = false;
    m_isSkyDriveLoaded = false;
    if (m_tblLeftView) m_tblLeftView->reloadData();
}

// Waits a moment after a reload before looking for the cell to mark. If there is still no cell for
// the row by then, setSelectedCell does nothing.
void LeftViewController::scheduleSetSelectedCell() {
    auto self = sharedAs<LeftViewController>();
    platform::foundation::RunLoop::main().postDelayed(Seconds(kSelectDelay), self, [self] { self->setSelectedCell(); },
                                                      "storage menu selection");
}

// The device always counts as one row and each linked cloud adds one: with Dropbox and Google
// Drive linked the sum is 1 + 1 + 0 + 1 = 3. The count must be set before rebuildTable, since the
// table asks for it while reloading.
void LeftViewController::reloadTableForAccount() {
    m_numberOfRows = 1 + CloudAccess::isDropboxLinked() + CloudAccess::isSkyDriveLinked() +
                     CloudAccess::isGoogleDriveLinked();
    rebuildTable();
    scheduleSetSelectedCell();
}

int LeftViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return m_numberOfRows; }

// Works by the order of the calls as well as by the row number: below four rows, each call past
// row 0 uses up the next linked cloud. With SkyDrive and Google Drive linked, row 1 gives SkyDrive
// and sets its flag, so row 2 falls through to Google Drive.
std::optional<Storage> LeftViewController::storageForRow(int row) {
    if (row == 0) {
        // The device row comes first in every reload, so each reload places the clouds afresh.
        m_isDropBoxLoaded = false;
        m_isSkyDriveLoaded = false;
        return Storage::Device;
    }
    // With every cloud linked the row number is the storage's number, so neither the flags nor the
    // order of the calls matters.
    if (m_numberOfRows == kCheckedRows) return static_cast<Storage>(row);
    // Every further row takes the first linked cloud not yet placed in this rebuild, so the rows are
    // always the device and then the linked clouds in their fixed order.
    if (CloudAccess::isDropboxLinked() && !m_isDropBoxLoaded) {
        m_isDropBoxLoaded = true;
        return Storage::Dropbox;
    }
    if (CloudAccess::isSkyDriveLinked() && !m_isSkyDriveLoaded) {
        m_isSkyDriveLoaded = true;
        return Storage::SkyDrive;
    }
    // The last cloud needs no flag, as no other storage comes after it. If it is not linked
    // either, the row has no storage and its cell stays blank.
    if (CloudAccess::isGoogleDriveLinked()) return Storage::GoogleDrive;
    return std::nullopt;
}

// Builds a new cell on every call. The label and the cell get the same tag, which is how rowLabel
// finds the label later.
std::shared_ptr<ui::TableViewCell> LeftViewController::tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath path) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    if (const auto storage = storageForRow(path.row)) {
        const StorageRow& row = kStorageRows[static_cast<int>(*storage)];
        auto icon = std::make_shared<ui::ImageView>(row.iconFrame);
        icon->setImage(ui::Image::named(row.icon));
        auto label = std::make_shared<ui::Label>(row.labelFrame);
        label->setText(row.label);
        label->setBackgroundColor(ui::Color::clear());
        label->setFont(ui::Font::boldSystemFont(20));
        label->setTextColor(ui::Color::black());
        label->setTag(path.row);
        cell->contentView()->addSubview(icon);
        cell->contentView()->addSubview(label);
    }
    cell->setTag(path.row);
    // Until a row is tapped the device row is marked from the start; setSelectedCell later turns
    // its label white.
    if (!m_selectedCell && path.row == 0) cell->setSelected(true);
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

// Marks the row last tapped, or row 0 when none has been. It can run repeatedly with the same
// outcome, so several scheduled calls do no harm.
void LeftViewController::setSelectedCell() {
    if (!m_tblLeftView) return;
    int row = 0;
    if (m_selectedCell) {
        // std::stoi throws on an empty string, so that case leaves first.
        if (m_selectedCell->empty()) return;
        row = std::stoi(*m_selectedCell);
    }
    auto cell = m_tblLeftView->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
    if (!cell) return;
    if (auto label = rowLabel(*cell)) label->setTextColor(ui::Color::whiteColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    cell->setSelected(true);
}

// Marks the tapped row, clears the others, then tells the app which storage to show. The row is
// stored first, so a later reload marks the same one.
void LeftViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath path) {
    m_selectedCell = std::to_string(path.row);
    ui::Image tappedIcon;
    if (auto cell = tableView.cellForRowAtIndexPath(path)) {
        if (auto label = rowLabel(*cell)) label->setTextColor(ui::Color::whiteColor());
        cell->setSelected(true);
        if (auto icon = rowIcon(*cell)) tappedIcon = icon->image();
    }
    // Goes through all four possible rows whatever the present count. With two rows in the table,
    // rows 2 and 3 are still asked for and passed over when no cell comes back.
    for (int row = 0; row < kCheckedRows; ++row) {
        if (row == path.row) continue;
        auto other = tableView.cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        if (!other) continue;
        if (auto label = rowLabel(*other)) label->setTextColor(ui::Color::black());
        other->setSelected(false);
    }
    // The icon, not the row number, says which storage the row shows.
    for (const auto& row : kStorageRows) {
        if (tappedIcon != ui::Image::named(row.icon)) continue;
        // Set before the notification below is posted, so whoever answers it by asking for the
        // current storage gets the new one.
        objApp->setScreenStorage(row.storage);
        if (row.storage == Storage::Dropbox) {
            UserDefaults::standardUserDefaults().setBool(false, user_default_keys::kAlertAppear);
        }
        break;
    }
    // Posted on every tap, including one on the row already marked.
    NotificationCenter::defaultCenter().post(notification_names::kloadFilesAndFolders);
}

// Sizes the navigation stack by hand only on an iPad with a system below 6.0; elsewhere it returns
// at once. An orientation other than "Portrait", or no objApp yet, gives the landscape height of
// 748.
void LeftViewController::updateNavBar() {
    if (!ui::Device::current().isPad() || ui::Device::current().systemVersionAtLeast(6.0)) return;
    auto stack = navigationController();
    if (!stack) return;
    const bool portrait = objApp && objApp->strOrientation() == "Portrait";
    stack->view()->setFrame({0, 0, 291, portrait ? 1004.0 : 748.0});
}

// Runs on each appearance and each rotation. It renews the bar items, moves the banner and turns
// the orientation's text into the number that pointMenuPopover reads. A text other than the two
// known ones leaves the banner and the number as they were.
void LeftViewController::resetLayOut() {
    navigationItem()->setLeftBarButtonItem(nullptr);
    if (m_tblLeftView) setHeight(*m_tblLeftView, kTableHeight);
    createBarButtons();
    if (!objApp) return;
    if (objApp->strOrientation() == "Portrait") {
        if (m_downloadView) setY(*m_downloadView, kBannerPortraitY);
        objApp->setInterFaceOrientation(static_cast<int>(ui::InterfaceOrientation::Portrait));
    } else if (objApp->strOrientation() == "Landscape") {
        // Which side the device was turned to is not known from the text; pointMenuPopover treats
        // both landscape values alike.
        objApp->setInterFaceOrientation(static_cast<int>(ui::InterfaceOrientation::LandscapeRight));
        if (m_downloadView) setY(*m_downloadView, kBannerLandscapeY);
    }
    // A menu turns with the screen and points again at its button.
    if (m_popOverController && m_popOverController->isPopoverVisible() && m_menuAnchor != MenuAnchor::BarItem) pointMenuPopover();
}
