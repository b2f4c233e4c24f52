/*
 * Root container of the app: it picks the iPhone or iPad layout when its view loads and holds the
 * screens inside it. On the iPhone it shows the browser with a tab bar, passes notifications on to
 * the status banner and turns the sync check's count into a badge; on the iPad it puts a menu
 * stack beside a browser stack and resizes both as the device turns. Loading follows an order: the
 * banner exists before a notification can reach it, and work that a stopped run left unfinished is
 * settled last, after the layout and the attempt to restore SkyDrive.
 */
#include "app/ViewController.h"

#include "app/AddDropBox.h"
#include "app/SyncChangeCheck.h"
#include "platform/ui/AlertView.h"
#include "services/SyncAsideSettle.h"
#include "services/ZipPlacementSettle.h"
#include "actions/SyncedDeleteSettle.h"
#include "transfer/InterruptedReplaces.h"

#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/ControllerClasses.h"
#include "state/SkyDriveSignIn.h"
#include "state/NotificationNames.h"
#include "state/PhonePanelFrame.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace ui = platform::ui;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

namespace {

constexpr double kLeftPaneWidth = 291;
constexpr ui::Rect kLeftPortrait{0, 0, 291, 1004};
constexpr ui::Rect kRightPortrait{292, 0, 477, 1004};
constexpr ui::Rect kLeftLandscape{0, 0, 291, 748};
constexpr ui::Rect kRightLandscape{292, 0, 738, 748};
// Fills the one-point gap between the panes, from x 291 to 292. Its height of 1024 exceeds both
// pane heights, 1004 and 748, so the same frame serves portrait and landscape.
constexpr ui::Rect kDivider{kLeftPaneWidth, 0, 1, 1024};
constexpr double kFirstPhoneCheckDelay = 3;
constexpr double kLandscapeAnimation = 0.3;

// A linked SkyDrive account serves every screen from the start (a copy or move there, a replace a
// stopped run left in the middle) without the person opening SkyDrive first: a client restored from
// the keychain is made at once. Opening SkyDrive later makes the client that answers that screen.
void restoreLinkedSkyDrive(AppDelegate& state) {
    if (state.liveClient() || !UserDefaults::standardUserDefaults().boolForKey(user_default_keys::kLogin)) return;
    // The result is a message only when the client could not be made. It is logged and not shown,
    // and loading goes on without SkyDrive.
    if (auto missing = skydrive_sign_in::configureLiveClientWithScopes(CloudAccess::kSkyDriveScopes, nullptr))
        platform::foundation::log("SkyDrive is linked but can't be reached: " + *missing);
}

}  // namespace

ViewController::ViewController(std::string nibName) : platform::ui::ViewController(std::move(nibName)) {
    declareInterface();
}

ViewController::~ViewController() = default;

// Binds the names used by the interface to members and handlers, so a name changed here must
// change there too. Later code uses the bars, the divider line and the banner's container without
// a null check, so those outlets must be filled before the view counts as loaded.
void ViewController::declareInterface() {
    declareOutlet("iPhoneTabBar", m_iPhoneTabBar);
    declareOutlet("iPhoneEditOperationToolBar", m_iPhoneEditOperationToolBar);
    declareOutlet("iphoneMoveButton", m_iphoneMoveButton);
    declareOutlet("iphoneCopyButton", m_iphoneCopyButton);
    declareOutlet("iphoneDeleteButton", m_iphoneDeleteButton);
    declareOutlet("iphoneZipButton", m_iphoneZipButton);
    declareOutlet("iphoneSyncButton", m_iphoneSyncButton);
    declareOutlet("lblLine", m_lblLine);
    declareOutlet("iphoneProgressView", m_iphoneProgressView);
    declareOutlet("iphoneProgressImageView", m_iphoneProgressImageView);
    declareOutlet("iphoneActivityIndicator", m_iphoneActivityIndicator);
    declareOutlet("iphoneCopyProgressView", m_iphoneCopyProgressView);
    declareOutlet("messageLabelOperation", m_messageLabelOperation);
    declareOutlet("fileSizeLabel", m_fileSizeLabel);
    declareOutlet("doneLabel", m_doneLabel);
    declareOutlet("cancelButton", m_cancelButton);
    declareAction("iPhoneEditOperationButtonPressed:", [this](ui::UiObject& sender) { iPhoneEditOperationButtonPressed(sender); });
    declareAction("cancelOperationButtonPressed:", [this](ui::UiObject& sender) { cancelOperationButtonPressed(sender); });
}

void ViewController::viewDidLoad() {
    platform::ui::ViewController::viewDidLoad();
    const bool phone = !ui::Device::current().isPad();
    // Built for both devices, but only layOutForPhone subscribes it to notifications. It must come
    // before that call, because the observers there use m_banner unchecked.
    m_banner = std::make_unique<StatusBanner>(
        phone ? StatusBanner::Style::Phone : StatusBanner::Style::Pad,
        StatusBanner::Views{m_iphoneProgressView, m_iphoneProgressImageView, m_iphoneActivityIndicator,
                            m_iphoneCopyProgressView, m_messageLabelOperation, m_fileSizeLabel, m_doneLabel,
                            m_cancelButton},
        [this] {
            // Tested when Cancel is pressed, not now: the check is made later in layOutForPhone,
            // and on the iPad this container never makes one.
            if (m_syncCheck) m_syncCheck->cancelRequests();
        });
    m_isViewAdded = false;
    m_banner->hideAll();
    m_isiPhoneEditButtonPressed = false;

    objAppdel = &AppDelegate::shared();
    objAppdel->setObjPush(sharedAs<ViewController>());
    m_iPhoneEditOperationToolBar->setHidden(true);

    if (phone) {
        // Never shown: it serves the New Folder and Sync tabs with its prompts.
        m_objectDropBox = std::make_shared<AddDropBox>(std::string());
        objAppdel->setEditDelegate(sharedAs<ViewController>());
        objAppdel->setNumberOfSyncFolderUpdatedFiles(0);
    }

    // A SkyDrive session that was signed in before is renewed quietly; its answer asks for the full
    // sign-in when the session cannot be restored.
    auto liveClient = objAppdel->liveClient();
    // Applies only to a client that already exists at this point; one made by
    // restoreLinkedSkyDrive further down comes too late for this login.
    if (UserDefaults::standardUserDefaults().boolForKey(user_default_keys::kLogin) && liveClient && !liveClient->session()) {
        liveClient->login(this, {}, sharedAs<ViewController>(), "login_Scope");
    }

    if (phone) {
        layOutForPhone();
    } else {
        layOutForPad();
    }
    // A replace that a stopped run left in the middle is settled first, and the person told once.
    restoreLinkedSkyDrive(*objAppdel);
    // Handed to the settling calls that may have something to tell. The alert has an empty
    // delegate, so nothing here waits for or reacts to its OK.
    const auto tell = [](const std::string& message) {
        auto alert = std::make_shared<ui::AlertView>("Message", message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
        alert->show();
    };
    // Comes after restoreLinkedSkyDrive because a replace left half done may lie on SkyDrive and
    // needs a client to be finished.
    InterruptedReplaces::settle(tell);
    // So is a synced folder's delete, on both sides.
    SyncedDeleteSettle::settle(tell);
    // So is a zip's archive taking its name, and what it set aside from under it.
    settleInterruptedZipPlacements(tell);
    // So is a folder a stopped sync left aside on Dropbox: its pair's next run may never come.
    SyncAsideSettle::settleLeftAtStart();
}

// The delegate is set before the push, so it is in place for the first screen too. A null root
// gives an empty stack, which layOutForPad uses to set the frame before it pushes the menu.
std::shared_ptr<ui::NavigationController> ViewController::makeStack(const std::shared_ptr<ui::ViewController>& root) {
    auto stack = std::make_shared<ui::NavigationController>();
    stack->setDelegate(sharedAs<ViewController>());
    if (root) stack->pushViewController(root, true);
    return stack;
}

// Hidden state, alpha and touch handling change together, so a bar that can't be seen can't take
// touches either.
void ViewController::showTabBar(bool shown) {
    m_iPhoneTabBar->setHidden(!shown);
    m_iPhoneTabBar->setAlpha(shown ? 1 : 0);
    m_iPhoneTabBar->setUserInteractionEnabled(shown);
}

void ViewController::layOutForPhone() {
    placePhoneBars();
    showTabBar(true);
    m_iPhoneTabBar->setDelegate(sharedAs<ViewController>());
    objAppdel->setIPhoneDeviceTabBar(m_iPhoneTabBar);

    auto browser = ControllerClasses::make("RightViewController", "RightViewContoller");
    // A null browser is tolerated here and in makeStack: the container then loads with an empty
    // stack instead of failing.
    if (browser) browser->setTitle("Documents");
    m_rightController = makeStack(browser);
    addBelowPhoneBars(m_rightController->view());
    // Marks the first tab to go with the browser just shown. The check matters because front() on
    // an empty list is undefined.
    if (!m_iPhoneTabBar->items().empty()) m_iPhoneTabBar->setSelectedItem(m_iPhoneTabBar->items().front());

    // Observers are held weakly and receive the container as an argument, so a subscription does
    // not keep it alive.
    auto self = sharedAs<ViewController>();
    NotificationCenter::defaultCenter().addWeakObserver<ViewController>(
        self, notification_names::kSyncingFolderNotification,
        [](ViewController& container, const platform::foundation::Notification& n) { container.m_banner->syncDialogue(n); });
    NotificationCenter::defaultCenter().addWeakObserver<ViewController>(
        self, notification_names::kRunStarted,
        [](ViewController& container, const platform::foundation::Notification&) { container.m_banner->runStarted(); });

    // The container owns the check and the check owns this callback; a strong pointer in the
    // callback would close a cycle and neither would ever be freed.
    std::weak_ptr<ViewController> weak = self;
    m_syncCheck = std::make_shared<SyncChangeCheck>([weak](int count) {
        if (auto container = weak.lock()) container->showSyncCount(count);
    });
    // The first request waits three seconds instead of going out while the view loads. The check's
    // own repeating tick is started by the same call.
    m_syncCheck->start(kFirstPhoneCheckDelay);

    placeBanner();
}

// Runs after each counted pair and again at the end of a pass. Two pairs differing by 2 and 3 make
// the badge read 2, then 5, then 5 again; a count of 0 removes it. The badge belongs to the fourth
// tab, hence the need for at least four items.
void ViewController::showSyncCount(int count) {
    const auto& items = m_iPhoneTabBar->items();
    if (items.size() < 4) return;
    items[3]->setBadgeValue(count > 0 ? std::optional<std::string>(std::to_string(count)) : std::nullopt);
}

void ViewController::placeBanner() {
    const ui::Rect frame = view()->frame();
    // With a view at y 0 and 480 high, the banner starts at 388 and ends at 432, leaving 48 points
    // beneath it.
    m_iphoneProgressView->setFrame({0, frame.y + frame.height - 92, 320, 44});
    auto window = ui::Application::shared().presentationWindow();
    // The banner hangs on the window, not on this view, so it stays above the screens in the
    // stack. Comparing the superview lets this method run twice without adding the banner again.
    if (m_iphoneProgressView->superview() != window) window->addSubview(m_iphoneProgressView);
    keepPanelsClearOf(m_iphoneProgressView);
    // Before system 6.0 the placement made during loading is final. From 6.0 on the flag stays
    // false, so viewDidAppear places the banner once more.
    if (!ui::Device::current().systemVersionAtLeast(6.0)) m_isViewAdded = true;
}

// Sets up the two stacks only: no banner observers and no sync check are made here, so m_syncCheck
// stays null on the iPad.
void ViewController::layOutForPad() {
    m_iPhoneTabBar->setHidden(true);
    m_iPhoneTabBar->setAlpha(0);
    m_iPhoneTabBar->setUserInteractionEnabled(false);

    auto menu = ControllerClasses::make("LeftViewController", "leftViewContoller");
    if (menu) menu->setTitle("Velt Writer");
    // Starts empty so that, on systems before 6.0, the stack's view can take the menu's frame,
    // moved to y 0, before the menu is pushed.
    m_leftController = makeStack(nullptr);
    if (menu && !ui::Device::current().systemVersionAtLeast(6.0)) {
        ui::Rect frame = menu->view()->frame();
        frame.y = 0;
        m_leftController->view()->setFrame(frame);
    }
    if (menu) m_leftController->pushViewController(menu, true);

    auto browser = ControllerClasses::make("RightViewController", "RightViewContoller");
    if (browser) browser->setTitle("Documents");
    m_rightController = makeStack(browser);
    view()->addSubview(m_leftController->view());
    view()->addSubview(m_rightController->view());
}

void ViewController::viewWillAppear(bool animated) {
    platform::ui::ViewController::viewWillAppear(animated);
    ui::Device::current().beginGeneratingDeviceOrientationNotifications();
    // This method can run many times in the container's life; the flag keeps a second observer
    // from being added, which would lay out the panes twice per turn.
    if (ui::Device::current().isPad() && !m_observingOrientation) {
        m_observingOrientation = true;
        NotificationCenter::defaultCenter().addWeakObserver<ViewController>(
            sharedAs<ViewController>(), ui::kDeviceOrientationDidChangeNotification,
            [](ViewController& container, const platform::foundation::Notification&) { container.orientationChanged(); });
    }
    if (auto stack = navigationController()) stack->setNavigationBarHidden(true);
    if (ui::Device::current().isPad()) return;

    m_lblLine->setHidden(true);
    m_lblLine->setAlpha(0);
    const ui::Rect screen = ui::Device::current().mainScreenBounds();
    // Leaves 65 points free at the bottom: a screen 480 high gives the browser 415.
    if (m_rightController) m_rightController->view()->setFrame({0, 0, screen.width, screen.height - 65});
    // Works once per request: the flag is cleared as the banner is shown, so later appearances
    // leave the banner's visibility alone.
    if (m_isProgressBarVisible) {
        m_iphoneProgressView->setHidden(false);
        m_isProgressBarVisible = false;
    }
}

void ViewController::viewDidAppear(bool animated) {
    if (!ui::Device::current().isPad() && ui::Device::current().systemVersionAtLeast(6.0) && !m_isViewAdded) {
        placeBanner();
        m_isViewAdded = true;
    }
    platform::ui::ViewController::viewDidAppear(animated);
}

void ViewController::viewDidUnload() {
    // viewDidLoad makes a new one on the iPhone if the view loads again.
    m_objectDropBox.reset();
    platform::ui::ViewController::viewDidUnload();
}

void ViewController::orientationChanged() {
    // The notification comes as the device turns, before the interface has; on the iPad the interface
    // follows every device orientation, and face up or down keeps the one shown.
    auto orientation = interfaceOrientation();
    ui::interfaceOrientationFor(ui::Device::current().orientation(), orientation);
    const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                          orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    // showMenu takes no argument and reads this flag, so it has to be set first: 0 is portrait, 1
    // is landscape.
    m_flagOrientation = portrait ? 0 : 1;
    showMenu();
}

// The orientation text and both pane frames are set before kRotateDevice is posted, so its
// observers find the new layout already in place. Moving the post up would have them measure the
// old one.
void ViewController::showMenu() {
    m_lblLine->setHidden(false);
    m_lblLine->setAlpha(1);
    if (m_flagOrientation == 1) {
        objAppdel->setStrOrientation("Landscape");
        ui::AnimationLog::record({"landscapePanes", kLandscapeAnimation});
        if (m_leftController) m_leftController->view()->setFrame(kLeftLandscape);
        if (m_rightController) m_rightController->view()->setFrame(kRightLandscape);
    } else {
        objAppdel->setStrOrientation("Portrait");
        if (m_leftController) m_leftController->view()->setFrame(kLeftPortrait);
        if (m_rightController) m_rightController->view()->setFrame(kRightPortrait);
    }
    m_lblLine->setFrame(kDivider);
    NotificationCenter::defaultCenter().post(notification_names::kRotateDevice);
}

// Answers the same question as supportedInterfaceOrientations, one orientation at a time; systems
// before 6.0 ask this one and later ones ask for the mask. Change both together.
bool ViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    if (ui::Device::current().isPad()) return true;
    return orientation == ui::InterfaceOrientation::Portrait || orientation == ui::InterfaceOrientation::PortraitUpsideDown;
}

unsigned ViewController::supportedInterfaceOrientations() {
    if (ui::Device::current().isPad()) return ui::orientation_mask::kAll;
    return ui::orientation_mask::kPortrait | ui::orientation_mask::kPortraitUpsideDown;
}

// The banner decides by the button's title: "OK" only fades it out, while any other title also
// stops the work shown and, if the size line is hidden, the sync check's requests.
void ViewController::cancelOperationButtonPressed(ui::UiObject&) { m_banner->cancelPressed(); }
