/*
 * Keeps the process-wide HTTP transport and redirect origin behind one mutex, and wires the cloud
 * sign-ins to them. connectSignInToPage stores the origin, then derives the redirect addresses and
 * the live environment from it and from the current CloudSettings, so those settings must be in
 * place before it runs. The browser's return later comes in through handleSignInReturn, which
 * matches it against the same origin. releaseClients undoes the wiring, after which signing in
 * needs connectSignInToPage again.
 */
#include "state/CloudAccess.h"

#include <mutex>

#include "state/UserDefaultKeys.h"
#include "state/AppDelegate.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GoogleSignIn.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveConnectEnvironment.h"
#include "platform/ui/Application.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CloudSettings.h"
#include "platform/net/CurlTransport.h"

namespace {

// The mutex guards both fields and is not recursive: transport(), setTransport(),
// setRedirectOrigin() and redirectUri() each lock it, so none of them may be called with it held.
struct Connections {
    std::mutex mutex;
    std::shared_ptr<platform::net::HttpTransport> transport;
    std::string redirectOrigin = "http://127.0.0.1:8080";
};

Connections& connections() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* shared = new Connections();
    return *shared;
}

}  // namespace

std::shared_ptr<platform::net::HttpTransport> CloudAccess::transport() {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    // Tested and filled under the lock, so two threads asking first at the same time still get the
    // same transport.
    if (!c.transport) c.transport = std::make_shared<platform::net::CurlTransport>();
    return c.transport;
}

void CloudAccess::setTransport(std::shared_ptr<platform::net::HttpTransport> transport) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    c.transport = std::move(transport);
}

void CloudAccess::releaseClients() {
    platform::clouds::dropbox::DBSession::setSharedSession(nullptr);
    platform::clouds::dropbox::DBSession::setOpenURLHook({});
    platform::clouds::live::LiveConnectEnvironment::setCurrent(nullptr);
    platform::clouds::gdrive::GoogleSignIn::setOpenUrlHook({});
    platform::net::CloudSettings::setCurrent(nullptr);
    // An empty pointer makes the next transport() build a new one; whoever still holds the old
    // shared pointer keeps that one alive.
    setTransport(nullptr);
}

void CloudAccess::setRedirectOrigin(std::string origin) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    c.redirectOrigin = std::move(origin);
}

std::string CloudAccess::redirectUri(const std::string& service) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    return c.redirectOrigin + "/oauth/" + service;
}

platform::clouds::gdrive::GDriveEndpoints CloudAccess::gdriveEndpoints() {
    return platform::clouds::gdrive::GDriveEndpoints::fromSettings(platform::net::CloudSettings::current());
}

std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization> CloudAccess::googleDriveAuthorization() {
    // The linked test goes through here too, so each isGoogleDriveLinked() call builds a new
    // authorization and holds no earlier answer.
    const auto& settings = platform::net::CloudSettings::current();
    return platform::clouds::gdrive::GDriveAuthorization::authForGoogleFromKeychainForName(
        kGoogleDriveKeychainItem, settings.googleClientId, settings.googleClientSecret);
}

bool CloudAccess::isDropboxLinked() {
    auto session = platform::clouds::dropbox::DBSession::sharedSession();
    return session && session->isLinked();
}

bool CloudAccess::isSkyDriveLinked() {
    // Rests on the stored flag alone, without asking the client or the keychain, so code that
    // signs in or out must keep the flag in step.
    return platform::foundation::UserDefaults::standardUserDefaults().boolForKey(user_default_keys::kLogin);
}

bool CloudAccess::isGoogleDriveLinked() { return googleDriveAuthorization()->canAuthorize(); }

void CloudAccess::connectSignInToPage(const std::string& origin) {
    // Must come first: both redirectUri calls below read the origin stored here.
    setRedirectOrigin(origin);
    const auto openInBrowser = [](const std::string& url) { return platform::ui::Application::shared().openURL(url); };
    platform::clouds::dropbox::DBSession::setOpenURLHook(openInBrowser);
    platform::clouds::gdrive::GoogleSignIn::setOpenUrlHook(openInBrowser);
    platform::clouds::gdrive::GoogleSignIn::setRedirectUri(redirectUri("gdrive"));
    auto live = std::make_shared<platform::clouds::live::LiveConnectEnvironment>();
    live->endpoints = platform::clouds::live::LiveEndpoints::fromSettings(platform::net::CloudSettings::current(),
                                                                         redirectUri("live"));
    live->transport = transport();
    live->openUrl = openInBrowser;
    // Installed only once its fields are filled, so no reader of the current environment meets a
    // half-made one.
    platform::clouds::live::LiveConnectEnvironment::setCurrent(std::move(live));
}

bool CloudAccess::handleSignInReturn(const std::string& url) {
    const auto isReturnOf = [&url](const std::string& service) {
        // A prefix match, because the service appends its answer as a query:
        // "/oauth/gdrive?code=1" still counts as "gdrive".
        return url.rfind(redirectUri(service), 0) == 0;
    };
    if (isReturnOf("gdrive")) return platform::clouds::gdrive::GoogleSignIn::handleRedirectForPendingSignIn(url);
    if (isReturnOf("live")) {
        const auto& client = AppDelegate::shared().liveClient();
        return client && client->handleRedirect(url);
    }
    // Dropbox returns take this way, as does any address that matches neither prefix.
    return platform::ui::Application::shared().handleOpenURL(url);
}
