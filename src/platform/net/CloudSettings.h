#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform::net {

enum class CloudService { Dropbox, Live, GoogleDrive };

// Application keys, secrets, client ids and each service's addresses. Read at start from
// Library/Preferences/clouds.json in the application home:
//   {"dropbox": {"appKey": "...", "apiBase": "...", ...},
//    "live": {"clientId": "...", ...}, "gdrive": {"clientId": "...", "clientSecret": "...", ...},
//    "baseUrl": "http://127.0.0.1:8080", "pagePort": 47615}
// with every key optional, then overridden by VELT_DROPBOX_APP_KEY, VELT_LIVE_CLIENT_ID,
// VELT_GOOGLE_CLIENT_ID, VELT_GOOGLE_CLIENT_SECRET, VELT_CLOUD_BASE_URL and
// VELT_PAGE_PORT.
// No key or secret has a default. A base URL ("baseUrl" or VELT_CLOUD_BASE_URL) points all three
// services at one emulator:
//   Dropbox  api B/dropbox/api, content B/dropbox/content, authorize B/dropbox/www/oauth2/authorize,
//            token B/dropbox/api/oauth2/token
//   Graph    api B/graph/v1.0, authorize B/graph/login/consumers/oauth2/v2.0/authorize,
//            token B/graph/login/consumers/oauth2/v2.0/token
//   Drive    api B/gdrive (the client adds "/drive/v3/..." and "/upload/drive/v3/..."),
//            authorize B/gdrive/o/oauth2/v2/auth, token B/gdrive/oauth2/token
struct CloudSettings {
    static constexpr int kDefaultPagePort = 47615;

    // Dropbox's sign-in is PKCE for a public client: the app key is all it takes, and no secret is read.
    std::string dropboxAppKey;
    std::string dropboxApiBase = "https://api.dropboxapi.com";
    std::string dropboxContentBase = "https://content.dropboxapi.com";
    std::string dropboxAuthorizeUrl = "https://www.dropbox.com/oauth2/authorize";
    std::string dropboxTokenUrl = "https://api.dropboxapi.com/oauth2/token";

    std::string liveClientId;
    std::string graphApiBase = "https://graph.microsoft.com/v1.0";
    std::string liveAuthorizeUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize";
    std::string liveTokenUrl = "https://login.microsoftonline.com/consumers/oauth2/v2.0/token";

    std::string googleClientId;
    std::string googleClientSecret;
    std::string driveApiBase = "https://www.googleapis.com";
    std::string googleAuthorizeUrl = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string googleTokenUrl = "https://oauth2.googleapis.com/token";

    // The page's port on 127.0.0.1 while Dropbox keys are set (see pagePortToUse).
    int pagePort = kDefaultPagePort;

    using Environment = std::function<std::optional<std::string>(const std::string& name)>;

    // The file (missing: defaults only) then the environment (the process's when unset). A file that
    // is not valid JSON is an Error naming the file.
    static foundation::Result<CloudSettings> load(const std::filesystem::path& file, Environment environment = {});
    // From AppHome::current().preferences() / "clouds.json" and the process environment.
    static foundation::Result<CloudSettings> loadDefault();
    // The process's settings: installed at start (tests install their own); defaults until then.
    static CloudSettings& current();
    static void setCurrent(std::shared_ptr<CloudSettings> settings);

    // Every service at the emulator at `baseUrl` (without a trailing "/").
    void pointAt(const std::string& baseUrl);

    // The port the page takes when --port names none. Dropbox accepts only a return address registered
    // exactly, port included, so with Dropbox keys the page keeps the fixed `pagePort`; Microsoft and
    // Google accept any port on a loopback address, so otherwise any free port (0) will do.
    int pagePortToUse() const { return dropboxAppKey.empty() ? 0 : pagePort; }

    // None when the service can be linked; else a sentence naming the missing setting and how to set it.
    std::optional<std::string> missingSettingMessage(CloudService service) const;
};

}  // namespace platform::net
