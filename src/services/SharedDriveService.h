#pragma once

#include <memory>

#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/net/HttpTransport.h"

// The one Drive client object of a class of callers (the listing worker, the root browser): made at
// first use with fetching of every page and retries, and with the keychain's authorisation set
// afresh before each request, so a sign-in or sign-out counts from the next request on. When the
// application installs another transport (tests, a restart of the clients) the object is made anew.
class SharedDriveService {
public:
    std::shared_ptr<platform::clouds::gdrive::GDriveService> service();
    // The object made at an earlier use, if any; nothing is made or authorised here.
    std::shared_ptr<platform::clouds::gdrive::GDriveService> made() const { return m_service; }

private:
    std::shared_ptr<platform::net::HttpTransport> m_transport;
    std::shared_ptr<platform::clouds::gdrive::GDriveService> m_service;
};
