#pragma once

#include <string>

#include "platform/net/CloudSettings.h"

namespace platform::clouds::dropbox {

// Where the three Dropbox hosts are: the service's own by default, an emulator's in tests and demos.
struct DropboxEndpoints {
    std::string apiBase = "https://api.dropboxapi.com";          // RPC routes
    std::string contentBase = "https://content.dropboxapi.com";  // upload and download routes
    std::string authorizeUrl = "https://www.dropbox.com/oauth2/authorize";
    std::string tokenUrl = "https://api.dropboxapi.com/oauth2/token";

    static DropboxEndpoints fromSettings(const net::CloudSettings& settings) {
        return {settings.dropboxApiBase, settings.dropboxContentBase, settings.dropboxAuthorizeUrl,
                settings.dropboxTokenUrl};
    }
};

}  // namespace platform::clouds::dropbox
