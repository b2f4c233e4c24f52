#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/gdrive/GDriveEndpoints.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/OAuth2Session.h"

namespace platform::clouds::gdrive {

inline constexpr const char* kGoogleDriveScope = "https://www.googleapis.com/auth/drive";

// The Drive sign-in without its screen: opens the consent page in the browser, and when the
// loopback redirect comes back checks its state, exchanges the code (with PKCE), writes the tokens
// to the keychain item itself and only then calls `finished` with the authorisation or the error.
// The view the screens show wraps this object.
class GoogleSignIn : public std::enable_shared_from_this<GoogleSignIn> {
public:
    using Finished = std::function<void(std::shared_ptr<GDriveAuthorization> auth, std::optional<foundation::Error> error)>;
    using OpenUrl = std::function<void(const std::string& url)>;

    static std::shared_ptr<GoogleSignIn> create(std::string scope, std::string clientId, std::string clientSecret,
                                                std::string keychainItemName, Finished finished,
                                                GDriveEndpoints endpoints, std::shared_ptr<net::HttpTransport> transport);

    // Process-wide: how a page is shown in the system browser, and where the browser comes back to
    // (our own server's "http://127.0.0.1:<port>/oauth/gdrive").
    static void setOpenUrlHook(OpenUrl hook);
    static void setRedirectUri(std::string uri);
    // Hands a redirect to the sign-in that is waiting for one; false when none is, the URL is not
    // addressed to the redirect URI, or it carries another sign-in's state.
    static bool handleRedirectForPendingSignIn(const std::string& url);

    // Opens the consent page; fails (through `finished`, later) when no client id is set.
    void start();
    bool handleRedirect(const std::string& url);
    // Gives up without an answer (the screen's back button).
    void cancel();

private:
    GoogleSignIn(net::OAuth2Config config, Finished finished, std::shared_ptr<net::HttpTransport> transport);
    void finish(std::shared_ptr<GDriveAuthorization> auth, std::optional<foundation::Error> error);

    std::shared_ptr<net::OAuth2Session> m_session;
    Finished m_finished;
};

}  // namespace platform::clouds::gdrive
