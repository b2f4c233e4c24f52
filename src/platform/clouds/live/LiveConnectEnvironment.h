#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/CloudSettings.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/RetryPolicy.h"

namespace platform::clouds::live {

struct LiveEndpoints {
    std::string graphApiBase = "https://graph.microsoft.com/v1.0";
    std::string authorizeUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize";
    std::string tokenUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/token";
    // Our page server's landing address; it hands the redirect to LiveConnectClient::handleRedirect.
    std::string redirectUri = "http://127.0.0.1/oauth/live";

    static LiveEndpoints fromSettings(const net::CloudSettings& settings, std::string redirectUri);
};

// What every new client is made with, installed once for the process by the application (and by
// tests): the service's addresses, the HTTP transport, and the way to show the sign-in page in the
// person's browser (answering false when it cannot).
struct LiveConnectEnvironment {
    LiveEndpoints endpoints;
    std::shared_ptr<net::HttpTransport> transport;
    std::function<bool(const std::string& url)> openUrl;
    net::RetryPolicy retryPolicy;

    // Until one is installed: the addresses of CloudSettings::current() over a curl transport, and no
    // browser.
    static LiveConnectEnvironment& current();
    static void setCurrent(std::shared_ptr<LiveConnectEnvironment> environment);
};

}  // namespace platform::clouds::live
