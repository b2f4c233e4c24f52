#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/RequestRunner.h"
#include "platform/net/Url.h"

namespace platform::net {

inline constexpr const char* kOAuth2ErrorDomain = "OAuth2";
enum OAuth2ErrorCode {
    kSignInRefused = 3,        // the redirect carries error=... (the user refused, or the service did)
    kTokenRequestFailed = 4,   // the token endpoint answered with an error
    kNotLinked = 5,            // no tokens are stored, or the refresh token was refused: sign in again
    kMalformedTokenAnswer = 6,
};

struct OAuth2Config {
    std::string keychainItem;          // where the tokens are stored
    std::string authorizeUrl;
    std::string tokenUrl;
    std::string clientId;
    std::string clientSecret;          // sent only when not empty
    std::string redirectUri;           // "http://127.0.0.1:<port>/oauth/<service>"
    std::vector<std::string> scopes;   // sent space-separated as "scope" when not empty
    QueryItems extraAuthorizeParams;   // e.g. token_access_type=offline; access_type=offline, prompt=consent
    QueryItems extraTokenParams;       // sent with every token request, e.g. Microsoft's scope
};

// Which sign-in the stored tokens came from: a mark made anew at every sign-in and kept through its
// refreshes, so that work begun under one sign-in tells it apart from any later one, even of the same
// account. None while signed out.
using SignIn = std::optional<std::string>;

struct TokenSet {
    std::string accessToken;
    std::string refreshToken;          // empty when the service gave none
    foundation::WallTime expiresAt;
    std::string signIn;                // empty for tokens stored before sign-ins were marked

    // The keychain item's contents.
    std::string serialize() const;
    static std::optional<TokenSet> deserialize(const std::string& data);
};

// One service's sign-in and tokens: the authorisation-code flow with PKCE (S256) and a random state,
// finished through the loopback redirect; the tokens live in the keychain item (read again only once
// the keychain changed, and stored there at once when they change) and are refreshed 60 s before they expire and after a 401. Nothing token-like is logged
// or put in an Error message. Lives on the main run loop; every answer is posted there.
class OAuth2Session : public std::enable_shared_from_this<OAuth2Session> {
public:
    // Token requests go through `transport` as they are (the transport may be a RequestRunner).
    static std::shared_ptr<OAuth2Session> create(OAuth2Config config, std::shared_ptr<HttpTransport> transport);

    const OAuth2Config& config() const { return m_config; }

    // The page to open in the browser; a new verifier and state each time, replacing any earlier ones.
    std::string beginAuthorization();
    bool isAuthorizationPending() const { return m_pending.has_value(); }
    void cancelAuthorization() { m_pending.reset(); }
    // True when `url` is addressed to our redirect URI (same path), whatever its query.
    bool isRedirect(const std::string& url) const;
    // Takes the redirect of the sign-in in progress: checks the error, exchanges the code, stores the
    // tokens and answers `done`; the sign-in ends with it, refused or not. A redirect while none is in
    // progress, or carrying another state (a forged or an old one), is not taken: false, no answer,
    // and the sign-in in progress goes on.
    bool handleRedirect(const std::string& url, std::function<void(foundation::Result<TokenSet>)> done);

    // Hears how every taken redirect ended, by its state, just before its `done`: the page that
    // received the redirect tells the person. One observer for the process, on the main run loop.
    using RedirectObserver = std::function<void(const std::string& state, const foundation::Status& outcome)>;
    static void setRedirectObserver(RedirectObserver observer);

    bool isLinked() const;
    std::optional<TokenSet> tokens() const;
    SignIn signIn() const { return signInStoredIn(m_config.keychainItem); }
    static SignIn signInStoredIn(const std::string& keychainItem);
    // A valid access token, refreshed first when it expires within 60 s.
    void accessToken(std::function<void(foundation::Result<std::string>)> done);
    // Asks the token endpoint for a new access token; concurrent calls share one request.
    void refresh(std::function<void(foundation::Status)> done);
    // Removes the stored tokens.
    foundation::Status unlink();

    // Hooks for a RequestRunner whose requests belong to `signIn`: a bearer token on every request for
    // which `needsToken` answers true (all when unset), and a refresh on 401. Once the account holds
    // another sign-in, or none, every request fails before it is sent, as a signed-out request does,
    // and never carries the other sign-in's token.
    RequestHooks requestHooks(SignIn signIn, std::function<bool(const HttpRequest&)> needsToken = {});

    // base64url without padding of SHA-256(verifier)
    static std::string codeChallenge(std::string_view verifier);
    // `length` characters drawn from [A-Za-z0-9-._~] by a cryptographic generator.
    static std::string randomVerifier(std::size_t length = 64);

private:
    struct Pending {
        std::string verifier;
        std::string state;
    };

    OAuth2Session(OAuth2Config config, std::shared_ptr<HttpTransport> transport);
    void requestTokens(QueryItems form, std::optional<std::string> previousRefreshToken,
                       std::function<void(foundation::Result<TokenSet>)> done);
    foundation::Status store(const TokenSet& tokens);
    void finishRefresh(const foundation::Status& status);
    void letGoOfRefreshAtProgramEnd();

    OAuth2Config m_config;
    std::shared_ptr<HttpTransport> m_transport;
    std::optional<Pending> m_pending;
    std::vector<std::function<void(foundation::Status)>> m_refreshWaiters;
    std::shared_ptr<HttpCall> m_refreshCall;
    foundation::TaskHandle m_refreshLetGoAtEnd;
};

}  // namespace platform::net
