/*
 * Switches the iPhone screen between tabs and runs its edit mode. The Local and Clouds tabs, and a
 * cloud chosen from the list, build a fresh root controller, which replaceRightStack wraps in a
 * new navigation stack under the bars. The tab bar and the edit toolbar occupy one frame and are
 * swapped by editButtonPressed. The toolbar's buttons do no file work here: their tag is turned
 * into an operation name and posted as a notification. objAppdel and the bars must be set before
 * these methods run.
 */
#include "app/ViewController.h"

#include "app/AddDropBox.h"
#include "app/iPhoneCloudScreen.h"

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Toolbar.h"

namespace ui = platform::ui;

namespace {

// Ends at 412, one point below the top of the bars, which stand at 411 on a 480-point screen.
constexpr ui::Rect kPhoneStackFrame{0, 0, 320, 412};

// These values must match the tags given to the tab bar's items, since the tag alone decides what
// a tap does.
enum TabTag { kLocalTab = 0, kCloudsTab = 1, kNewFolderTab = 2, kSyncTab = 3 };

void enableButton(const std::shared_ptr<ui::Button>& button, bool enabled) {
    button->setHidden(!enabled);
    button->setEnabled(enabled);
}

}  // namespace

void ViewController::tabBarDidSelectItem(ui::TabBar&, ui::TabBarItem& item) {
    switch (item.tag()) {
        case kLocalTab: {
            m_isCloudOptionScreenOpen = false;
            objAppdel->setScreenStorage(Storage::Device);
            auto browser = ControllerClasses::make("RightViewController", "RightViewContoller");
            if (browser) browser->setTitle("Documents");
            replaceRightStack(browser);
            break;
        }
        case kCloudsTab: {
            m_isCloudOptionScreenOpen = true;
            auto clouds = ControllerClasses::make("iPhoneCloudScreen", "iPhoneCloudScreen");
            if (clouds) clouds->setTitle("Clouds");
            if (auto screen = std::dynamic_pointer_cast<iPhoneCloudScreen>(clouds)) screen->setPreviousObject(sharedAs<ViewController>());
            replaceRightStack(clouds);
            break;
        }
        case kNewFolderTab:
            if (m_isCloudOptionScreenOpen) {
                showMessage("Folders can’t be created here");
            } else if (m_objectDropBox) {
                m_objectDropBox->createFolder(false);
            }
            break;
        case kSyncTab:
            if (m_objectDropBox) m_objectDropBox->showAlertForiPhoneSyncoperation();
            break;
        default:
            break;
    }
}

// The new stack gets its frame before the root is pushed. m_rightController is reassigned last, so
// until then it still names the old stack.
void ViewController::replaceRightStack(const std::shared_ptr<ui::ViewController>& root) {
    if (m_rightController && !m_rightController->viewControllers().empty()) {
        m_rightController->popToRootViewController(false);
        m_rightController->view()->removeFromSuperview();
    }
    auto stack = makeStack(nullptr);
    stack->view()->setFrame(kPhoneStackFrame);
    if (root) stack->pushViewController(root, true);
    addBelowPhoneBars(stack->view());
    m_rightController = stack;
}

void ViewController::pushViewForiPhoneDevice() {
    m_isCloudOptionScreenOpen = false;
    showTabBar(true);
    m_iPhoneTabBar->setDelegate(sharedAs<ViewController>());
    objAppdel->setIPhoneDeviceTabBar(m_iPhoneTabBar);
    auto browser = ControllerClasses::make("RightViewController", "RightViewContoller");
    if (browser) browser->setTitle("iPhone");
    replaceRightStack(browser);
}

void ViewController::placePhoneBars() {
    // A 568-point screen has the bars from 499 to 548 and a 480-point one from 411 to 460, so both
    // end 20 points short of the screen's height.
    const double y = ui::Device::current().mainScreenBounds().height > 480 ? 499 : 411;
    const ui::Rect barFrame{0, y, 320, 49};
    m_iPhoneEditOperationToolBar->setFrame(barFrame);
    m_iPhoneTabBar->setFrame(barFrame);
}

// The list reaches down behind the bars on a tall screen; the bars must stay on top to take taps.
void ViewController::addBelowPhoneBars(const std::shared_ptr<ui::View>& stackView) {
    // Inserting below the tab bar needs the bar to be a child of this same view. Until it has been
    // added there is nothing to go beneath, and the stack is simply added.
    if (m_iPhoneTabBar->superview().get() == view().get()) {
        view()->insertSubviewBelow(stackView, *m_iPhoneTabBar);
    } else {
        view()->addSubview(stackView);
    }
}

void ViewController::editButtonPressed() {
    placePhoneBars();

    const auto storage = objAppdel->screenStorage();
    // Local files get both Sync and Zip, and Dropbox gets Sync without Zip; the other storages get
    // neither. Move, Copy and Delete are not touched here.
    if (storage == Storage::Device) {
        enableButton(m_iphoneSyncButton, true);
        m_iphoneSyncButton->setImage(ui::Image::named("unsync.png"));
        enableButton(m_iphoneZipButton, true);
    } else if (storage == Storage::Dropbox) {
        enableButton(m_iphoneZipButton, false);
        enableButton(m_iphoneSyncButton, true);
        m_iphoneSyncButton->setImage(ui::Image::named("sync_push.png"));
    } else {
        enableButton(m_iphoneZipButton, false);
        enableButton(m_iphoneSyncButton, false);
    }

    // Starting from false, the flag becomes true, the toolbar appears and the tab bar hides; the
    // next press reverses all three.
    m_isiPhoneEditButtonPressed = !m_isiPhoneEditButtonPressed;
    m_iPhoneEditOperationToolBar->setHidden(!m_isiPhoneEditButtonPressed);
    m_iPhoneEditOperationToolBar->setUserInteractionEnabled(m_isiPhoneEditButtonPressed);
    showTabBar(!m_isiPhoneEditButtonPressed);
}

void ViewController::changeBooleanValues() {
    if (m_isiPhoneEditButtonPressed) editButtonPressed();
}

void ViewController::iPhoneEditOperationButtonPressed(ui::UiObject& sender) {
    static const char* const kOperations[] = {"Move", "Copy", "Delete", "Zip", "Sync"};
    const int tag = sender.tag();
    // Tags count from 1, so tag 3 picks kOperations[2], "Delete". The order of the names must
    // therefore follow the buttons' tags, and the check keeps other tags from reading outside the
    // array.
    if (tag < 1 || tag > 5) return;
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kEditButtonOperation,
                                                                  kOperations[tag - 1]);
}

void ViewController::showMessage(const std::string& message) {
    auto alert = std::make_shared<ui::AlertView>("Message", message, std::weak_ptr<ui::AlertViewDelegate>(), "OK");
    alert->show();
}
