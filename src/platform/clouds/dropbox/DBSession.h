#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/clouds/dropbox/DropboxEndpoints.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/RetryPolicy.h"

namespace platform::ui {
class ViewController;
}

namespace platform::clouds::dropbox {

inline constexpr const char* kDropboxKeychainItem = "VeltFiles: Dropbox";

// What a session needs beyond the app's key: where the service is, how requests travel and where the
// browser brings the sign-in back to.
struct DBSessionConfig {
    DropboxEndpoints endpoints = DropboxEndpoints::fromSettings(net::CloudSettings::current());
    // Unset: requests go out through libcurl.
    std::shared_ptr<net::HttpTransport> transport;
    // Our page server's return address, "http://127.0.0.1:<port>/oauth/dropbox".
    std::string redirectUri;
    net::RetryPolicy retry;
};

// The link between the app and one Dropbox account: the app key, the access root and the tokens,
// which live only in the keychain item "VeltFiles: Dropbox". Linking opens the service's page in the
// person's browser and completes when the browser comes back to our address with a code.
class DBSession : public std::enable_shared_from_this<DBSession> {
public:
    // Opens an address in the person's browser; the app routes it to Application::openURL.
    using OpenURLHook = std::function<bool(const std::string& url)>;

    // The app key alone: sign-in codes are bound to a PKCE verifier, so the app has no secret to keep.
    static std::shared_ptr<DBSession> create(std::string appKey, std::string root, DBSessionConfig config = {});
    static std::shared_ptr<DBSession> sharedSession();
    static void setSharedSession(std::shared_ptr<DBSession> session);
    static void setOpenURLHook(OpenURLHook hook);

    const std::string& appKey() const { return m_appKey; }
    const std::string& root() const { return m_root; }
    const DropboxEndpoints& endpoints() const { return m_endpoints; }

    bool isLinked() const;
    // Starts the sign-in; fails at once, naming the missing setting, when the app key or the return
    // address is not configured.
    foundation::Status linkFromController(const std::shared_ptr<ui::ViewController>& controller);
    bool isLinkPending() const;
    // True when `url` is the return of the sign-in in progress, its state included (whether or not the
    // link then succeeds): the code is exchanged, then the link handler hears the outcome.
    bool handleOpenURL(const std::string& url);
    void unlinkAll();
    // Hears how every link attempt ends, on the main run loop.
    void setLinkHandler(std::function<void(const foundation::Status&)> handler) { m_linkHandler = std::move(handler); }

    // The sign-in the stored tokens belong to; none while unlinked.
    net::SignIn signIn() const { return m_oauth->signIn(); }
    // The transport the API requests of work begun under `signIn` go through: bearer token, refresh on
    // 401, retries. Once the account is unlinked or linked again, its requests fail as unlinked ones do.
    std::shared_ptr<net::HttpTransport> requestTransport(net::SignIn signIn) const;

private:
    DBSession(std::string appKey, std::string root, DBSessionConfig config);

    std::string m_appKey;
    std::string m_root;
    DropboxEndpoints m_endpoints;
    std::string m_redirectUri;
    std::shared_ptr<net::OAuth2Session> m_oauth;
    std::shared_ptr<net::HttpTransport> m_transport;
    net::RetryPolicy m_requestRetry;
    std::weak_ptr<ui::ViewController> m_linkingController;
    std::function<void(const foundation::Status&)> m_linkHandler;
};

}  // namespace platform::clouds::dropbox
