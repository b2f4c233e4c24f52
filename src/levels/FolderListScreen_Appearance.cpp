/*
 * Runs a folder screen's life on the navigation stack, together with the panels and popovers shown
 * over it. Each appearance subscribes to notifications and then relists, which throws away the old
 * listing before asking the current storage for a new one. Disappearing drops the subscriptions,
 * and once the screen is no longer on the stack its listing requests and previews are ended too. A
 * generation counter, raised by both relisting and ending, marks answers to earlier requests as
 * outdated.
 */
#include "levels/FolderListScreen.h"

#include <algorithm>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "services/CountFolderToSync.h"
#include "services/CreateGDriveFolder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Weakly.h"
#include "platform/ui/Device.h"

using platform::foundation::NotificationCenter;
using platform::foundation::weakly;
namespace names = notification_names;

// Besides the navigation, relistWhenShown calls this directly after a delete, with no
// disappearance in between, so each step here has to bear repeating.
void FolderListScreen::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    m_leftStack = false;
    // Lets viewDidAppear schedule its one delayed second pass again for this appearance.
    m_iSreloadData = false;
    onAppearExtras();
    updateNavBar();
    subscribe();
    if (auto nav = navigationController()) {
        if (auto back = nav->navigationBar()->backItem()) {
            back->setBackBarButtonItem(platform::ui::BarButtonItem::withTitle("Back", platform::ui::BarButtonItemStyle::Plain));
        }
    }
    relist();
}

// One registration per name for as long as the screen is shown, however often it appears.
void FolderListScreen::subscribe() {
    // A repeated appearance would otherwise add a second set of handlers, and one notification
    // would then run each action twice.
    m_whileShown.clear();
    auto& center = NotificationCenter::defaultCenter();
    auto self = sharedAs<FolderListScreen>();
    m_whileShown.push_back(center.observe(names::kreloadTableForSubFolders, weakly(self, &FolderListScreen::reloadTableForNewData)));
    // The handler holds the screen weakly, so a registration does not keep it alive; once the
    // screen is gone the notification does nothing.
    m_whileShown.push_back(center.observe(names::kRotateDevice, [weak = std::weak_ptr<FolderListScreen>(self)](const auto&) {
        if (auto screen = weak.lock()) screen->resetLayOut();
    }));
    if (!platform::ui::Device::current().isPad()) {
        m_whileShown.push_back(center.observe(names::kEditButtonOperation, weakly(self, &FolderListScreen::iPhoneEditOperation)));
    }
    m_whileShown.push_back(center.observe(names::kremoveSubFolderPopOver, [weak = std::weak_ptr<FolderListScreen>(self)](const auto&) {
        if (auto screen = weak.lock()) screen->dismissPopOverView();
    }));
    if (m_level.observesCreateDropBoxFolder) {
        m_whileShown.push_back(center.observe(names::kcreateDropBoxFolder, [weak = std::weak_ptr<FolderListScreen>(self)](const auto&) {
            if (auto screen = weak.lock()) screen->createFolderNamedInField(Storage::Dropbox);
        }));
    }
    // The root listens for the file actions popover's closing for its whole life.
    if (m_level.id != levels::LevelId::Root) {
        m_whileShown.push_back(center.observe(names::kdismissPopOverViewHome, [weak = std::weak_ptr<FolderListScreen>(self)](const auto&) {
            if (auto screen = weak.lock()) screen->dismissPopOverView();
        }));
    }
}

// Ends editing and forgets the ticked rows. Relisting starts with this because ticks refer to rows
// of the listing about to be replaced.
void FolderListScreen::resetEditState() {
    m_isEditButtonPressed = false;
    m_isAnyItemChoosen = false;
    m_selection.clear();
    setToolbarButtonsHidden(true);
    for (const auto* button : {&m_syncButton, &m_zipButton}) {
        if (*button) {
            (*button)->setHidden(true);
            (*button)->setEnabled(false);
        }
    }
    if (!platform::ui::Device::current().isPad() && m_objAppdel->editDelegate()) m_objAppdel->editDelegate()->changeBooleanValues();
}

// The old listing is cancelled and emptied before either early return, so an unrecognised storage
// mode or a refused listing leaves an empty table rather than rows of the previous storage.
void FolderListScreen::relist(ListingCause cause) {
    resetEditState();
    stopSpinner();
    if (m_activityIndicator && m_table) m_activityIndicator->setCenter(m_table->center());
    m_storage = storageFromMode(m_objAppdel->stringToSetScreen());
    // Every answer still on its way belongs to the listing being replaced.
    ++m_listingGeneration;
    m_skyDriveListing.reset();
    // Cancelled while the client is still held, since after the reset there is nothing left here
    // to cancel through.
    if (m_listingClient) m_listingClient->cancelAllRequests();
    m_listingClient.reset();
    replaceListing({}, true);
    if (!m_storage) return;
    setTitle(titleFor(*m_storage));
    noteShownFolder();
    // Set before the permission check, so the flag matches the shown folder even when no listing
    // follows. For cloud storages it is false without a look at the sync registry.
    m_objAppdel->setIsFromSyncedFolder(*m_storage == Storage::Device && isInsideSyncedFolder());
    if (!mayList(*m_storage, cause)) return;
    m_listedUnder = CloudSignIns::current();
    switch (*m_storage) {
        case Storage::Device: listLocal(); break;
        case Storage::Dropbox: listDropbox(); break;
        case Storage::SkyDrive: listSkyDrive(); break;
        case Storage::GoogleDrive: listGoogleDrive(); break;
    }
}

// Read from the sync registry at each listing: the folder shown, or one of the folders above it
// below Documents, is attached or holds unsynced changes.
bool FolderListScreen::isInsideSyncedFolder() const {
    auto folder = localFolder();
    // An empty folder path answers false without any walk upwards.
    if (!folder || m_folderPath.empty()) return false;
    const auto documents = platform::foundation::AppHome::current().documents();
    // With Documents at /D and the folder at /D/a/b, this checks /D/a/b, then /D/a, and stops at
    // /D unchecked. The relative-path test ends the walk for a folder outside Documents: the
    // parent of the root is the root itself, so the loop would otherwise not finish.
    for (auto path = folder.value(); path != documents && path.has_relative_path(); path = path.parent_path()) {
        if (CountFolderToSync::getValueForKey(path.string()) || CountFolderToSync::isFolderModified(path.string())) return true;
    }
    return false;
}

// On a phone the layout runs twice, now and 0.1 seconds later, through a second call of this
// method. On a pad only the table height of nested levels is adjusted, once.
void FolderListScreen::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (!platform::ui::Device::current().isPad()) {
        layOutForPhoneScreen();
        if (m_activityIndicator && m_table) m_activityIndicator->setCenter(m_table->center());
        if (m_table) m_table->reloadData();
        if (!m_iSreloadData) {
            // Set before posting, so the delayed call finds it true and does not schedule a third
            // pass.
            m_iSreloadData = true;
            platform::foundation::RunLoop::main().postDelayed(
                platform::foundation::Seconds(0.1), sharedAs<FolderListScreen>(),
                [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>())] {
                    if (auto screen = weak.lock()) screen->viewDidAppear(false);
                },
                "FolderListScreen second after-appearing pass");
        }
    } else if (m_table && m_level.depth > 0) {
        auto frame = m_table->frame();
        // Leaves 44 points of the view's height free: a view 748 high gives a table of 704.
        frame.height = view()->frame().height - 44;
        m_table->setFrame(frame);
    }
    // The scratch downloads are swept on the main thread and only while no operation owns scratch
    // space, so browsing never deletes a preview or a relay copy that is still being written or read.
    AppDelegate::deleteExtraDirctory();
}

void FolderListScreen::layOutForPhoneScreen() {
    // A screen exactly 480 high counts as short and gets 412, 371 and 371; one of 568 gets 500,
    // 460 and 455.
    const bool tall = platform::ui::Device::current().mainScreenBounds().height > 480;
    auto setHeight = [](const std::shared_ptr<platform::ui::View>& target, double height) {
        if (!target) return;
        auto frame = target->frame();
        frame.height = height;
        target->setFrame(frame);
    };
    // Outer views first, so that resizing them does not stretch the table again.
    if (auto nav = navigationController()) setHeight(nav->view(), tall ? 500 : 412);
    setHeight(view(), tall ? 460 : 371);
    setHeight(m_table, tall ? 455 : 371);
}

void FolderListScreen::viewWillDisappear(bool animated) {
    m_whileShown.clear();
    ViewController::viewWillDisappear(animated);
}

void FolderListScreen::viewDidDisappear(bool animated) {
    // The next relist puts the storage's own title back, once a storage is known.
    if (m_level.depth == 0) setTitle("Back");
    m_whileShown.clear();
    const auto nav = navigationController();
    const auto stack = nav ? nav->viewControllers() : std::vector<std::shared_ptr<platform::ui::ViewController>>();
    // A screen merely covered by a pushed one is still on the stack and keeps its work; a popped
    // one is not. Without a navigation controller the stack is empty, so the work ends as well.
    if (std::find(stack.begin(), stack.end(), sharedAs<platform::ui::ViewController>()) == stack.end()) endWork();
    ViewController::viewDidDisappear(animated);
}

// Deletes under way are deliberately untouched: their runs own themselves and report their outcome
// without the screen.
void FolderListScreen::endWork() {
    m_leftStack = true;
    ++m_listingGeneration;
    m_skyDriveListing.reset();
    for (auto* client : {&m_listingClient, &m_restClient}) {
        if (*client) (*client)->cancelAllRequests();
        client->reset();
    }
    m_dropboxPreview.reset();
    // Entries are marked, not removed, so they stay in place for whatever still refers to them.
    for (auto& preview : m_skyDrivePreviews) preview.cancelled = true;
    if (m_googleDrivePreview) m_googleDrivePreview->cancelDownloadOperation();
    m_googleDrivePreview.reset();
    closeProgressBox();
    stopSpinner();
}

bool FolderListScreen::shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) { return true; }

void FolderListScreen::resetLayOut() {
    if (!platform::ui::Device::current().isPad()) return;
    updateNavBar();
    // A popover turns with the screen and points again at what it belongs to.
    if (m_popOverController && m_popOverController->isPopoverVisible()) {
        if (m_popOverAnchor == PopoverAnchor::FileActionsRow) pointFileActionsPopoverAtRow();
        if (m_popOverAnchor == PopoverAnchor::NewFolderButton) pointNewFolderPopover();
    }
    // Any other orientation text leaves the stored number as it was.
    if (m_objAppdel->strOrientation() == "Portrait") {
        m_objAppdel->setInterFaceOrientation(1);
    } else if (m_objAppdel->strOrientation() == "Landscape") {
        m_objAppdel->setInterFaceOrientation(3);
    }
}

// Both frames start at x 292, and the landscape one reaches 292 + 732 = 1024. Any text but
// "Portrait" takes the landscape frame.
void FolderListScreen::updateNavBar() {
    if (!platform::ui::Device::current().isPad()) return;
    auto nav = navigationController();
    if (!nav) return;
    if (m_objAppdel->strOrientation() == "Portrait") {
        nav->view()->setFrame({292, 0, 477, 1004});
    } else {
        nav->view()->setFrame({292, 0, 732, 748});
    }
}

// The panel must not be null, while the scroll view may be. The scroll view is added first, so the
// panel lies above it.
void FolderListScreen::showPanel(std::shared_ptr<platform::ui::NavigationController> panel, platform::ui::Rect frame,
                                 std::shared_ptr<platform::ui::ScrollView> scroll) {
    // The members are overwritten below; without this, an earlier panel's views and its tap
    // recogniser would stay attached with nothing left to remove them by.
    removeScrollViewFromSuperView();
    m_navControllerForPopOver = std::move(panel);
    m_customPopOverScroll = std::move(scroll);
    if (m_customPopOverScroll) view()->addSubview(m_customPopOverScroll);
    m_navControllerForPopOver->view()->setFrame(frame);
    view()->addSubview(m_navControllerForPopOver->view());
    // The table holds the recogniser and the screen holds the table, so a strong reference here
    // would keep the screen alive in a cycle.
    m_tapGestureRecognizer = std::make_shared<platform::ui::TapGestureRecognizer>(
        [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>())](platform::ui::GestureRecognizer& tap) {
            auto screen = weak.lock();
            if (screen && tap.state() == platform::ui::GestureState::Ended) screen->removeScrollViewFromSuperView();
        });
    m_tapGestureRecognizer->setNumberOfTapsRequired(1);
    if (m_table) m_table->addGestureRecognizer(m_tapGestureRecognizer);
}

void FolderListScreen::removeScrollViewFromSuperView() {
    // With no panel up this returns at once, so callers need not check first.
    if (!m_navControllerForPopOver || !m_navControllerForPopOver->isViewLoaded()) return;
    if (m_customPopOverScroll) m_customPopOverScroll->removeFromSuperview();
    m_navControllerForPopOver->view()->removeFromSuperview();
    m_navControllerForPopOver.reset();
    m_customPopOverScroll.reset();
    if (m_table && m_tapGestureRecognizer) m_table->removeGestureRecognizer(*m_tapGestureRecognizer);
    m_tapGestureRecognizer.reset();
}

void FolderListScreen::touchesBegan(const std::vector<platform::ui::Touch>& touches) {
    const auto panelView = m_navControllerForPopOver && m_navControllerForPopOver->isViewLoaded()
                               ? m_navControllerForPopOver->view()
                               : nullptr;
    const auto touched = touches.empty() ? nullptr : touches.front().view();
    // Compares with the panel's outermost view only; a touch reported for any other view, or an
    // empty list of touches, closes the panel.
    if (panelView && touched == panelView) return;
    removeScrollViewFromSuperView();
    // Covers a panel whose view was not loaded yet, which the call above leaves in place.
    m_navControllerForPopOver.reset();
    m_customPopOverScroll.reset();
}

void FolderListScreen::dismissPopOverView() {
    if (m_popOverController) m_popOverController->dismissPopoverAnimated(true);
}

void FolderListScreen::closePanel() {
    removeScrollViewFromSuperView();
    dismissPopOverView();
}
