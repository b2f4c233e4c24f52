#include "platform/clouds/gdrive/GDriveService.h"

#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/clouds/gdrive/GDriveQueryRun.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/RequestRunner.h"

namespace platform::clouds::gdrive {

using foundation::Error;
using foundation::Result;

std::shared_ptr<GDriveService> GDriveService::create(GDriveEndpoints endpoints, std::shared_ptr<net::HttpTransport> transport) {
    auto service = std::shared_ptr<GDriveService>(new GDriveService(std::move(endpoints), std::move(transport)));
    std::weak_ptr<GDriveService> weak = service;
    service->m_fetcherService = GDriveFetcherService::create([weak]() -> Result<std::shared_ptr<net::HttpTransport>> {
        if (auto self = weak.lock()) return self->authorisedTransport();
        return Error{kGDriveErrorDomain, kGDriveServiceGone, "The Google Drive service has been released."};
    });
    return service;
}

GDriveService::GDriveService(GDriveEndpoints endpoints, std::shared_ptr<net::HttpTransport> transport)
    : m_endpoints(std::move(endpoints)), m_transport(std::move(transport)) {}

Result<std::shared_ptr<net::HttpTransport>> GDriveService::authorisedTransport() {
    if (!m_authorizer || !m_authorizer->canAuthorize())
        return Error{kGDriveErrorDomain, kGDriveNotAuthorized, "Google Drive is not linked. Sign in to Google Drive first."};

    net::OAuth2Config config;
    config.keychainItem = m_authorizer->keychainItemName();
    config.authorizeUrl = m_endpoints.authorizeUrl;
    config.tokenUrl = m_endpoints.tokenUrl;
    config.clientId = m_authorizer->clientId();
    config.clientSecret = m_authorizer->clientSecret();
    // The session reads the keychain item at every use, so one made per fetch sees the latest tokens.
    auto session = net::OAuth2Session::create(std::move(config), m_transport);
    net::RequestHooks hooks = session->requestHooks([endpoints = m_endpoints](const net::HttpRequest& request) {
        return endpoints.isDriveUrl(request.url);
    });
    // The hooks hold the session weakly; the fetch keeps it alive for as long as it runs.
    hooks.prepare = [session, prepare = std::move(hooks.prepare)](net::HttpRequest request, auto done) {
        prepare(std::move(request), std::move(done));
    };
    net::RetryPolicy policy;
    policy.isRetryable = isRateLimitAnswer;
    return std::shared_ptr<net::HttpTransport>(
        std::make_shared<net::RequestRunner>(m_transport, std::move(policy), std::move(hooks)));
}

void GDriveService::executeQuery(const GDriveQuery& query, Completion completion) {
    auto run = std::make_shared<GDriveQueryRun>(m_endpoints, m_fetcherService, query, m_uploadChunkSize, std::move(completion));
    run->start();
}

}  // namespace platform::clouds::gdrive
