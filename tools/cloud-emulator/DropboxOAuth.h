#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "cloud-emulator/EmulatorTypes.h"
#include "platform/foundation/Clock.h"

namespace cloud_emulator {

// The sign-in side of the Dropbox emulator: the authorisation page, the token endpoint and the
// bearer tokens they hand out. Any app key is welcome; a code without PKCE needs a client secret.
// Tokens are kept in <root>/state/tokens.json so that a linked client stays linked across restarts.
class DropboxOAuth {
public:
    enum class TokenState { Valid, Expired, Invalid };

    DropboxOAuth(std::filesystem::path stateFolder, std::function<platform::foundation::WallTime()> now);

    // The consent page; its "Allow" and "Cancel" links come back here, and only then is a code made
    // and the browser sent to the redirect_uri.
    EmulatorResponse authorizePage(const EmulatorRequest& request);
    // The redirect URIs an app key may use, each matched exactly. An app key with none registered may
    // come back only to a loopback http address.
    void registerRedirectUri(const std::string& appKey, const std::string& redirectUri);
    EmulatorResponse token(const EmulatorRequest& request);
    TokenState check(const std::string& authorizationHeader) const;

    // Tokens as a finished offline sign-in gets them, for tests and demos.
    std::pair<std::string, std::string> issueTokens(const std::string& clientId);
    void expireAccessTokens();

private:
    struct PendingCode {
        std::string clientId;
        std::string redirectUri;
        std::string challenge;
        std::string challengeMethod;
        bool offline = false;
    };

    struct Consent {
        PendingCode code;
        std::string state;
    };

    EmulatorResponse answerConsent(const std::string& consentId, const std::string& choice);
    bool acceptsRedirect(const std::string& appKey, const std::string& redirectUri) const;
    EmulatorResponse exchangeCode(const std::map<std::string, std::string>& form, const std::string& secret);
    EmulatorResponse refresh(const std::map<std::string, std::string>& form);
    EmulatorResponse grant(const std::string& clientId, bool withRefreshToken);
    std::string newAccessToken();
    void load();
    void save() const;

    std::filesystem::path m_file;
    std::function<platform::foundation::WallTime()> m_now;
    std::map<std::string, Consent> m_consents;  // pages shown, not answered yet
    std::map<std::string, PendingCode> m_codes;
    std::map<std::string, std::set<std::string>> m_redirectUris;
    std::map<std::string, std::int64_t> m_accessTokens;   // token -> expiry, seconds since the epoch
    std::map<std::string, std::string> m_refreshTokens;   // token -> app key
};

}  // namespace cloud_emulator
