#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "cloud-emulator/EmulatorTypes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"

namespace cloud_emulator {

// The sign-in side of the emulated Drive: the consent page (an "Allow" link that redirects with a
// code and the caller's state), the token endpoint (code exchange with its PKCE check, refresh) and
// the access tokens the API accepts. Issued tokens are kept in oauth.json (mode 0600) so that a
// signed-in client still works after the emulator restarts.
class DriveOAuth {
public:
    using Now = std::function<platform::foundation::WallTime()>;

    explicit DriveOAuth(std::filesystem::path stateFile);
    platform::foundation::Status load();
    void setNow(Now now) { m_now = std::move(now); }

    // GET /o/oauth2/v2/auth
    EmulatorResponse authorizePage(const EmulatorRequest& request);
    // POST /oauth2/token
    EmulatorResponse token(const EmulatorRequest& request);

    bool acceptsAccessToken(const std::string& token) const;
    // Makes every access token issued so far stale, as if an hour had passed; refresh tokens stay good.
    platform::foundation::Status expireAccessTokens();

private:
    struct PendingCode {
        std::string clientId;
        std::string redirectUri;
        std::string challenge;
        std::string challengeMethod;
        std::string scope;
    };

    EmulatorResponse exchangeCode(const std::map<std::string, std::string>& form);
    EmulatorResponse refresh(const std::map<std::string, std::string>& form);
    EmulatorResponse issue(const std::string& clientId, const std::string& scope, const std::string& refreshToken,
                           bool includeRefreshToken);
    std::string randomText(std::size_t length);
    platform::foundation::Status save() const;

    std::filesystem::path m_stateFile;
    Now m_now;
    std::mt19937_64 m_random;
    std::map<std::string, PendingCode> m_codes;
    std::map<std::string, platform::foundation::WallTime> m_accessTokens;
    std::map<std::string, std::string> m_refreshTokens;  // token -> client id
};

}  // namespace cloud_emulator
