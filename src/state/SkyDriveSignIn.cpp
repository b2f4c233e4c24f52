/*
 * Builds the process's one Live client, stores it in the application state and fetches it from
 * there for signing in or out, so no state is kept here. configureLiveClientWithScopes has to have
 * stored a client before loginWithScopes can do anything. Failures to make the client or start a
 * login go only to the log.
 */
#include "state/SkyDriveSignIn.h"

#include <sstream>
#include <vector>

#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "platform/net/CloudSettings.h"

namespace live = platform::clouds::live;
using platform::foundation::log;

namespace {
// Extraction with >> skips runs of whitespace, so "a  b\n" gives {"a", "b"} and a blank text gives
// an empty list.
std::vector<std::string> splitScopes(const std::string& text) {
    std::istringstream words(text);
    std::vector<std::string> scopes;
    for (std::string word; words >> word;) scopes.push_back(word);
    return scopes;
}
}  // namespace

namespace skydrive_sign_in {

std::optional<std::string> configureLiveClientWithScopes(const std::string& scopes,
                                                         const std::shared_ptr<live::LiveAuthDelegate>& delegate) {
    const auto& settings = platform::net::CloudSettings::current();
    if (auto missing = settings.missingSettingMessage(platform::net::CloudService::Live)) return missing;
    auto created = live::LiveConnectClient::initWithClientIdScopesDelegateUserState(settings.liveClientId,
                                                                                    splitScopes(scopes), delegate, "init");
    // nullopt is returned here as well as on success, so it tells a caller only that no setting is
    // missing; a client stored earlier stays in place.
    if (!created) {
        log("Exception detail: " + created.error().message);
        return std::nullopt;
    }
    AppDelegate::shared().setLiveClient(created.value());
    return std::nullopt;
}

void loginWithScopes(const std::string& scopes, const void* presenter,
                     const std::shared_ptr<live::LiveAuthDelegate>& delegate) {
    auto client = AppDelegate::shared().liveClient();
    if (!client) return;
    if (auto status = client->login(presenter, splitScopes(scopes), delegate, "login"); !status) {
        log("Exception detail: " + status.error().message + " (loginWithScopes)");
    }
}

std::shared_ptr<live::LiveConnectClient> clientToSignOut() {
    // The message about a missing setting is dropped here; the second read of liveClient() below
    // tells the outcome, null when nothing could be stored.
    if (!AppDelegate::shared().liveClient()) (void)configureLiveClientWithScopes(CloudAccess::kSkyDriveScopes, nullptr);
    return AppDelegate::shared().liveClient();
}

}  // namespace skydrive_sign_in
