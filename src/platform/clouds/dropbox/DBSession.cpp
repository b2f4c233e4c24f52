/*
 * Ties one app key to an OAuth sign-in and builds the transports for API requests. Linking opens
 * the authorize address through a process-wide hook, which must be set first; the browser's return
 * comes in through handleOpenURL, which has the OAuth session take it and then tells the link
 * handler. Token and API requests share one underlying transport, each behind a retrying runner of
 * its own.
 */
#include "platform/clouds/dropbox/DBSession.h"

#include "platform/clouds/dropbox/DBError.h"
#include "platform/clouds/dropbox/DropboxWire.h"
#include "platform/foundation/Log.h"
#include "platform/net/CurlTransport.h"
#include "platform/net/RequestRunner.h"

namespace platform::clouds::dropbox {

using foundation::Error;
using foundation::Status;

namespace {

enum SessionErrorCode { kMissingSetting = 1, kNoBrowser = 2 };

// Null until setSharedSession is called, so sharedSession can return null. The reference lets the
// getter and the setter work on the same pointer.
std::shared_ptr<DBSession>& sharedSlot() {
    // Never destroyed, so a call late in the exit finds it; what it holds is released by ProgramObjects.
    static auto* session = new std::shared_ptr<DBSession>();
    return *session;
}

DBSession::OpenURLHook& openURLHook() {
    static DBSession::OpenURLHook hook;
    return hook;
}

Error sessionError(int code, std::string message) { return {kDBErrorDomain, code, std::move(message)}; }

}  // namespace

// The constructor is private, which rules out std::make_shared. The session must be owned by a
// shared_ptr for weak_from_this in handleOpenURL to work.
std::shared_ptr<DBSession> DBSession::create(std::string appKey, std::string root, DBSessionConfig config) {
    return std::shared_ptr<DBSession>(new DBSession(std::move(appKey), std::move(root), std::move(config)));
}

// m_oauth is made in the body because it needs the transport and the other members ready. The body
// reads the members, as the key, endpoints and return address have been moved out of the
// parameters.
DBSession::DBSession(std::string appKey, std::string root, DBSessionConfig config)
    : m_appKey(std::move(appKey)),
      m_root(std::move(root)),
      m_endpoints(std::move(config.endpoints)),
      m_redirectUri(std::move(config.redirectUri)),
      m_transport(config.transport ? config.transport : std::make_shared<net::CurlTransport>()),
      m_requestRetry(config.retry) {
    net::OAuth2Config oauth;
    oauth.keychainItem = kDropboxKeychainItem;
    oauth.authorizeUrl = m_endpoints.authorizeUrl;
    oauth.tokenUrl = m_endpoints.tokenUrl;
    oauth.clientId = m_appKey;
    oauth.redirectUri = m_redirectUri;
    // Makes Dropbox issue a refresh token beside the short-lived access token; without it the link
    // would last only as long as that first token.
    oauth.extraAuthorizeParams = {{"token_access_type", "offline"}};
    m_oauth = net::OAuth2Session::create(oauth, std::make_shared<net::RequestRunner>(m_transport, config.retry));
    // Changes only the session's own copy of the policy, so API requests retry such conflicts
    // while token requests keep the rule in config.retry.
    m_requestRetry.isRetryable = wire::isRetryableConflict;
}

// Each call makes a new runner bound to `signIn`; the transport below it and the OAuth session are
// shared.
std::shared_ptr<net::HttpTransport> DBSession::requestTransport(net::SignIn signIn) const {
    return std::make_shared<net::RequestRunner>(m_transport, m_requestRetry, m_oauth->requestHooks(std::move(signIn)));
}

std::shared_ptr<DBSession> DBSession::sharedSession() { return sharedSlot(); }

void DBSession::setSharedSession(std::shared_ptr<DBSession> session) { sharedSlot() = std::move(session); }

void DBSession::setOpenURLHook(OpenURLHook hook) { openURLHook() = std::move(hook); }

bool DBSession::isLinked() const { return m_oauth->isLinked(); }

bool DBSession::isLinkPending() const { return m_oauth->isAuthorizationPending(); }

// All settings are checked before the authorization begins, so a failure there leaves no sign-in
// pending. Success means only that the page was opened; the link's outcome goes to the link
// handler.
Status DBSession::linkFromController(const std::shared_ptr<ui::ViewController>& controller) {
    if (m_appKey.empty()) {
        const auto message = net::CloudSettings::current().missingSettingMessage(net::CloudService::Dropbox);
        return sessionError(kMissingSetting,
                            message.value_or("Dropbox cannot be linked: no app key is set (\"appKey\" under "
                                             "\"dropbox\" in clouds.json, or VELT_DROPBOX_APP_KEY)."));
    }
    if (m_redirectUri.empty())
        return sessionError(kMissingSetting, "Dropbox cannot be linked: the sign-in return address is not set.");
    if (!openURLHook()) return sessionError(kNoBrowser, "Dropbox cannot be linked: no browser is available.");
    m_linkingController = controller;
    // If the page does not open, the attempt just begun is cancelled; otherwise isLinkPending
    // would go on reporting a sign-in that nobody can complete.
    if (!openURLHook()(m_oauth->beginAuthorization())) {
        m_oauth->cancelAuthorization();
        return sessionError(kNoBrowser, "Dropbox cannot be linked: the sign-in page could not be opened.");
    }
    return Status::success();
}

bool DBSession::handleOpenURL(const std::string& url) {
    if (!m_oauth->isRedirect(url)) return false;
    return m_oauth->handleRedirect(url, [weak = weak_from_this()](foundation::Result<net::TokenSet> outcome) {
        const auto self = weak.lock();
        if (!self) return;
        // Cleared before the handler runs, so that a handler which starts another link does not
        // lose the controller it has just set.
        self->m_linkingController.reset();
        const Status status = outcome.ok() ? Status::success() : Status(outcome.error());
        if (!status.ok()) foundation::log("Dropbox link failed: " + status.error().message);
        if (self->m_linkHandler) self->m_linkHandler(status);
    });
}

// The pending sign-in is cancelled first, so that a late return from the browser cannot link the
// account again. A failure to remove the tokens is only logged, not reported to the caller.
void DBSession::unlinkAll() {
    m_oauth->cancelAuthorization();
    m_linkingController.reset();
    if (const Status removed = m_oauth->unlink(); !removed.ok())
        foundation::log("Dropbox unlink could not remove the stored tokens: " + removed.error().message);
}

}  // namespace platform::clouds::dropbox
