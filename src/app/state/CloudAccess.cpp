/*
 * Tells which clouds are linked and holds a shared transport and redirect origin. Those two live
 * in one function-local static, built at first use, and each access takes its mutex. The linked
 * checks cache nothing here: each call asks the Dropbox session, the kLogin default or the
 * keychain again, so a sign-out elsewhere needs no call into this code.
 */
#include "app/state/CloudAccess.h"

#include <mutex>

#include "app/state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CloudSettings.h"
#include "platform/net/CurlTransport.h"

namespace {

struct Connections {
    std::mutex mutex;
    std::shared_ptr<platform::net::HttpTransport> transport;
    std::string redirectOrigin = "http://127.0.0.1:8080";
};

Connections& connections() {
    static Connections shared;
    return shared;
}

}  // namespace

std::shared_ptr<platform::net::HttpTransport> CloudAccess::transport() {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    // Made on first demand, and again after setTransport was given null. Callers get their own
    // shared_ptr, so a later replacement leaves theirs alive.
    if (!c.transport) c.transport = std::make_shared<platform::net::CurlTransport>();
    return c.transport;
}

void CloudAccess::setTransport(std::shared_ptr<platform::net::HttpTransport> transport) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    c.transport = std::move(transport);
}

void CloudAccess::setRedirectOrigin(std::string origin) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    c.redirectOrigin = std::move(origin);
}

std::string CloudAccess::redirectUri(const std::string& service) {
    auto& c = connections();
    std::lock_guard lock(c.mutex);
    // Service "x" gives the origin followed by "/oauth/x"; an origin that ends in a slash would
    // double it.
    return c.redirectOrigin + "/oauth/" + service;
}

platform::clouds::gdrive::GDriveEndpoints CloudAccess::gdriveEndpoints() {
    return platform::clouds::gdrive::GDriveEndpoints::fromSettings(platform::net::CloudSettings::current());
}

std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization> CloudAccess::googleDriveAuthorization() {
    const auto& settings = platform::net::CloudSettings::current();
    return platform::clouds::gdrive::GDriveAuthorization::authForGoogleFromKeychainForName(
        kGoogleDriveKeychainItem, settings.googleClientId, settings.googleClientSecret);
}

bool CloudAccess::isDropboxLinked() {
    auto session = platform::clouds::dropbox::DBSession::sharedSession();
    return session && session->isLinked();
}

bool CloudAccess::isSkyDriveLinked() {
    // Reads the flag that the last sign-in or unlinking stored, without asking the live client.
    return platform::foundation::UserDefaults::standardUserDefaults().boolForKey(user_default_keys::kLogin);
}

bool CloudAccess::isGoogleDriveLinked() { return googleDriveAuthorization()->canAuthorize(); }
