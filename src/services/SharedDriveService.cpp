/*
 * Hands out one Drive client, rebuilt when the installed transport changes and given its
 * authorizer again on each call.
 */
#include "services/SharedDriveService.h"

#include "state/CloudAccess.h"

SharedDriveService SharedDriveService::forRunBegunNow() {
    return SharedDriveService(CloudAccess::googleDriveAuthorization()->signIn());
}

std::shared_ptr<platform::clouds::gdrive::GDriveService> SharedDriveService::service() {
    auto transport = CloudAccess::transport();
    if (!m_service || transport != m_transport) {
        m_transport = transport;
        m_service = platform::clouds::gdrive::GDriveService::create(CloudAccess::gdriveEndpoints(), transport);
    }
    auto authorization = CloudAccess::googleDriveAuthorization();
    // A kept client would otherwise go on with the authorizer of an earlier call.
    m_service->setAuthorizer(m_bound ? authorization->boundTo(m_runSignIn) : std::move(authorization));
    return m_service;
}
