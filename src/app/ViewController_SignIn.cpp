/*
 * Signs the user in to SkyDrive and Google Drive, signs out of the latter, and announces the
 * outcome through notifications. The SkyDrive path runs from skyDriveLogin through the Live client
 * and comes back in authCompleted or authFailed, with a text state that names the stage. The
 * Google path shows its own sign-in screen and ends in a callback or in the back button. A missing
 * setting is shown to the user, while later errors go to the log.
 */
#include "app/ViewController.h"

#include <sstream>

#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/SkyDriveSignIn.h"
#include "state/GDriveSignInViewController.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CloudSettings.h"
#include "platform/ui/Button.h"

namespace live = platform::clouds::live;
namespace ui = platform::ui;
using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

namespace {

void handleError(const platform::foundation::Error& error, const std::string& context) {
    log("Error detail: " + error.message + " (" + context + ")");
}

}  // namespace

void ViewController::skyDriveLogin() { configureLiveClientWithScopes(CloudAccess::kSkyDriveScopes); }

void ViewController::configureLiveClientWithScopes(const std::string& scopes) {
    // A returned value is text for the user; no value means there is nothing to report.
    if (auto missing = skydrive_sign_in::configureLiveClientWithScopes(scopes, sharedAs<ViewController>())) showMessage(*missing);
}

void ViewController::loginWithScopes(const std::string& scopes) {
    skydrive_sign_in::loginWithScopes(scopes, this, sharedAs<ViewController>());
}

void ViewController::authCompleted(live::LiveConnectSessionStatus, std::shared_ptr<const live::LiveConnectSession>,
                                   const std::string& userState) {
    // Any state but "login" leads on to the login itself, started here with empty scopes. The
    // stored flag and the notifications below wait for the call whose state is "login".
    if (userState != "login") {
        loginWithScopes({});
        return;
    }
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(true, user_default_keys::kLogin);
    defaults.synchronize();
    NotificationCenter::defaultCenter().post(notification_names::kUnLinkAccount);
    NotificationCenter::defaultCenter().post(notification_names::kloadFilesAndFolders);
}

void ViewController::authFailed(const platform::foundation::Error& error, const std::string& userState) {
    // Only a failed login clears the stored flag; a failure at another stage leaves the last
    // answer in place.
    if (userState == "login") {
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setBool(false, user_default_keys::kLogin);
        defaults.synchronize();
    }
    handleError(error, "auth failed during " + userState);
}

void ViewController::googleDriveLogin() {
    if (auto missing = platform::net::CloudSettings::current().missingSettingMessage(platform::net::CloudService::GoogleDrive)) {
        showMessage(*missing);
        return;
    }
    // This object holds the sign-in screen, which is given the callback, so a shared pointer
    // captured there would make the two keep each other alive.
    std::weak_ptr<ViewController> weak = sharedAs<ViewController>();
    auto signIn = std::make_shared<GDriveSignInViewController>(
        [weak](GDriveSignInViewController& signInView, std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization>,
               std::optional<platform::foundation::Error> error) {
            signInView.dismissViewController(true);
            auto self = weak.lock();
            // The root screen may be gone by now. Only this reset depends on it; the log entry and
            // the notifications go out all the same.
            if (self) self->m_googleSignInController.reset();
            if (error) {
                log("Google Drive sign-in failed: " + error->message);
                return;
            }
            NotificationCenter::defaultCenter().post(notification_names::kUnLinkAccount);
            NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
        });
    signIn->backButton()->setHidden(false);
    signIn->backButton()->addTarget(ui::control_event::kTouchUpInside, [weak](ui::Control& sender) {
        if (auto self = weak.lock()) self->GDRivebackButton(sender);
    }, this);
    m_googleSignInController = signIn;
    presentViewController(signIn, true);
}

void ViewController::GDRivebackButton(ui::UiObject&) {
    // The sign-in is cancelled before its screen is dismissed. The member is tested again on the
    // next line because the completion callback clears it whenever it runs.
    if (auto signIn = std::dynamic_pointer_cast<GDriveSignInViewController>(m_googleSignInController)) signIn->cancel();
    if (m_googleSignInController) m_googleSignInController->dismissViewController(true);
    m_googleSignInController.reset();
}

void ViewController::logoutGoogleDrive() {
    // A failed removal is only logged, and the notification follows in either case.
    if (auto status = platform::clouds::gdrive::GDriveAuthorization::removeAuthFromKeychainForName(CloudAccess::kGoogleDriveKeychainItem); !status) {
        log("Google Drive sign-out: " + status.error().message);
    }
    NotificationCenter::defaultCenter().post(notification_names::kUnLinkAccount);
}
