#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/clouds/live/LiveAuthDelegate.h"

namespace platform::clouds::live {
class LiveConnectClient;
}

// The SkyDrive sign-in steps the container and the clouds screen share: making the process's one
// client and asking it to sign in, each answered to the screen that asked.
namespace skydrive_sign_in {

// Makes the SkyDrive client for `scopes` (split at blanks and line breaks) with the configured client
// id, answering `delegate` with the user state "init". Returns the text naming the missing setting
// when no client id is configured; a client that cannot be made is logged.
std::optional<std::string> configureLiveClientWithScopes(
    const std::string& scopes, const std::shared_ptr<platform::clouds::live::LiveAuthDelegate>& delegate);

// Asks the existing client to sign in; a second sign-in while its page still waits is only logged.
void loginWithScopes(const std::string& scopes, const void* presenter,
                     const std::shared_ptr<platform::clouds::live::LiveAuthDelegate>& delegate);

// The client a sign-out goes through: the process's one, or, when none was made since the start
// (SkyDrive not opened yet), one restored from the keychain, so that the tokens kept there go too.
// None only when no client can be made.
std::shared_ptr<platform::clouds::live::LiveConnectClient> clientToSignOut();

}  // namespace skydrive_sign_in
