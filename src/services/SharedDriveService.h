#pragma once

#include <memory>

#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/OAuth2Session.h"

// The one Drive client object of a class of callers (the listing worker, the root browser, a run):
// made at first use with fetching of every page and retries, and with the keychain's authorisation set
// afresh before each request, so a sign-in or sign-out counts from the next request on. The object of
// a run is bound to the sign-in the run began under: once the account is signed out or signed in
// again, its requests fail as signed-out ones do. When the application installs another transport
// (tests, a restart of the clients) the object is made anew.
class SharedDriveService {
public:
    SharedDriveService() = default;
    explicit SharedDriveService(platform::net::SignIn runSignIn) : m_bound(true), m_runSignIn(std::move(runSignIn)) {}
    // Bound to the sign-in of now.
    static SharedDriveService forRunBegunNow();

    std::shared_ptr<platform::clouds::gdrive::GDriveService> service();
    // The object made at an earlier use, if any; nothing is made or authorised here.
    std::shared_ptr<platform::clouds::gdrive::GDriveService> made() const { return m_service; }

private:
    bool m_bound = false;
    platform::net::SignIn m_runSignIn;
    std::shared_ptr<platform::net::HttpTransport> m_transport;
    std::shared_ptr<platform::clouds::gdrive::GDriveService> m_service;
};
