/*
 * Builds the screen's views and switches between its two faces: a panel of action buttons, and a
 * table that serves both as storage list and as folder listing. viewDidLoad makes the table, bar
 * and spinner, and viewWillAppear then picks the face. A tapped button goes through
 * allFileOperationWithViewController, which reads the file from fileInHand and starts the action.
 * m_stringToSetTitle is the gate: the dispatcher starts something only while it equals
 * kNoSelection. Downloads and copies share one progress box and one spinner, so m_boxShows and the
 * two cancel methods keep one from ending the other's display.
 */
#include "actions/AccessoryScreen.h"

#include "actions/ItemStanding.h"
#include "actions/MovedSourceTexts.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/FileTypeIcon.h"
#include "state/NotificationNames.h"
#include "state/ScratchFolder.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

namespace ui = platform::ui;
using platform::foundation::NotificationCenter;

namespace {

// The action list: each title's position is its file action code.
const std::vector<std::string> kActionTitles = {"Preview",         "Copy",     "Move",     "E-mail File",
                                                "Share file link", "Open in..", "ZIP file", "Delete"};
// One less than the distance between button tops in buildActionPanel; the buttons themselves are
// drawn 38 high.
constexpr double kButtonHeight = 44;

}  // namespace

void AccessoryScreen::registerClass() {
    ControllerClasses::registerClass(kClassName, [](const std::string&) -> std::shared_ptr<ui::ViewController> {
        return AccessoryScreen::create();
    });
}

std::shared_ptr<AccessoryScreen> AccessoryScreen::create() {
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<AccessoryScreen>(new AccessoryScreen);
}

CloudSignIns AccessoryScreen::actionSignIns() const {
    const CloudSignIns now = CloudSignIns::current();
    return m_listedUnder ? now.withListingOf(fileInHand().storage, *m_listedUnder) : now;
}

// A captured file wins outright. Without one the answer is put together anew at each call, partly
// from the shared app state, so two calls can differ if that state changes in between; an action
// should take the address once and keep it.
FileAddress AccessoryScreen::fileInHand() const {
    if (m_capturedFile) return m_capturedFile->address;
    const auto& state = AppDelegate::shared();
    FileAddress file;
    // The opener's explicit state comes first, then its Dropbox flag, and the app's current screen
    // only when neither was set.
    if (!m_stringToSetComingState.empty()) file.storage = storageFromComingState(m_stringToSetComingState);
    else if (m_isComingFromDropbox) file.storage = Storage::Dropbox;
    else file.storage = storageFromComingState(state.stringToSetScreen());
    // For a file from the right view the shared path is not used, and the folder stays empty.
    file.folder = m_isComingFromRightView ? std::string() : state.appendPathString();
    file.name = state.strFileName();
    switch (file.storage) {
        case Storage::SkyDrive:
            // An id handed over by the opener takes precedence over the one in the shared state.
            file.itemId = m_skyDriveFileID.empty() ? state.stringForSkyDriveObjectID() : m_skyDriveFileID;
            break;
        case Storage::GoogleDrive:
            file.itemId = m_googleDiveFileID;
            file.downloadUrl = m_googleDriveFileDownloadURL;
            break;
        case Storage::Device:
        case Storage::Dropbox: break;
    }
    return file;
}

void AccessoryScreen::loadView() {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kHeight});
    // Opaque: on the iPhone the screen lies over the list, whose rows must not print across its own.
    view->setBackgroundColor(ui::Color::whiteColor());
    setView(view);
}

bool AccessoryScreen::closePanel() {
    // The locked pointer keeps the holder alive until its closePanel returns.
    auto holder = m_panelHolder.lock();
    if (holder) holder->closePanel();
    return static_cast<bool>(holder);
}

void AccessoryScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    setContentSizeForViewInPopover({kWidth, kHeight});
    navigationItem()->setTitle("Manage file");
    // The screen owns this button through its navigation item, so the handler holds the screen
    // weakly; a strong pointer would form a cycle and neither would be freed. The button handlers
    // below do the same.
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withSystemItem(
        ui::BarButtonSystemItem::Cancel, [weak = weak_from_this()](ui::BarButtonItem&) {
            if (auto self = std::dynamic_pointer_cast<AccessoryScreen>(weak.lock())) self->cancel();
        }));

    namespace resize = ui::autoresizing;
    // The holder decides the size (a popover below its bar, the iPhone panel): everything follows the
    // view's bounds, so that nothing lies outside what is shown.
    m_table = std::make_shared<ui::TableView>(view()->bounds());
    m_table->setAutoresizingMask(resize::kFlexibleWidth | resize::kFlexibleHeight);
    m_table->setDataSource(sharedAs<AccessoryScreen>());
    m_table->setDelegate(sharedAs<AccessoryScreen>());
    // Hidden because the action list is the first face; showActionList hides it again on the way
    // back from the picker.
    m_table->setHidden(true);
    view()->addSubview(m_table);

    // A bar of its own, opaque: on the iPhone the picker lies over the list, whose rows must not show
    // through behind its buttons.
    m_footerView = std::make_shared<ui::Toolbar>(ui::Rect{0, kHeight - kFooterHeight, kWidth, kFooterHeight});
    m_footerView->setAutoresizingMask(resize::kFlexibleWidth | resize::kFlexibleTopMargin);
    m_buttonCopy = std::make_shared<ui::Button>(ui::Rect{10, 5, 140, 34}, ui::ButtonType::RoundedRect);
    m_buttonCopy->setAutoresizingMask(resize::kFlexibleWidth | resize::kFlexibleRightMargin);
    m_buttonCopy->setTitle("Copy Here");
    // Copy and Move share this button and handler; only the title changes between them.
    m_buttonCopy->addTarget(ui::control_event::kTouchUpInside, [weak = weak_from_this()](ui::Control&) {
        if (auto self = std::dynamic_pointer_cast<AccessoryScreen>(weak.lock())) self->copyHereButtonPressed();
    });
    auto newFolder = std::make_shared<ui::Button>(ui::Rect{170, 5, 140, 34}, ui::ButtonType::RoundedRect);
    newFolder->setAutoresizingMask(resize::kFlexibleWidth | resize::kFlexibleLeftMargin);
    newFolder->setTitle("New Folder");
    newFolder->addTarget(ui::control_event::kTouchUpInside, [weak = weak_from_this()](ui::Control&) {
        if (auto self = std::dynamic_pointer_cast<AccessoryScreen>(weak.lock())) self->createNewFolderButtonPressed();
    });
    m_footerView->addSubview(m_buttonCopy);
    m_footerView->addSubview(newFolder);

    m_activityIndicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->setCenter({view()->bounds().width / 2, view()->bounds().height / 2});
    m_activityIndicator->setAutoresizingMask(resize::kFlexibleLeftMargin | resize::kFlexibleRightMargin |
                                             resize::kFlexibleTopMargin | resize::kFlexibleBottomMargin);
    view()->addSubview(m_activityIndicator);
}

// Runs at each appearance, not just the first. Without an operation name the screen returns to the
// action list and drops whatever the picker had listed; with one it reopens the picker, and any
// name other than "Copy" is titled as a move.
void AccessoryScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!m_stringOperationName.empty()) {
        // An iPhone opener lays the screen over its list for Copy or Move: straight into the picker.
        m_buttonCopy->setTitle(m_stringOperationName == "Copy" ? "Copy Here" : "Move Here");
        navigationItem()->setTitle(m_stringOperationName == "Copy" ? "Copy to..." : "Move to...");
        copyAndMoveOption();
        return;
    }
    showActionList();
}

// Built anew each time, because the storage of the file in hand decides which buttons belong on
// it. The former panel is removed first so that panels do not pile up.
void AccessoryScreen::buildActionPanel() {
    if (m_actionPanel) m_actionPanel->removeFromSuperview();
    const bool onDevice = fileInHand().storage == Storage::Device;
    const ui::Rect area = view()->bounds();
    m_actionPanel = std::make_shared<ui::View>(area);
    m_actionPanel->setAutoresizingMask(ui::autoresizing::kFlexibleWidth | ui::autoresizing::kFlexibleHeight);
    // One of the eight actions is left out for either kind of file, so seven buttons are placed.
    // Their tops run from 8 to 278 in steps of 45, and the last ends at 316, inside the default
    // height of 376.
    double y = 8;
    // Counts through the enum and indexes kActionTitles with it, so codes and titles must stay in
    // the same order without gaps.
    for (int code = Preview; code <= Delete; ++code) {
        // Share file link has no meaning for a device file, zip none for a cloud file.
        if ((code == ShareFileLink && onDevice) || (code == ZipFile && !onDevice)) continue;
        auto button = std::make_shared<ui::Button>(ui::Rect{20, y, area.width - 40, 38}, ui::ButtonType::RoundedRect);
        button->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
        button->setTitle(kActionTitles[code]);
        button->setTag(code);
        // The screen passes itself as the controller, which the dispatcher recognises and does not
        // record as the sender.
        button->addTarget(ui::control_event::kTouchUpInside, [weak = weak_from_this(), code](ui::Control&) {
            if (auto self = std::dynamic_pointer_cast<AccessoryScreen>(weak.lock()))
                self->allFileOperationWithViewController(code, self);
        });
        m_actionPanel->addSubview(button);
        y += kButtonHeight + 1;
    }
    view()->addSubview(m_actionPanel);
}

// Undoes what the picker set up, and needs the views from viewDidLoad. Setting kNoSelection
// reopens the gate in allFileOperationWithViewController. Raising the generation makes listing
// answers still under way count as outdated, so they cannot fill the table after it was cleared.
void AccessoryScreen::showActionList() {
    m_stringToSetTitle = kNoSelection;
    m_itemArray.clear();
    m_listing.clear();
    ++m_listingGeneration;
    m_destination.reset();
    m_footerView->removeFromSuperview();
    m_table->setHidden(true);
    navigationItem()->setTitle("Manage file");
    navigationItem()->setLeftBarButtonItem(nullptr);
    buildActionPanel();
}

void AccessoryScreen::allFileOperationWithViewController(int code, const std::shared_ptr<ui::ViewController>& controller) {
    // Recorded before the gate below, so the latest outside caller becomes the sender even when
    // its code is then ignored. presenter() falls back on it while this screen is not showing.
    if (controller.get() != this) m_senderSuperView = controller;
    if (m_stringToSetTitle != kNoSelection) return;
    const FileAddress file = fileInHand();
    switch (code) {
        case Preview: return preview(file);
        case Copy:
        case Move:
            // An opener may call this before the view exists, and m_buttonCopy is null until
            // viewDidLoad has run.
            if (isViewLoaded()) {
                m_buttonCopy->setTitle(code == Copy ? "Copy Here" : "Move Here");
                navigationItem()->setTitle(code == Copy ? "Copy to..." : "Move to...");
            }
            return copyAndMoveOption();
        case EmailFile: return mailFile(file);
        case ShareFileLink: return shareFileLink(file);
        case OpenIn: return openInAction(file);
        case ZipFile: return zipFile(file);
        case Delete: return askToDelete();
        default: return;
    }
}

// Each item is a section of its own with a single row, so the section number is the index into the
// list. The storage list has priority: while m_itemArray holds anything, m_listing is not shown.
// Whoever fills m_listing for display must therefore leave m_itemArray empty.
int AccessoryScreen::numberOfSectionsInTableView(ui::TableView&) {
    return static_cast<int>(m_itemArray.empty() ? m_listing.size() : m_itemArray.size());
}

int AccessoryScreen::tableViewNumberOfRowsInSection(ui::TableView&, int) { return 1; }

// Chooses its source by the same test as numberOfSectionsInTableView; the two must agree. A
// section beyond the end of the list, as after the list shrank, yields an empty cell instead of an
// out-of-range read.
std::shared_ptr<ui::TableViewCell> AccessoryScreen::tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    const auto section = static_cast<std::size_t>(indexPath.section);
    if (!m_itemArray.empty()) {
        // Matched to the storage titles by position, so a reordered m_itemArray needs the same
        // order here. The check against 4 lets a further title appear without an icon.
        static const char* const kIcons[] = {"ipad_icon.png", "dropbox_icon.png", "skyDrive.png", "gDrive.png"};
        if (section < m_itemArray.size()) {
            cell->textLabel()->setText(m_itemArray[section]);
            if (section < 4) cell->imageView()->setImage(ui::Image::named(kIcons[section]));
        }
        return cell;
    }
    if (section < m_listing.size()) {
        const auto& entry = m_listing[section];
        cell->textLabel()->setText(entry.name);
        cell->imageView()->setImage(ui::Image::named(entry.isFolder ? DestinationFolders::folderImage(m_destination.current(), entry.name)
                                                                     : FileTypeIcon::imageNameForFile(entry.name)));
        if (entry.isFolder) cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    return cell;
}

// Starts are not counted: one stop ends the spinner for everyone using it. That is why
// cancelAction and cancelTransfer each look for the other's work before they stop it.
void AccessoryScreen::startAnimatingActivityIndicator() {
    if (m_activityIndicator && !m_activityIndicator->isAnimating()) m_activityIndicator->startAnimating();
}

void AccessoryScreen::animatingActivityIndicatorHide() {
    if (m_activityIndicator && m_activityIndicator->isAnimating()) m_activityIndicator->stopAnimating();
}

void AccessoryScreen::showMessage(const std::string& title, const std::string& message) {
    // The delegate is empty, so pressing OK reports back to nobody.
    std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), "OK")->show();
}

// There is one box at a time, so an earlier one is closed first. shows is stored before the box
// appears, because a press on Cancel reads it to decide which work to stop.
void AccessoryScreen::showDownloadBox(const std::string& message, BoxShows shows) {
    closeDownloadBox();
    m_boxShows = shows;
    m_alertProgress = std::make_shared<ui::AlertView>("", message,
                                                      std::weak_ptr<ui::AlertViewDelegate>(sharedAs<AccessoryScreen>()),
                                                      "Cancel");
    m_progressView = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    m_progressView->setFrame({20, 43, 240, 32});
    m_alertProgress->addSubview(m_progressView);
    m_alertProgress->show();
}

// Does nothing when no box is up. m_boxShows keeps its last value afterwards, so a caller's test
// of it may succeed without a box, which is harmless here.
void AccessoryScreen::closeDownloadBox() {
    if (m_alertProgress && m_alertProgress->isVisible()) m_alertProgress->dismissWithClickedButtonIndex(0, true);
    m_alertProgress.reset();
    m_progressView.reset();
}

// The screen presents from itself while it is showing, otherwise from the sender. With the sender
// gone it falls back on itself, so the result is not null.
std::shared_ptr<ui::ViewController> AccessoryScreen::presenter() {
    if (isOnScreen()) return sharedAs<AccessoryScreen>();
    if (auto sender = m_senderSuperView.lock()) return sender;
    return sharedAs<AccessoryScreen>();
}

// Stops the pending requests and gives up the action's hold on the banner. The box is closed only
// if it shows an action's download, as a transfer may own it by now.
void AccessoryScreen::cancelAction() {
    if (m_actionRequests) m_actionRequests->cancel();
    m_actionRequests.reset();
    m_actionBannerHold.letGo();
    if (m_boxShows == BoxShows::ActionDownload) closeDownloadBox();
    // The spinner also turns for a copy still on its way.
    if (!m_transfer) animatingActivityIndicatorHide();
}

// Ends a transfer in any state: running, finished with its done message still due, or absent. The
// later steps run in each case, so the hold, texts, waits and box are left cleared.
void AccessoryScreen::cancelTransfer() {
    // Withdrawn first, so that a delayed done message cannot fire for a copy being cleared away.
    m_doneMessage.cancel();
    // A move cut short once its file had arrived says where the file is now, as a look finds it.
    std::optional<MovedSourceRecord> left;
    // Just a running transfer is cancelled; a finished one has nothing left to stop. Empty
    // m_bannerTexts mean that this copy announced nothing, so it has no banner of its own to end.
    if (m_transfer && m_transfer->isRunning()) {
        left = m_transfer->cancel();
        // A stopped copy was not done: its banner goes without the done label.
        if (!m_bannerTexts.empty()) m_bannerHold.end(notification_names::kBannerHideAfterFailure);
    }
    // A finished copy whose done message was still due, or one that did not announce itself: the banner
    // is no longer its.
    m_bannerHold.letGo();
    m_bannerTexts.clear();
    m_transfer.reset();
    m_transferWaits.stop();
    if (m_boxShows == BoxShows::Transfer) closeDownloadBox();
    if (!m_actionRequests) animatingActivityIndicatorHide();
    // Without a record there is no moved file to report on, and the cancel ends silently.
    if (!left) return;
    auto weak = std::weak_ptr(sharedAs<AccessoryScreen>());
    // The answer may come after the screen has gone, so it is held weakly and the record is copied
    // into the callback. One source is asked about, and its standing is read from the front of the
    // answer.
    lookWhereItemsStand({left->source}, [weak, record = *left](std::vector<Standing> found) {
        if (const auto self = weak.lock()) self->showMessage("Message", cancelledMoveText(record, found.front()));
    });
}

// One delegate method serves three alerts. They are told apart by address and their buttons by
// title, so renaming a button means changing the comparison here. The title is copied before any
// pointer is reset, since that pointer may be the alert's last owner.
void AccessoryScreen::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    const std::string title = alertView.buttonTitleAtIndex(buttonIndex);
    if (&alertView == m_deleteQuestion.get()) {
        m_deleteQuestion.reset();
        if (title == "Delete") deleteFile();
        else animatingActivityIndicatorHide();
        return;
    }
    if (&alertView == m_folderPrompt.get()) {
        // The field is fetched while the prompt is still held. The prompt is then released before
        // the folder is created, leaving m_folderPrompt free should a new question be needed.
        auto field = alertView.textFieldAtIndex(0);
        m_folderPrompt.reset();
        if (title == "OK" && field) createFolderNamed(field->text());
        return;
    }
    if (&alertView == m_alertProgress.get() && title == "Cancel") {
        // Cleared before cancelling: the cancel methods call closeDownloadBox, which would
        // otherwise try to dismiss the box whose button was just pressed.
        m_alertProgress.reset();
        m_progressView.reset();
        if (m_boxShows == BoxShows::Transfer) cancelTransfer();
        else cancelAction();
    }
}
