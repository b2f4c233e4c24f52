#include "services/SharedDriveService.h"

#include "state/CloudAccess.h"

std::shared_ptr<platform::clouds::gdrive::GDriveService> SharedDriveService::service() {
    auto transport = CloudAccess::transport();
    if (!m_service || transport != m_transport) {
        m_transport = transport;
        m_service = platform::clouds::gdrive::GDriveService::create(CloudAccess::gdriveEndpoints(), transport);
    }
    m_service->setAuthorizer(CloudAccess::googleDriveAuthorization());
    return m_service;
}
