#include "transfer/FolderCopyScreen.h"

#include <algorithm>
#include <utility>

#include "state/ControllerClasses.h"
#include "state/FileTypeIcon.h"
#include "state/NotificationNames.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Toolbar.h"
#include "transfer/PhotoCopyRun.h"
#include "transfer/SyncAttach.h"

namespace ui = platform::ui;
using platform::foundation::NotificationCenter;

namespace {

constexpr double kWidth = 320;
constexpr double kChooserHeight = 221;
constexpr double kSyncChooserHeight = 58;
constexpr double kRowHeight = 44;
constexpr double kFooterHeight = 44;
constexpr double kMaxTableHeight = 600;
constexpr double kTallestListing = 550;
constexpr double kPhoneHeight = 302;
constexpr double kOverlayHeight = 90;
// Between the overlay's Cancel and the spinner's centre.
constexpr double kSpinnerGap = 30;

struct StorageButton {
    const char* title;
    int tag;
};
constexpr StorageButton kStorageButtons[] = {{"On Ipad", FolderCopyScreen::DeviceTag},
                                             {"Dropbox", FolderCopyScreen::DropboxTag},
                                             {"Sky Drive", FolderCopyScreen::SkyDriveTag},
                                             {"GoogleDrive", FolderCopyScreen::GoogleDriveTag}};

template <typename Method>
auto onScreen(const std::shared_ptr<FolderCopyScreen>& screen, Method method) {
    return [weak = std::weak_ptr<FolderCopyScreen>(screen), method](auto&...) {
        if (auto self = weak.lock()) ((*self).*method)();
    };
}

}  // namespace

void FolderCopyScreen::registerClass() {
    ControllerClasses::registerClass(kClassName, [](const std::string&) -> std::shared_ptr<ui::ViewController> {
        return FolderCopyScreen::create();
    });
}

std::shared_ptr<FolderCopyScreen> FolderCopyScreen::create() {
    return std::shared_ptr<FolderCopyScreen>(new FolderCopyScreen);
}

void FolderCopyScreen::takeHandOver(TransferHandOver handOver) {
    m_handOver = std::move(handOver);
    if (!isViewLoaded()) return;
    m_buttonCopy->setTitle(isSyncMode() ? "Sync here" : m_handOver.isForMoveOperation && !isPhotoMode() ? "Move Here" : "Copy Here");
}

bool FolderCopyScreen::isRunning() const {
    return (m_run && m_run->isRunning()) || (m_photoRun && m_photoRun->isRunning()) || m_pendingDestination.has_value();
}

void FolderCopyScreen::loadView() {
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kChooserHeight});
    // Opaque: on the iPhone the screen lies over the list, whose rows must not print across its own.
    view->setBackgroundColor(ui::Color::whiteColor());
    setView(view);
}

// The iPad popover takes the size the screen asks for; the iPhone panel gives the screen the room it
// has, and everything follows that.
ui::Size FolderCopyScreen::room() {
    if (!ui::Device::current().isPad()) {
        if (auto holder = view()->superview()) return holder->bounds().size();
    }
    return {kWidth, kPhoneHeight};
}

void FolderCopyScreen::viewDidLoad() {
    ViewController::viewDidLoad();
    auto self = sharedAs<FolderCopyScreen>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, onScreen(self, &FolderCopyScreen::cancel)));

    m_tableViewAcceccory = std::make_shared<ui::TableView>(ui::Rect{0, 0, kWidth, 0});
    m_tableViewAcceccory->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
    m_tableViewAcceccory->setDataSource(self);
    m_tableViewAcceccory->setDelegate(self);
    view()->addSubview(m_tableViewAcceccory);
    buildChooser();
    buildFooter();
    buildOverlay();

    m_activityIndicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->setCenter({kWidth / 2, kChooserHeight / 2});
    view()->addSubview(m_activityIndicator);

    takeHandOver(std::move(m_handOver));
}

void FolderCopyScreen::buildChooser() {
    m_customButtonView = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, kWidth, kChooserHeight});
    m_customButtonView->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
    double y = 8;
    for (const auto& entry : kStorageButtons) {
        // A sync attach pairs a Dropbox folder with a device folder: only the device is offered.
        if (isSyncMode() && entry.tag != DeviceTag) continue;
        auto button = std::make_shared<ui::Button>(ui::Rect{20, y, kWidth - 40, 44}, ui::ButtonType::RoundedRect);
        button->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
        button->setTitle(entry.title);
        button->setTag(entry.tag);
        button->addTarget(ui::control_event::kTouchUpInside,
                          [weak = weak_from_this(), tag = entry.tag](ui::Control&) {
                              if (auto self = std::dynamic_pointer_cast<FolderCopyScreen>(weak.lock())) self->buttonPressed(tag);
                          });
        m_customButtonView->addSubview(button);
        y += 52;
    }
    view()->addSubview(m_customButtonView);
}

void FolderCopyScreen::buildFooter() {
    auto self = sharedAs<FolderCopyScreen>();
    // A bar of its own, opaque: on the iPhone the screen lies over the list, whose rows must not show
    // through behind its buttons.
    m_footerView = std::make_shared<ui::Toolbar>(ui::Rect{0, 0, kWidth, kFooterHeight});
    m_buttonCopy = std::make_shared<ui::Button>(ui::Rect{10, 5, 140, 34}, ui::ButtonType::RoundedRect);
    m_buttonCopy->setAutoresizingMask(ui::autoresizing::kFlexibleWidth | ui::autoresizing::kFlexibleRightMargin);
    m_buttonCopy->setTitle("Copy Here");
    m_buttonCopy->addTarget(ui::control_event::kTouchUpInside, onScreen(self, &FolderCopyScreen::copyHereButtonPressed));
    m_addFolderButton = std::make_shared<ui::Button>(ui::Rect{170, 5, 140, 34}, ui::ButtonType::RoundedRect);
    m_addFolderButton->setAutoresizingMask(ui::autoresizing::kFlexibleWidth | ui::autoresizing::kFlexibleLeftMargin);
    m_addFolderButton->setTitle("New Folder");
    m_addFolderButton->addTarget(ui::control_event::kTouchUpInside,
                                 onScreen(self, &FolderCopyScreen::createNewFolderButtonPressed));
    m_footerView->addSubview(m_buttonCopy);
    m_footerView->addSubview(m_addFolderButton);
}

void FolderCopyScreen::buildOverlay() {
    m_downloadView = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, kOverlayHeight});
    m_downloadView->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
    m_downloadView->setBackgroundColor(ui::Color::whiteColor());
    // The iPhone's panel is narrower than the iPad's sheet: the line, the bar and the centred Cancel
    // follow the overlay's width.
    m_labelForOperationProgress = std::make_shared<ui::Label>(ui::Rect{10, 6, kWidth - 20, 24});
    m_labelForOperationProgress->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
    // A wait's words or a long name are drawn smaller rather than cut short.
    m_labelForOperationProgress->setAdjustsFontSizeToFitWidth(true);
    m_progressViewSecond = std::make_shared<ui::ProgressView>(ui::ProgressViewStyle::Default);
    m_progressViewSecond->setFrame({10, 36, kWidth - 20, 10});
    m_progressViewSecond->setAutoresizingMask(ui::autoresizing::kFlexibleWidth);
    m_cancelButton = std::make_shared<ui::Button>(ui::Rect{kWidth / 2 - 50, 52, 100, 32}, ui::ButtonType::RoundedRect);
    m_cancelButton->setAutoresizingMask(ui::autoresizing::kFlexibleLeftMargin | ui::autoresizing::kFlexibleRightMargin);
    m_cancelButton->setTitle("Cancel");
    m_cancelButton->layer().cornerRadius = 3;
    m_cancelButton->setClipsToBounds(true);
    m_cancelButton->addTarget(ui::control_event::kTouchUpInside,
                              onScreen(sharedAs<FolderCopyScreen>(), &FolderCopyScreen::cancelButtonPressed));
    m_downloadView->addSubview(m_labelForOperationProgress);
    m_downloadView->addSubview(m_progressViewSecond);
    m_downloadView->addSubview(m_cancelButton);
    m_downloadView->setHidden(true);
    view()->addSubview(m_downloadView);
}

void FolderCopyScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!isRunning()) showChooser();
}

void FolderCopyScreen::cancel() {
    // The iPhone panel's Cancel, and the iPad's on the chooser itself, close the screen. A run under way
    // keeps it, as its progress shows there: from a folder the Cancel goes back to the chooser while
    // the run goes on, and on the chooser it is the run's Cancel, as the overlay's is.
    const bool atChooser = m_stringToSetTitle == kNoSelection;
    if (isRunning() && atChooser) return cancelButtonPressed();
    stopSpinner();
    const bool closes = !ui::Device::current().isPad() || atChooser;
    if (closes && !isRunning()) {
        if (auto holder = m_handOver.holder.lock()) return holder->closePanel();
    }
    showChooser();
}

void FolderCopyScreen::showChooser() {
    m_stringToSetTitle = kNoSelection;
    m_destination.reset();
    m_listing.clear();
    ++m_listingGeneration;
    m_footerView->removeFromSuperview();
    m_tableViewAcceccory->setHidden(true);
    m_tableViewAcceccory->setAlpha(0);
    m_customButtonView->setHidden(false);
    m_customButtonView->setAlpha(1);
    m_customButtonView->setUserInteractionEnabled(true);
    navigationItem()->setTitle("Manage file");
    navigationItem()->setLeftBarButtonItem(nullptr);
    layOutChooser();
    m_tableViewAcceccory->reloadData();
}

// The storage buttons lie below a run's overlay, as the listing does, never under it. The iPhone's
// panel above the status banner of the 3.5-inch screen is too short for the overlay and every button:
// there the buttons scroll in the room left, rather than reach past the panel's foot under the banner.
void FolderCopyScreen::layOutChooser() {
    const double overlay = m_downloadView->isHidden() ? 0 : kOverlayHeight;
    const double buttons = isSyncMode() ? kSyncChooserHeight : kChooserHeight;
    const double height = overlay + buttons;
    // The popover takes the new size first: the screen's view grows and shrinks with it.
    setContentSizeForViewInPopover({kWidth, height});
    const ui::Size area = room();
    view()->setFrame(ui::Device::current().isPad() ? ui::Rect{0, 0, kWidth, height} : ui::Rect{0, 0, area.width, area.height});
    const double width = view()->frame().width;
    m_customButtonView->setFrame({m_customButtonView->frame().x, overlay, width, std::max(0.0, std::min(buttons, view()->frame().height - overlay))});
    m_customButtonView->setContentSize({width, buttons});
    placeSpinner();
}

// Never over a name or a button: beside the overlay's Cancel while a run shows there, else in the
// middle of the screen, whose listing is empty while it waits for one.
void FolderCopyScreen::placeSpinner() {
    const auto frame = view()->frame();
    if (m_downloadView->isHidden()) {
        m_activityIndicator->setCenter({frame.width / 2, frame.height / 2});
        return;
    }
    const auto overlay = m_downloadView->frame();
    const auto cancel = m_cancelButton->frame();
    m_activityIndicator->setCenter({overlay.x + cancel.maxX() + kSpinnerGap, overlay.y + cancel.y + cancel.height / 2});
    view()->bringSubviewToFront(*m_activityIndicator);
}

void FolderCopyScreen::resizeViewForLocalFolders() {
    m_customButtonView->setHidden(true);
    m_tableViewAcceccory->setHidden(false);
    m_tableViewAcceccory->setAlpha(1);
    view()->addSubview(m_footerView);
    layOutListing();
    view()->bringSubviewToFront(*m_downloadView);
    view()->bringSubviewToFront(*m_activityIndicator);
    m_tableViewAcceccory->reloadData();
}

// The table takes a row per entry up to a screenful, then scrolls; the footer with the confirm
// button sits under it. A run's overlay lies above the table, never over its first rows, where the
// person sees what arrives: the iPad's sheet grows by the overlay within its tallest, and the iPhone's
// table gives up the room the overlay takes in the panel.
void FolderCopyScreen::layOutListing() {
    const double overlay = m_downloadView->isHidden() ? 0 : kOverlayHeight;
    const bool phone = !ui::Device::current().isPad();
    const double width = phone ? room().width : kWidth;
    double height = kRowHeight * static_cast<double>(m_listing.size());
    if (height > kTallestListing) height = kMaxTableHeight;
    height = phone ? room().height - kFooterHeight - overlay : std::min(height, kMaxTableHeight - overlay);
    const double total = overlay + height + kFooterHeight;
    // The popover takes the new size first: the screen's view grows and shrinks with it.
    setContentSizeForViewInPopover({kWidth, total});
    m_tableViewAcceccory->setFrame({0, overlay, width, height});
    m_footerView->setFrame({0, overlay + height, width, kFooterHeight});
    view()->setFrame({0, 0, width, total});
    placeSpinner();
}

int FolderCopyScreen::numberOfSectionsInTableView(ui::TableView&) {
    if (m_stringToSetTitle == kNoSelection) return 0;
    if (!m_listing.empty() || !m_destination.atRoot())
        navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
            "Back", ui::BarButtonItemStyle::Plain, onScreen(sharedAs<FolderCopyScreen>(), &FolderCopyScreen::back)));
    return static_cast<int>(m_listing.size());
}

int FolderCopyScreen::tableViewNumberOfRowsInSection(ui::TableView&, int) { return 1; }

std::shared_ptr<ui::TableViewCell> FolderCopyScreen::tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    const auto section = static_cast<std::size_t>(indexPath.section);
    if (section >= m_listing.size()) return cell;
    const auto& entry = m_listing[section];
    cell->textLabel()->setText(entry.name);
    cell->textLabel()->setFont(ui::Font::named("Helvetica-Bold", 17));
    cell->imageView()->setImage(ui::Image::named(entry.isFolder ? DestinationFolders::folderImage(m_destination.current(), entry.name) : FileTypeIcon::imageNameForFile(entry.name)));
    if (entry.isFolder) cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void FolderCopyScreen::tableViewDidSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    if (m_stringToSetTitle == kNoSelection) return;
    openRow(static_cast<std::size_t>(indexPath.section));
}

void FolderCopyScreen::startSpinner() {
    if (!m_activityIndicator->isAnimating()) m_activityIndicator->startAnimating();
}

void FolderCopyScreen::stopSpinner() {
    if (m_activityIndicator->isAnimating()) m_activityIndicator->stopAnimating();
}

void FolderCopyScreen::showMessage(const std::string& title, const std::string& message, const std::string& button) {
    std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), button)->show();
}

void FolderCopyScreen::showOverlay(const std::string& text) {
    m_labelForOperationProgress->setText(text);
    m_progressViewSecond->setProgress(0);
    m_downloadView->setHidden(false);
    m_downloadView->setAlpha(1);
    m_downloadView->setUserInteractionEnabled(true);
    m_cancelButton->setHidden(false);
    view()->bringSubviewToFront(*m_downloadView);
    layOutShown();
}

void FolderCopyScreen::layOutShown() {
    if (!m_tableViewAcceccory->isHidden()) return layOutListing();
    if (!m_customButtonView->isHidden()) layOutChooser();
}

void FolderCopyScreen::setOverlayProgress(double fraction) { m_progressViewSecond->setProgress(fraction); }

void FolderCopyScreen::hideOverlay() {
    m_downloadView->setHidden(true);
    m_downloadView->setAlpha(0);
    m_downloadView->setUserInteractionEnabled(false);
    layOutShown();
}

void FolderCopyScreen::cancelButtonPressed() {
    stopSpinner();
    m_waits.stop();
    m_labelBeforeWait.reset();
    // A stopped run was not done: its banner goes without the done label.
    if (m_bannerHold.taken()) m_bannerHold.end(notification_names::kBannerHideAfterFailure);
    if (m_photoRun && m_photoRun->isRunning()) m_photoRun->cancel();
    m_photoRun.reset();
    hideOverlay();
    if (const auto run = m_run) {
        // The run stays this screen's until it has put back what it was replacing: no new confirm meanwhile.
        const bool move = run->kind() == TransferRun::Kind::Move;
        run->cancel([weak = std::weak_ptr<FolderCopyScreen>(sharedAs<FolderCopyScreen>()), move](const std::vector<std::string>& notes) {
            if (auto self = weak.lock()) self->cancelSettled(notes, move);
        });
        return;
    }
    // What arrived before the cancel shows in the listing.
    if (m_stringToSetTitle != kNoSelection) listShownFolder();
    NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
}
