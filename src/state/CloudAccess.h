#pragma once

#include <memory>
#include <string>

#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/gdrive/GDriveEndpoints.h"
#include "platform/net/HttpTransport.h"

// How the application reaches the three clouds: the one HTTP transport every client and worker sends
// through (libcurl in the program, the in-process emulator in tests), the addresses our own page
// server answers sign-in redirects on, and the linked state of each account as the screens test it.
class CloudAccess {
public:
    static constexpr const char* kGoogleDriveKeychainItem = "VeltFiles: Google Drive";
    static constexpr const char* kSkyDriveScopes = "wl.signin wl.basic wl.skydrive_update";

    // Made on first use (libcurl) unless one was installed.
    static std::shared_ptr<platform::net::HttpTransport> transport();
    static void setTransport(std::shared_ptr<platform::net::HttpTransport> transport);
    // Drops every client, session, sign-in hook, setting and the transport, so requests still on their
    // way are cancelled; the next use makes them afresh. The last step of the program's end before
    // the defaults and keychain go.
    static void releaseClients();

    // "http://127.0.0.1:<port>", the origin of our page server; the redirect of a service is
    // origin + "/oauth/" + "dropbox" | "live" | "gdrive".
    static void setRedirectOrigin(std::string origin);
    static std::string redirectUri(const std::string& service);
    // Points every sign-in at our page server: its redirect addresses, and the person's browser (the
    // application's openURL) for the services' authorisation pages.
    static void connectSignInToPage(const std::string& origin);
    // A browser return to /oauth/<service>: handed to the sign-in of that service. True when one took it.
    static bool handleSignInReturn(const std::string& url);

    static platform::clouds::gdrive::GDriveEndpoints gdriveEndpoints();
    // Read afresh from the keychain item with the configured client id and secret.
    static std::shared_ptr<platform::clouds::gdrive::GDriveAuthorization> googleDriveAuthorization();

    static bool isDropboxLinked();
    // The user default "Login".
    static bool isSkyDriveLinked();
    static bool isGoogleDriveLinked();
};
