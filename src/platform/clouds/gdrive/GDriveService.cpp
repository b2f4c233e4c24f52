#include "platform/clouds/gdrive/GDriveService.h"

#include <cstdint>
#include <map>
#include <string>

#include "platform/clouds/gdrive/GDriveErrors.h"
#include "platform/clouds/gdrive/GDriveQueryRun.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/RequestRunner.h"

namespace platform::clouds::gdrive {

using foundation::Error;
using foundation::Result;

namespace {

net::RetryPolicy driveRetryPolicy() {
    net::RetryPolicy policy;
    policy.isRetryable = isRateLimitAnswer;
    return policy;
}

// One sign-in session per account (keychain item, client and token endpoint) for every service
// object and every fetch, so that parallel requests meeting an expired token wait for one refresh
// rather than each spending the refresh token on its own. Held weakly: a session lives while a
// fetch uses it. Main run loop only, as the sessions are.
std::shared_ptr<net::OAuth2Session> accountSession(net::OAuth2Config config,
                                                   const std::shared_ptr<net::HttpTransport>& transport) {
    static std::map<std::string, std::weak_ptr<net::OAuth2Session>> sessions;
    std::erase_if(sessions, [](const auto& entry) { return entry.second.expired(); });
    const std::string key = config.keychainItem + '\n' + config.clientId + '\n' + config.tokenUrl + '\n' +
                            std::to_string(reinterpret_cast<std::uintptr_t>(transport.get()));
    if (auto session = sessions[key].lock()) return session;
    // Token requests are retried like any other, so a throttled token endpoint does not fail the
    // request that needed the token.
    auto session = net::OAuth2Session::create(std::move(config),
                                              std::make_shared<net::RequestRunner>(transport, driveRetryPolicy()));
    sessions[key] = session;
    return session;
}

}  // namespace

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
    auto session = accountSession(std::move(config), m_transport);
    net::RequestHooks hooks = session->requestHooks(m_authorizer->signIn(), [endpoints = m_endpoints](const net::HttpRequest& request) {
        return endpoints.isDriveUrl(request.url);
    });
    // The hooks hold the session weakly; the fetch keeps it alive for as long as it runs.
    hooks.prepare = [session, prepare = std::move(hooks.prepare)](net::HttpRequest request, auto done) {
        prepare(std::move(request), std::move(done));
    };
    return std::shared_ptr<net::HttpTransport>(
        std::make_shared<net::RequestRunner>(m_transport, driveRetryPolicy(), std::move(hooks)));
}

void GDriveService::executeQuery(const GDriveQuery& query, Completion completion) {
    auto run = std::make_shared<GDriveQueryRun>(m_endpoints, m_fetcherService, query, m_uploadChunkSize, std::move(completion));
    run->start();
}

}  // namespace platform::clouds::gdrive
