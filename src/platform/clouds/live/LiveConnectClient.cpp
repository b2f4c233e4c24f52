/*
 * Handles the account side of the client: restoring a session, signing in, cancelling and signing
 * out, plus the transport that adds the token to API calls. The protocol work lies in m_oauth,
 * which is rebuilt when the scopes asked for change, while m_session records the Live scopes
 * granted. A login waits in m_pendingLogin from opening the page until handleRedirect() leads to
 * finishLogin(), or until it is cancelled. Tokens and granted scopes are kept in separate keychain
 * items, so the next start can restore both.
 */
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/clouds/live/LiveOperationDelegate.h"

#include <algorithm>

#include "platform/clouds/live/LiveScopes.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/RequestRunner.h"

namespace platform::clouds::live {

using foundation::Error;
using foundation::Keychain;
using foundation::Result;
using foundation::RunLoop;
using foundation::Status;

namespace {

// Separates words by single spaces, the form in which scopes are both sent and stored: {"a", "b"}
// gives "a b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

Error clientError(int code, std::string message) { return Error{kLiveErrorDomain, code, std::move(message)}; }

}  // namespace

Result<std::shared_ptr<LiveConnectClient>> LiveConnectClient::initWithClientIdScopesDelegateUserState(
    const std::string& clientId, const std::vector<std::string>& scopes, std::shared_ptr<LiveAuthDelegate> delegate,
    const std::string& userState) {
    if (clientId.empty() || clientId == kClientIdPlaceholder)
        return clientError(kLiveInvalidArgument, "The CLIENT_ID value must be specified.");
    std::shared_ptr<LiveConnectClient> client(
        new LiveConnectClient(clientId, scopes, LiveConnectEnvironment::current()));
    client->restoreSession(std::move(delegate), userState);
    return client;
}

LiveConnectClient::LiveConnectClient(std::string clientId, std::vector<std::string> scopes,
                                     LiveConnectEnvironment environment)
    : m_clientId(std::move(clientId)), m_scopes(std::move(scopes)), m_environment(std::move(environment)) {
    configureOAuth(m_scopes);
}

void LiveConnectClient::configureOAuth(const std::vector<std::string>& liveScopes) {
    const std::vector<std::string> graphScopes = graphScopesFor(liveScopes);
    // Compares the mapped Graph scopes, not the Live ones, so requests that map to the same list
    // keep the existing session object and its state.
    if (m_oauth && graphScopes == m_oauthScopes) return;
    m_oauthScopes = graphScopes;
    net::OAuth2Config config;
    config.keychainItem = kKeychainItem;
    config.authorizeUrl = m_environment.endpoints.authorizeUrl;
    config.tokenUrl = m_environment.endpoints.tokenUrl;
    config.clientId = m_clientId;
    config.redirectUri = m_environment.endpoints.redirectUri;
    config.scopes = graphScopes;
    config.extraTokenParams = {{"scope", joined(graphScopes)}};
    // Token requests are retried like any other: a throttled or failing token endpoint must not fail
    // the request that needed the token.
    m_oauth = net::OAuth2Session::create(
        std::move(config), std::make_shared<net::RequestRunner>(m_environment.transport, m_environment.retryPolicy));
}

std::shared_ptr<net::HttpTransport> LiveConnectClient::transportFor(net::SignIn signIn) const {
    // Only calls to the API carry the token: download, upload-session and copy-monitor URLs are
    // pre-signed and may live on other hosts.
    const std::string apiBase = m_environment.endpoints.graphApiBase;
    // The slash added to the base makes the match end at a path boundary: a base ending in "/v1.0"
    // matches "/v1.0/me" but not "/v1.0x/me".
    auto hooks = m_oauth->requestHooks(
        std::move(signIn), [apiBase](const net::HttpRequest& request) { return request.url.starts_with(apiBase + "/"); });
    return std::make_shared<net::RequestRunner>(m_environment.transport, m_environment.retryPolicy, std::move(hooks));
}

void LiveConnectClient::restoreSession(std::shared_ptr<LiveAuthDelegate> delegate, const std::string& userState) {
    // The tokens decide whether anyone is signed in; the stored scopes only say what that sign-in
    // covers. Without a scopes item the creation scopes are assumed.
    if (m_oauth->isLinked()) {
        const auto stored = Keychain::shared().item(kScopesKeychainItem);
        m_session = std::make_shared<LiveConnectSession>(stored ? splitLiveScopes(*stored) : m_scopes);
    }
    // The session is captured by value, so the answer describes the state found here even if a
    // logout runs before the loop reaches it. With no session the status is Unknown, not
    // NotConnected.
    RunLoop::main().post(
        [delegate = std::move(delegate), session = m_session, userState] {
            if (delegate)
                delegate->authCompleted(session ? LiveConnectSessionStatus::Connected : LiveConnectSessionStatus::Unknown,
                                        session, userState);
        },
        "LiveConnectClient init");
}

Status LiveConnectClient::login(const void*, std::vector<std::string> scopes, std::shared_ptr<LiveAuthDelegate> delegate,
                                const std::string& userState) {
    // Checked before the scopes, so while a sign-in waits, even a request the present session
    // covers is refused.
    if (m_pendingLogin) return clientError(kLiveLoginPending, "Another login operation is already in progress.");
    // Scopes already granted need no page, and an empty list stands for the creation scopes.
    if (m_session && liveScopesCover(m_session->scopes(), scopes.empty() ? m_scopes : scopes)) {
        RunLoop::main().post(
            [delegate, session = m_session, userState] {
                if (delegate) delegate->authCompleted(LiveConnectSessionStatus::Connected, session, userState);
            },
            "LiveConnectClient login");
        return Status::success();
    }
    // A new sign-in asks for the creation scopes too, so that it never narrows what the session may do.
    std::vector<std::string> wanted = m_scopes;
    // Adds only what is not there yet: creation scopes {a, b} with {b, c} asked for give {a, b,
    // c}.
    for (const std::string& scope : scopes)
        if (std::find(wanted.begin(), wanted.end(), scope) == wanted.end()) wanted.push_back(scope);
    // Must come before beginAuthorization(), as it may replace m_oauth, and the page and its
    // redirect have to belong to the same session object.
    configureOAuth(wanted);
    // Set before the page opens, because handleRedirect() refuses a redirect while no login is
    // pending.
    m_pendingLogin = PendingLogin{delegate, userState, wanted};
    const std::string page = m_oauth->beginAuthorization();
    if (!m_environment.openUrl || !m_environment.openUrl(page)) {
        // Undoes both halves of the waiting sign-in, so that the next login() is not refused as
        // already in progress.
        m_oauth->cancelAuthorization();
        m_pendingLogin.reset();
        RunLoop::main().post(
            [delegate, userState] {
                if (delegate)
                    delegate->authFailed(clientError(kLiveNoBrowser, "The sign-in page could not be opened."), userState);
            },
            "LiveConnectClient login");
    }
    // Also returned when the page could not be opened, since the delegate hears of that. An error
    // status means the call was refused and its delegate gets no answer.
    return Status::success();
}

bool LiveConnectClient::handleRedirect(const std::string& url) {
    if (!m_pendingLogin || !m_oauth->isRedirect(url)) return false;
    // The exchange does not keep the client alive: if it is released meanwhile, the outcome is
    // dropped and the delegate hears nothing.
    std::weak_ptr<LiveConnectClient> weak = weak_from_this();
    return m_oauth->handleRedirect(url, [weak](Result<net::TokenSet> outcome) {
        if (auto self = weak.lock()) self->finishLogin(std::move(outcome));
    });
}

void LiveConnectClient::finishLogin(Result<net::TokenSet> outcome) {
    // The login may have been cancelled while the code was being exchanged; its delegate is then
    // answered by cancelLogin() alone.
    if (!m_pendingLogin) return;
    const PendingLogin login = *m_pendingLogin;
    // Cleared before the delegate is called, so that the delegate may start another login from its
    // answer.
    m_pendingLogin.reset();
    if (!outcome) {
        if (login.delegate) login.delegate->authFailed(outcome.error(), login.userState);
        return;
    }
    // Stored before m_session changes: if the keychain refuses, the previous session object stays
    // and the login is reported as failed. Otherwise a restart would restore other scopes than
    // those in use.
    const Status stored = Keychain::shared().setItem(kScopesKeychainItem, joined(login.scopes));
    if (!stored) {
        if (login.delegate) login.delegate->authFailed(stored.error(), login.userState);
        return;
    }
    m_session = std::make_shared<LiveConnectSession>(login.scopes);
    m_rootId.clear();
    m_driveId.clear();
    if (login.delegate) login.delegate->authCompleted(LiveConnectSessionStatus::Connected, m_session, login.userState);
}

void LiveConnectClient::cancelLogin() {
    if (!m_pendingLogin) return;
    const PendingLogin login = *m_pendingLogin;
    // Cleared at once, so a late outcome finds nothing pending in finishLogin() and the delegate
    // is not answered twice.
    m_pendingLogin.reset();
    m_oauth->cancelAuthorization();
    RunLoop::main().post(
        [login] {
            if (login.delegate)
                login.delegate->authFailed(clientError(kLiveLoginCancelled, "The sign-in was cancelled."), login.userState);
        },
        "LiveConnectClient cancel login");
}

void LiveConnectClient::logout() { logoutWithDelegate(nullptr, {}); }

void LiveConnectClient::logoutWithDelegate(std::shared_ptr<LiveAuthDelegate> delegate, const std::string& userState) {
    // The session and remembered ids go first, whatever the keychain answers below, so the client
    // counts as signed out even when the delegate is told of a failure.
    m_session.reset();
    m_rootId.clear();
    m_driveId.clear();
    Status removed = m_oauth->unlink();
    // The scopes are removed only after the tokens are gone. If unlinking fails, both items stay,
    // and a later start restores the session with its real scopes rather than the creation ones.
    if (removed) removed = Keychain::shared().removeItem(kScopesKeychainItem);
    // Carries the first failure, if there was one; success is reported as Unknown with a null
    // session.
    RunLoop::main().post(
        [delegate = std::move(delegate), removed, userState] {
            if (!delegate) return;
            if (removed) delegate->authCompleted(LiveConnectSessionStatus::Unknown, nullptr, userState);
            else delegate->authFailed(removed.error(), userState);
        },
        "LiveConnectClient logout");
}

}  // namespace platform::clouds::live
