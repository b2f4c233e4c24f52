#pragma once

#include <string>

namespace platform::net {
struct CloudSettings;
}

namespace platform::clouds::gdrive {

// Where the Drive client sends its requests. The real hosts by default; an emulator is reached as
// "<base>/gdrive" with the same paths below it.
struct GDriveEndpoints {
    // The client adds "/drive/v3/..." and "/upload/drive/v3/...".
    std::string apiBase = "https://www.googleapis.com";
    std::string authorizeUrl = "https://accounts.google.com/o/oauth2/v2/auth";
    std::string tokenUrl = "https://oauth2.googleapis.com/token";

    static GDriveEndpoints fromSettings(const net::CloudSettings& settings);

    std::string filesUrl() const { return apiBase + "/drive/v3/files"; }
    std::string uploadUrl() const { return apiBase + "/upload/drive/v3/files"; }
    // True for URLs below the API base that may carry the bearer token: over HTTPS, or to a loopback
    // emulator. A download address from elsewhere never receives the token.
    bool isDriveUrl(const std::string& url) const;
};

}  // namespace platform::clouds::gdrive
