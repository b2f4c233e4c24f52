/*
 * Takes the Drive addresses from the settings and decides, part by part on the parsed URLs, which
 * addresses lie below the API base.
 */
#include "platform/clouds/gdrive/GDriveEndpoints.h"

#include "platform/net/CloudSettings.h"
#include "platform/net/Url.h"

namespace platform::clouds::gdrive {

GDriveEndpoints GDriveEndpoints::fromSettings(const net::CloudSettings& settings) {
    return {settings.driveApiBase, settings.googleAuthorizeUrl, settings.googleTokenUrl};
}

bool GDriveEndpoints::isDriveUrl(const std::string& url) const {
    const auto target = net::Url::parse(url);
    const auto base = net::Url::parse(apiBase);
    if (!target || !base) return false;
    const bool loopback = target->host == "127.0.0.1" || target->host == "localhost" || target->host == "[::1]";
    if (target->scheme != "https" && !loopback) return false;
    if (target->origin() != base->origin()) return false;
    // A base path of "/gdrive" accepts "/gdrive/drive/v3/files" but not "/gdrive2/files", because
    // the "/" added below ends the prefix at a whole segment. A bare "/" is dropped first, or the
    // prefix would be "//".
    const std::string basePath = base->path == "/" ? std::string() : base->path;
    return target->path.rfind(basePath + "/", 0) == 0;
}

}  // namespace platform::clouds::gdrive
