/*
 * Resets the screen's state as it comes up, then starts the listing of the source named by
 * stringToSetScreen: local files at once, cloud sources through requests that are answered in
 * callbacks. viewWillAppear registers two notification observers, and the two disappearance
 * methods drop them again. On phones viewDidAppear fixes the view heights and repeats itself once
 * after 0.1 seconds, while on iPad the frame follows the orientation text. The remaining methods
 * show one overlay panel at a time and close it on a tap on the table or a touch elsewhere.
 */
#include "browser/RightViewController.h"

#include "app/state/AppDelegate.h"
#include "app/state/NotificationNames.h"
#include "app/state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Device.h"

using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
namespace names = notification_names;
namespace keys = user_default_keys;

// Besides a real appearance, googleDriveNewFolderCreated calls this to reload the list, so the
// body has to stand being run again while the screen is already visible.
void RightViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    const bool isPad = platform::ui::Device::current().isPad();
    // Re-arms the delayed second pass of viewDidAppear, which runs once for each time this flag is
    // cleared.
    m_iSreloadData = false;
    m_objAppdel->setAppendPathString("");
    m_isAnyItemChoosen = false;
    m_objAppdel->setIsFromSyncedFolder(false);
    for (const auto* button : {&m_syncButton, &m_zipButton}) {
        if (*button) {
            (*button)->setHidden(true);
            (*button)->setEnabled(false);
        }
    }
    updateNavBar();
    if (!isPad && m_objAppdel->editDelegate()) m_objAppdel->editDelegate()->changeBooleanValues();
    auto& defaults = UserDefaults::standardUserDefaults();
    m_objAppdel->setNumberOfSyncFolderUpdatedFiles(static_cast<int>(defaults.integerForKey(keys::kbaddgeCount)));

    auto self = sharedAs<RightViewController>();
    auto& center = NotificationCenter::defaultCenter();
    // Removing before adding keeps one registration per name even when this method runs twice
    // without a disappearance between; otherwise one notification could reload the list twice.
    center.removeObserver(this, names::kreloadTableForSubFolders);
    center.addWeakObserver<RightViewController>(self, names::kreloadTableForSubFolders,
                                                [](RightViewController& screen, const auto&) { screen.showFolderAndFiles(); });
    center.removeObserver(this, names::kRotateDevice);
    center.addWeakObserver<RightViewController>(self, names::kRotateDevice,
                                                [](RightViewController& screen, const auto&) { screen.resetLayOut(); });

    auto nav = navigationController();
    if (nav) {
        if (auto back = nav->navigationBar()->backItem()) back->setBackBarButtonItem(
            platform::ui::BarButtonItem::withTitle("Back", platform::ui::BarButtonItemStyle::Plain));
    }
    for (const auto* button : {&m_toolBarCreateFolder, &m_toolBarCreateDocs}) {
        if (*button) (*button)->setHidden(false);
    }
    // Clears a spinner left from an earlier visit before the branches below start a new one for
    // their own request.
    stopSpinner();

    const std::string mode = m_objAppdel->stringToSetScreen();
    if (mode == "fromDropBox") {
        setTitle("Dropbox");
    } else if (mode == "fromSkyDrive") {
        // A Dropbox listing still under way would fill m_arrListFile, which the SkyDrive listing
        // uses too, so its requests are cancelled. The member is tested directly because
        // restClient() would create a client just to cancel nothing.
        if (m_restClient) m_restClient->cancelAllRequests();
        setTitle("SkyDrive");
    } else if (mode == "fromGoogleDrive") {
        setTitle("GoogleDrive");
    } else {
        setTitle(isPad ? "iPad" : "iPhone");
    }

    m_isEditButtonPressed = false;
    m_isSupportButtonPressed = false;
    for (const auto* button : {&m_toolBarCopyButton, &m_toolBarDeleteButton, &m_toolBarMoveButton, &m_zipButton, &m_syncButton}) {
        if (*button) (*button)->setHidden(true);
    }
    m_deletedIndex = 0;
    // With a single controller on the stack there is nothing to pop; with two or more, the stack
    // goes back to its root.
    if (nav && nav->viewControllers().size() > 1) nav->popToRootViewController(true);

    if (mode == "fromLocalDevice") {
        showFolderAndFiles();
    } else if (mode == "fromDropBox") {
        auto session = platform::clouds::dropbox::DBSession::sharedSession();
        if (session && session->isLinked()) {
            m_arrayofFolders.clear();
            startSpinner();
            restClient()->loadMetadata("/");
        } else if (!defaults.boolForKey(keys::kAlertAppear)) {
            // A missing session and an unlinked one both end here. The flag is kept in the user
            // defaults, so once it is set later appearances skip this alert.
            showAlert("No Dropbox Account", "Please setup a Dropbox account", "Ok");
            defaults.setBool(true, keys::kAlertAppear);
        }
    } else if (mode == "fromSkyDrive") {
        // Tested before the spinner starts, so that the early return leaves none turning.
        if (!platform::net::Reachability::isReachable()) {
            showAlert("Message", "The internet connection appears to be offline.", "OK");
            return;
        }
        startSpinner();
        const auto& client = m_objAppdel->liveClient();
        const bool hasSession = client && client->session();
        if (hasSession) {
            loadContent();
        } else if (defaults.boolForKey(keys::kLogin)) {
            // Without a session nothing is listed in this pass; a login is started instead,
            // provided that kLogin is set and objPush exists.
            if (m_objAppdel->objPush()) m_objAppdel->objPush()->skyDriveLogin();
        } else {
            showAlert("No SkyDrive Account", "please setup a SkyDrive account.", "Ok");
        }
    } else if (mode == "fromGoogleDrive") {
        getGDriveFilesAndFolders();
    }
    if (m_zipButton) m_zipButton->setHidden(true);
}

// On a phone one appearance gives two passes: the first finds m_iSreloadData false, sets it and
// posts the second, which finds it true and posts nothing. The cloud listing callbacks also call
// this on phones to lay out and reload the table.
void RightViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (!platform::ui::Device::current().isPad()) {
        layOutForPhoneScreen();
        if (m_activityIndicator && m_tblRightView) m_activityIndicator->setCenter(m_tblRightView->center());
        if (m_tblRightView) m_tblRightView->reloadData();
        if (!m_iSreloadData) {
            m_iSreloadData = true;
            // The weak pointer makes the call do nothing if the screen is gone by then. The call
            // is posted under this screen, so cancelAnswer drops it together with a pending unzip.
            platform::foundation::RunLoop::main().postDelayed(
                platform::foundation::Seconds(0.1), sharedAs<RightViewController>(),
                [weak = std::weak_ptr<RightViewController>(sharedAs<RightViewController>())] {
                    if (auto screen = weak.lock()) screen->viewDidAppear(false);
                },
                "RightViewController second after-appearing pass");
        }
    }
    backGroundDelete();
}

// The scratch downloads are swept on the main thread and only while no operation owns scratch space,
// so browsing never deletes a preview or a relay copy that is still being written or read.
void RightViewController::backGroundDelete() { AppDelegate::deleteExtraDirctory(); }

// Changes heights and leaves position and width alone. A screen height of 568 gives 500, 460 and
// 455 for navigation view, own view and table; a height of exactly 480 is not tall and gives 412,
// 371 and 371.
void RightViewController::layOutForPhoneScreen() {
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
    setHeight(m_tblRightView, tall ? 455 : 371);
}

// Reload notifications stop as soon as the screen starts to leave, while rotation is followed
// until viewDidDisappear. What is missed meanwhile is made up by viewWillAppear, which applies the
// iPad frame and starts the listing afresh.
void RightViewController::viewWillDisappear(bool animated) {
    NotificationCenter::defaultCenter().removeObserver(this, names::kreloadTableForSubFolders);
    ViewController::viewWillDisappear(animated);
}

void RightViewController::viewDidDisappear(bool animated) {
    // Stands until viewWillAppear sets the title of the current source again.
    setTitle("Back");
    NotificationCenter::defaultCenter().removeObserver(this, names::kRotateDevice);
    ViewController::viewDidDisappear(animated);
}

bool RightViewController::shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) { return true; }

// Answers kRotateDevice. An orientation text other than the two tested leaves the stored number
// unchanged, yet the frame is still applied.
void RightViewController::resetLayOut() {
    if (!platform::ui::Device::current().isPad()) return;
    if (m_objAppdel->strOrientation() == "Portrait") {
        m_objAppdel->setInterFaceOrientation(1);
    } else if (m_objAppdel->strOrientation() == "Landscape") {
        m_objAppdel->setInterFaceOrientation(3);
    }
    updateNavBar();
}

// Everything but "Portrait" gets the landscape frame, an empty text included. Both frames start
// 292 from the left; in landscape 292 + 732 fills a width of 1024.
void RightViewController::updateNavBar() {
    if (!platform::ui::Device::current().isPad()) return;
    auto nav = navigationController();
    if (!nav) return;
    if (m_objAppdel->strOrientation() == "Portrait") {
        nav->view()->setFrame({292, 0, 477, 1004});
    } else {
        nav->view()->setFrame({292, 0, 732, 748});
    }
}

// The panel must not be null, since its view is used without a test, whereas the scroll view may
// be. The frame applies to the panel alone.
void RightViewController::showPanel(std::shared_ptr<platform::ui::NavigationController> panel, platform::ui::Rect frame,
                                    std::shared_ptr<platform::ui::ScrollView> scroll) {
    // Must come before the members are overwritten, because they are the way to the old panel's
    // views and recognizer.
    removeScrollViewFromSuperView();
    m_navControllerForPopOver = std::move(panel);
    m_customPopOverScroll = std::move(scroll);
    if (m_customPopOverScroll) view()->addSubview(m_customPopOverScroll);
    m_navControllerForPopOver->view()->setFrame(frame);
    view()->addSubview(m_navControllerForPopOver->view());
    // The screen holds the recognizer, so a strong capture of the screen would form a cycle and
    // keep both alive.
    m_tapGestureRecognizer = std::make_shared<platform::ui::TapGestureRecognizer>(
        [weak = std::weak_ptr<RightViewController>(sharedAs<RightViewController>())](platform::ui::GestureRecognizer& tap) {
            auto screen = weak.lock();
            if (screen && tap.state() == platform::ui::GestureState::Ended) screen->removeScrollViewFromSuperView();
        });
    m_tapGestureRecognizer->setNumberOfTapsRequired(1);
    if (m_tblRightView) m_tblRightView->addGestureRecognizer(m_tapGestureRecognizer);
}

// Does nothing without a loaded panel, so repeated calls are harmless. Views and recognizer are
// detached first, while the members still lead to them, and then the members are emptied.
void RightViewController::removeScrollViewFromSuperView() {
    if (!m_navControllerForPopOver || !m_navControllerForPopOver->isViewLoaded()) return;
    if (m_customPopOverScroll) m_customPopOverScroll->removeFromSuperview();
    m_navControllerForPopOver->view()->removeFromSuperview();
    m_navControllerForPopOver.reset();
    m_customPopOverScroll.reset();
    if (m_tblRightView && m_tapGestureRecognizer) m_tblRightView->removeGestureRecognizer(*m_tapGestureRecognizer);
    m_tapGestureRecognizer.reset();
}

// Judges the first touch alone. An empty list counts as a touch outside and closes the panel.
void RightViewController::touchesBegan(const std::vector<platform::ui::Touch>& touches) {
    const auto panelView = m_navControllerForPopOver && m_navControllerForPopOver->isViewLoaded()
                               ? m_navControllerForPopOver->view()
                               : nullptr;
    const auto touched = touches.empty() ? nullptr : touches.front().view();
    if (panelView && touched == panelView) return;
    removeScrollViewFromSuperView();
    // Needed for a panel whose view was not loaded: the call above returns early then and leaves
    // these two members set.
    m_navControllerForPopOver.reset();
    m_customPopOverScroll.reset();
}

void RightViewController::dismissPopOverViewHome1() {
    if (m_popOverController) m_popOverController->dismissPopoverAnimated(true);
}

void RightViewController::dismissPopOverViewHome2() {
    if (m_supportPopover) m_supportPopover->dismissWithClickedButtonIndex(-1, true);
}
