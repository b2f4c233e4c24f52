/*
 * Lays out a small cloud menu for its current mode and carries out the taps on its buttons. The
 * mode string has to be set before the view loads, because viewDidLoad builds the layout from it,
 * and a tap reads it again to choose between unlinking, linking, the name prompt and the push
 * sync. In the two account modes the sender's tag says which cloud is meant. Results go out as
 * notifications, and a SkyDrive sign-out is answered later through authCompleted.
 */
#include "app/AddDropBox.h"

#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "state/SkyDriveSignIn.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CloudSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace ui = platform::ui;
using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

namespace {

// Tags the sender has to carry in the two account modes; any other value matches no case in
// unlinkAccount or addAccount and changes no account.
enum CloudTag { kDropboxTag = 1, kSkyDriveTag = 2, kGoogleDriveTag = 3 };

// A null firstButtonTitle is what marks an account menu: layOutMode then shows the account view
// instead of cutting the menu down to one button.
struct ModeLayout {
    const char* mode;
    ui::Size contentSize;
    const char* title;
    const char* firstButtonTitle;
};

constexpr ModeLayout kLayouts[] = {
    {AddDropBox::kUnlinkAccountMode, {320, 162}, "Unlink account", nullptr},
    {AddDropBox::kAddAccountMode, {320, 162}, "New Cloud", nullptr},
    {AddDropBox::kCreateFolderMode, {320, 52}, "New Folder", "Add new folder"},
    {AddDropBox::kSyncMode, {320, 52}, "", "Push Sync Update"},
    {AddDropBox::kAddPhotoAlbumMode, {320, 52}, "", "Add New Album"},
};

void setTitleForAllStates(ui::Button& button, const std::string& title) {
    button.setTitle(title, ui::ControlState::Normal);
    button.setTitle(title, ui::ControlState::Highlighted);
}

}  // namespace

void AddDropBox::registerClass() {
    ControllerClasses::registerClass(kClassName, [](const std::string& nibName) {
        return std::make_shared<AddDropBox>(nibName.empty() ? kInterfaceName : nibName);
    });
}

AddDropBox::AddDropBox(std::string nibName) : ui::ViewController(std::move(nibName)) {
    declareOutlet("customTableView", m_customTableView);
    declareOutlet("addAccountView", m_addAccountView);
    declareOutlet("buttonFirstForCloud", m_buttonFirstForCloud);
    declareOutlet("buttonSecondForCloud", m_buttonSecondForCloud);
    declareOutlet("buttonThirdForCloud", m_buttonThirdForCloud);
    declareAction("addCloudAccount:", [this](ui::UiObject& sender) { addCloudAccount(sender); });
}

// Lazy route to the shared state. Code that reads objApp directly depends on viewDidLoad, the
// alert handler or an earlier call of this having filled it.
AppDelegate& AddDropBox::app() {
    // The container's instance never loads its view, so it fetches the state object when it acts.
    if (!objApp) objApp = &AppDelegate::shared();
    return *objApp;
}

void AddDropBox::viewDidLoad() {
    objApp = &AppDelegate::shared();
    layOutMode();
}

// Takes the first row whose text equals the mode; a std::string is compared, so contents count and
// not pointers. With an unknown mode no size or title is set, but the table background and
// navigation bar are still handled.
void AddDropBox::layOutMode() {
    if (m_customTableView) {
        m_customTableView->setBackgroundView(nullptr);
        m_customTableView->setBackgroundColor(ui::Color::clear());
    }
    for (const auto& layout : kLayouts) {
        if (m_stringToSetScreen != layout.mode) continue;
        setContentSizeForViewInPopover(layout.contentSize);
        setTitle(layout.title);
        if (!m_buttonFirstForCloud || !m_buttonSecondForCloud || !m_buttonThirdForCloud || !m_addAccountView) break;
        if (layout.firstButtonTitle) {
            // One-button menus: only the first button shows, under the mode's own title.
            setTitleForAllStates(*m_buttonFirstForCloud, layout.firstButtonTitle);
            m_buttonSecondForCloud->setHidden(true);
            m_buttonThirdForCloud->setHidden(true);
        } else {
            if (m_customTableView) m_customTableView->setAlpha(0);
            m_addAccountView->setAlpha(1);
        }
        // Only unlinking rewrites the three buttons; New Cloud keeps what the interface gave them.
        // Titles pair with buttons by position, while a tap goes by tag, so the first button has
        // to carry tag 1, and so on.
        if (m_stringToSetScreen == kUnlinkAccountMode) {
            const char* const titles[] = {"Unlink DropBox Account", "Unlink SkyDrive Account", "Unlink GoogleDrive Account"};
            const std::shared_ptr<ui::Button> buttons[] = {m_buttonFirstForCloud, m_buttonSecondForCloud, m_buttonThirdForCloud};
            for (int i = 0; i < 3; ++i) {
                setTitleForAllStates(*buttons[i], titles[i]);
                buttons[i]->setTitleColor(ui::Color::whiteColor());
                buttons[i]->setBackgroundImage(ui::Image::named("button-red.png"));
            }
        }
        break;
    }
    if (auto stack = navigationController()) stack->setNavigationBarHidden(true);
}

void AddDropBox::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (m_customTableView) {
        m_customTableView->setSectionHeaderHeight(0);
        m_customTableView->setSectionFooterHeight(0);
    }
}

void AddDropBox::postDismissPopover() {
    NotificationCenter::defaultCenter().post(notification_names::kdismissPopOverViewHome);
}

// With answerHere this menu is the alert's delegate, and the tap arrives in
// alertViewClickedButtonAtIndex, where "Ok" reopens the name prompt. Otherwise the weak pointer
// stays empty and the tap does not come back here.
void AddDropBox::showMessage(const std::string& title, const std::string& message, const std::string& button,
                             bool answerHere) {
    std::weak_ptr<ui::AlertViewDelegate> delegate;
    if (answerHere) delegate = sharedAs<AddDropBox>();
    auto alert = std::make_shared<ui::AlertView>(title, message, delegate, std::nullopt, std::vector<std::string>{button});
    alert->show();
}

// Falling out of the chain of modes closes the popover, while an early return keeps it open. For
// example, tag 1 in unlink mode without a Dropbox link shows the message and returns; tag 2 goes
// through unlinkAccount and then closes.
void AddDropBox::addCloudAccount(ui::UiObject& sender) {
    const int tag = sender.tag();
    if (m_stringToSetScreen == kUnlinkAccountMode) {
        m_isCreatingAlbum = false;
        if (tag == kDropboxTag && !CloudAccess::isDropboxLinked()) {
            // Nothing to unlink: said, and the popover stays for the other accounts.
            showMessage("No Dropbox Account", "Please add a Dropbox account", "Ok");
            return;
        }
        unlinkAccount(tag);
    } else if (m_stringToSetScreen == kSyncMode) {
        if (mayStartPushSync()) getKeyArray();
    } else if (m_stringToSetScreen == kAddAccountMode) {
        m_isCreatingAlbum = false;
        addAccount(tag);
    } else if (m_stringToSetScreen == kCreateFolderMode) {
        // Has to be set before the prompt opens, because the answer arrives later and reads it to
        // tell an album from a folder. A true left from an album prompt would turn this folder
        // into an album.
        m_isCreatingAlbum = false;
        if (app().screenStorage() == Storage::Dropbox && !CloudAccess::isDropboxLinked()) {
            // The popover stays open, so the person can pick another storage or link Dropbox first.
            showMessage("No Dropbox Account", "Please add a Dropbox account", "Ok");
            return;
        }
        createFolder(false);
    } else if (m_stringToSetScreen == kAddPhotoAlbumMode) {
        m_isCreatingAlbum = true;
        createFolder(true);
    }
    postDismissPopover();
}

bool AddDropBox::mayStartPushSync() {
    // A push sync syncs the folders attached to Dropbox; without a link or an attached folder it has
    // nothing to do, and the person is told why rather than seeing nothing happen.
    if (!CloudAccess::isDropboxLinked()) {
        showMessage("No Dropbox Account", "Please add a Dropbox account", "Ok");
        return false;
    }
    if (UserDefaults::standardUserDefaults().dictionaryForKey(user_default_keys::kDropBoxPath).empty()) {
        showMessage("Message", "No folder is synced with Dropbox yet: in the Dropbox list choose Edit, tick a folder and tap Sync.", "OK");
        return false;
    }
    return true;
}

void AddDropBox::unlinkAccount(int tag) {
    auto& center = NotificationCenter::defaultCenter();
    switch (tag) {
        case kDropboxTag:
            if (CloudAccess::isDropboxLinked()) {
                platform::clouds::dropbox::DBSession::sharedSession()->unlinkAll();
                postDismissPopover();
                center.post(notification_names::kUnLinkAccount);
            }
            break;
        case kSkyDriveTag:
            if (auto client = skydrive_sign_in::clientToSignOut()) {
                client->logout();
                // "Logout" is the userState by which authCompleted recognises the answer, so the
                // two literals have to stay equal.
                client->logoutWithDelegate(sharedAs<AddDropBox>(), "Logout");
            }
            // Done without waiting for the client's answer, and also when there is no client, so
            // the stored login flag is cleared either way.
            UserDefaults::standardUserDefaults().setBool(false, user_default_keys::kLogin);
            center.post(notification_names::kUnLinkAccount);
            break;
        case kGoogleDriveTag:
            center.post(notification_names::kUnLinkAccount);
            if (auto push = app().objPush()) push->logoutGoogleDrive();
            break;
        default:
            break;
    }
}

void AddDropBox::addAccount(int tag) {
    switch (tag) {
        case kDropboxTag: {
            if (CloudAccess::isDropboxLinked()) {
                log("Dropbox already linked");
                break;
            }
            auto session = platform::clouds::dropbox::DBSession::sharedSession();
            const auto missing = platform::net::CloudSettings::current().missingSettingMessage(
                platform::net::CloudService::Dropbox);
            // Either reason stops the link. A missing setting brings its own message; a null
            // session without one falls back to the fixed text.
            if (!session || missing) {
                showMessage("Message", missing.value_or("Dropbox is not set up in this run."), "OK");
                break;
            }
            if (auto status = session->linkFromController(sharedAs<AddDropBox>()); !status) {
                showMessage("Message", status.error().message, "OK");
            }
            break;
        }
        case kSkyDriveTag:
            if (auto push = app().objPush()) push->skyDriveLogin();
            break;
        case kGoogleDriveTag:
            if (auto push = app().objPush()) push->googleDriveLogin();
            break;
        default:
            break;
    }
}

void AddDropBox::authCompleted(platform::clouds::live::LiveConnectSessionStatus,
                               std::shared_ptr<const platform::clouds::live::LiveConnectSession>,
                               const std::string& userState) {
    // Only the answer to the sign-out from unlinkAccount counts. That method has already posted
    // the same notice, so listeners have to cope with hearing it twice for one sign-out.
    if (userState != "Logout") return;
    UserDefaults::standardUserDefaults().setBool(false, user_default_keys::kLogin);
    NotificationCenter::defaultCenter().post(notification_names::kUnLinkAccount);
}
