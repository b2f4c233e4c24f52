/*
 * Links and unlinks the three clouds, choosing the service by the exact title passed in. Dropbox
 * hands over to its shared session, SkyDrive answers later through authCompleted and authFailed,
 * and Google Drive presents a sign-in controller that reports to a callback. SkyDrive's link state
 * is the kLogin default, which these methods write; Google Drive's is its keychain item. A service
 * with a missing setting shows a message instead of starting.
 */
#include "app/iPhoneCloudScreen.h"

#include <sstream>

#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/SkyDriveSignIn.h"
#include "state/GDriveSignInViewController.h"
#include "platform/ui/Button.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CloudSettings.h"
#include "platform/ui/TableView.h"

namespace live = platform::clouds::live;
using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
using platform::net::CloudService;
using platform::net::CloudSettings;

namespace {

}  // namespace

void iPhoneCloudScreen::addCloud(const std::string& title) {
    if (title == "Add DropBox") {
        if (CloudAccess::isDropboxLinked()) return;
        auto session = platform::clouds::dropbox::DBSession::sharedSession();
        // A missing setting is reported first; the general text appears only when the settings are
        // complete yet no shared session exists. Past this check session is not null, which the
        // link call relies on.
        if (auto missing = CloudSettings::current().missingSettingMessage(CloudService::Dropbox); missing || !session) {
            showMessage(missing.value_or("Dropbox is not set up in this run."));
            return;
        }
        if (auto status = session->linkFromController(sharedAs<iPhoneCloudScreen>()); !status) {
            showMessage(status.error().message);
        }
    } else if (title == "Add MS SkyDrive") {
        skyDriveLogin();
    } else if (title == "Add GoogleDrive") {
        googleDriveLogin();
    }
}

void iPhoneCloudScreen::unlinkCloud(const std::string& title) {
    if (title == "Unlink Dropbox") {
        if (auto session = platform::clouds::dropbox::DBSession::sharedSession()) session->unlinkAll();
    } else if (title == "Unlink SkyDrive") {
        if (auto client = skydrive_sign_in::clientToSignOut()) {
            client->logout();
            client->logoutWithDelegate(sharedAs<iPhoneCloudScreen>(), "logout");
        }
        // Cleared whether or not there was a client to sign out, because the "logout" answer in
        // authCompleted only writes a log line.
        UserDefaults::standardUserDefaults().setBool(false, user_default_keys::kLogin);
    } else if (title == "Unlink GoogleDrive") {
        logoutGoogleDrive();
    }
}

void iPhoneCloudScreen::skyDriveLogin() { configureLiveClientWithScopes(CloudAccess::kSkyDriveScopes); }

void iPhoneCloudScreen::configureLiveClientWithScopes(const std::string& scopes) {
    if (auto missing = skydrive_sign_in::configureLiveClientWithScopes(scopes, sharedAs<iPhoneCloudScreen>())) showMessage(*missing);
}

void iPhoneCloudScreen::loginWithScopes(const std::string& scopes) {
    skydrive_sign_in::loginWithScopes(scopes, this, sharedAs<iPhoneCloudScreen>());
}

void iPhoneCloudScreen::authCompleted(live::LiveConnectSessionStatus, std::shared_ptr<const live::LiveConnectSession>,
                                      const std::string& userState) {
    if (userState == "logout") {
        log("Logout");
    } else if (userState == "login") {
        // The order matters: isSkyDriveLinked reads this flag, so it is set before the rows are
        // recounted, and the count is fresh before the table reloads.
        UserDefaults::standardUserDefaults().setBool(true, user_default_keys::kLogin);
        calculateNumberOfRows();
        if (m_iPhoneCloudTableView) m_iPhoneCloudTableView->reloadData();
    } else {
        // An answer under any other state leaves kLogin and the rows alone and goes on to
        // loginWithScopes.
        loginWithScopes({});
    }
}

void iPhoneCloudScreen::authFailed(const platform::foundation::Error& error, const std::string& userState) {
    // A failure under another state, such as "logout", leaves the flag as it stands.
    if (userState == "login") UserDefaults::standardUserDefaults().setBool(false, user_default_keys::kLogin);
    log("Error detail: " + error.message + " (auth failed during " + userState + ")");
}

void iPhoneCloudScreen::googleDriveLogin() {
    if (auto missing = CloudSettings::current().missingSettingMessage(CloudService::GoogleDrive)) {
        showMessage(*missing);
        return;
    }
    // The screen owns the controller through m_signInController and the controller holds these
    // callbacks; a strong capture would close that loop and keep both alive.
    std::weak_ptr<iPhoneCloudScreen> weak = sharedAs<iPhoneCloudScreen>();
    auto signIn = std::make_shared<GDriveSignInViewController>(
        [weak](GDriveSignInViewController& signInView, std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization>,
               std::optional<platform::foundation::Error> error) {
            signInView.dismissViewController(true);
            if (auto self = weak.lock()) self->m_signInController.reset();
            if (error) {
                log("Google Drive sign-in failed: " + error->message);
                return;
            }
            NotificationCenter::defaultCenter().post(notification_names::kUnLinkAccount);
            NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
        });
    // A person who does not finish in the browser must be able to leave the waiting screen.
    signIn->backButton()->setHidden(false);
    signIn->backButton()->addTarget(platform::ui::control_event::kTouchUpInside, [weak](platform::ui::Control&) {
        auto self = weak.lock();
        if (!self) return;
        // The field is typed as a plain view controller, so the cast is needed to reach cancel().
        // If the completion callback has already emptied it, the cast gives null and a late tap
        // cancels nothing.
        if (auto waiting = std::dynamic_pointer_cast<GDriveSignInViewController>(self->m_signInController)) {
            waiting->cancel();
            waiting->dismissViewController(true);
        }
        self->m_signInController.reset();
    }, this);
    m_signInController = signIn;
    presentViewController(signIn, true);
}

// Removes the item that CloudAccess::googleDriveAuthorization reads, so there is no separate flag
// to clear. A failed removal is only logged.
void iPhoneCloudScreen::logoutGoogleDrive() {
    if (auto status = platform::clouds::gdrive::GDriveAuthorization::removeAuthFromKeychainForName(
            CloudAccess::kGoogleDriveKeychainItem);
        !status) {
        log("Google Drive sign-out: " + status.error().message);
    }
}
