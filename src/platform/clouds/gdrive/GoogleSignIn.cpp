/*
 * Runs one Google sign-in from the consent page to a GDriveAuthorization, leaving the protocol to
 * an OAuth2Session. start() registers the object as the pending sign-in and hands the page's
 * address to the process-wide hook. The redirect comes back through the static handler, which
 * finds that object and lets its session exchange the code. finish() then clears the registration
 * and gives the caller the outcome, while cancel() clears it without one.
 */
#include "platform/clouds/gdrive/GoogleSignIn.h"

#include "platform/foundation/RunLoop.h"

namespace platform::clouds::gdrive {

using foundation::Error;
using foundation::Result;

namespace {

GoogleSignIn::OpenUrl& openUrlHook() {
    static GoogleSignIn::OpenUrl hook;
    return hook;
}

std::string& redirectUri() {
    static std::string uri = "http://127.0.0.1/oauth/gdrive";
    return uri;
}

// Held weakly, so registration does not keep an abandoned sign-in alive; once it is gone, a
// redirect finds nothing and is refused.
std::weak_ptr<GoogleSignIn>& pendingSignIn() {
    static std::weak_ptr<GoogleSignIn> pending;
    return pending;
}

}  // namespace

void GoogleSignIn::setOpenUrlHook(OpenUrl hook) { openUrlHook() = std::move(hook); }
void GoogleSignIn::setRedirectUri(std::string uri) { redirectUri() = std::move(uri); }

bool GoogleSignIn::handleRedirectForPendingSignIn(const std::string& url) {
    auto pending = pendingSignIn().lock();
    if (!pending || !pending->m_session->isRedirect(url)) return false;
    return pending->handleRedirect(url);
}

std::shared_ptr<GoogleSignIn> GoogleSignIn::create(std::string scope, std::string clientId, std::string clientSecret,
                                                   std::string keychainItemName, Finished finished,
                                                   GDriveEndpoints endpoints, std::shared_ptr<net::HttpTransport> transport) {
    net::OAuth2Config config;
    config.keychainItem = std::move(keychainItemName);
    config.authorizeUrl = endpoints.authorizeUrl;
    config.tokenUrl = endpoints.tokenUrl;
    config.clientId = std::move(clientId);
    config.clientSecret = std::move(clientSecret);
    // Copied at creation, so a later setRedirectUri() affects only sign-ins created after it.
    config.redirectUri = redirectUri();
    config.scopes = {std::move(scope)};
    // Offline access with a fresh consent, so that a refresh token comes back on every sign-in.
    config.extraAuthorizeParams = {{"access_type", "offline"}, {"prompt", "consent"}};
    return std::shared_ptr<GoogleSignIn>(new GoogleSignIn(std::move(config), std::move(finished), std::move(transport)));
}

GoogleSignIn::GoogleSignIn(net::OAuth2Config config, Finished finished, std::shared_ptr<net::HttpTransport> transport)
    : m_session(net::OAuth2Session::create(std::move(config), std::move(transport))), m_finished(std::move(finished)) {}

void GoogleSignIn::start() {
    if (m_session->config().clientId.empty()) {
        // No page is opened and nothing is registered on this path. The posted task holds the
        // object until the error has been delivered.
        foundation::RunLoop::main().post(
            [self = shared_from_this()] {
                self->finish(nullptr, Error{"GoogleSignIn", 1,
                                            "Google Drive cannot be linked: no client id is set (clouds.json \"gdrive\" "
                                            "\"clientId\" or VELT_GOOGLE_CLIENT_ID)."});
            },
            "google sign-in refused");
        return;
    }
    // Registered before the page opens, so that a redirect finds it however soon it comes. It
    // replaces an earlier waiting sign-in, which the static handler then no longer reaches.
    pendingSignIn() = weak_from_this();
    const std::string url = m_session->beginAuthorization();
    if (const auto& hook = openUrlHook()) hook(url);
}

bool GoogleSignIn::handleRedirect(const std::string& url) {
    // The callback holds the object, because the pending registration alone would let it die
    // during the exchange.
    return m_session->handleRedirect(url, [self = shared_from_this()](Result<net::TokenSet> tokens) {
        if (!tokens.ok()) return self->finish(nullptr, tokens.error());
        const auto& config = self->m_session->config();
        self->finish(GDriveAuthorization::authForGoogleFromKeychainForName(config.keychainItem, config.clientId, config.clientSecret),
                     std::nullopt);
    });
}

void GoogleSignIn::cancel() {
    m_session->cancelAuthorization();
    // With the callback dropped, an answer that still arrives reaches finish() and calls nobody.
    m_finished = {};
    // A newer sign-in may have registered since, and its entry must stay.
    if (pendingSignIn().lock().get() == this) pendingSignIn().reset();
}

void GoogleSignIn::finish(std::shared_ptr<GDriveAuthorization> auth, std::optional<Error> error) {
    // Cleared before the callback runs, so a callback that starts another sign-in keeps that one's
    // registration.
    if (pendingSignIn().lock().get() == this) pendingSignIn().reset();
    // Moving the callback into a local releases what it captured on return, which breaks the cycle
    // when it holds this object.
    if (auto finished = std::move(m_finished)) finished(std::move(auth), std::move(error));
}

}  // namespace platform::clouds::gdrive
