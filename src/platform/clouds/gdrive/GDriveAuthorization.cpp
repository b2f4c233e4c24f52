#include "platform/clouds/gdrive/GDriveAuthorization.h"

#include "platform/foundation/Keychain.h"

namespace platform::clouds::gdrive {

std::shared_ptr<GDriveAuthorization> GDriveAuthorization::authForGoogleFromKeychainForName(
    const std::string& keychainItemName, const std::string& clientId, const std::string& clientSecret) {
    bool usable = false;
    if (const auto data = foundation::Keychain::shared().item(keychainItemName)) {
        const auto tokens = net::TokenSet::deserialize(*data);
        usable = tokens && (!tokens->accessToken.empty() || !tokens->refreshToken.empty());
    }
    return std::shared_ptr<GDriveAuthorization>(
        new GDriveAuthorization(keychainItemName, clientId, clientSecret, usable && !clientId.empty()));
}

foundation::Status GDriveAuthorization::removeAuthFromKeychainForName(const std::string& keychainItemName) {
    return foundation::Keychain::shared().removeItem(keychainItemName);
}

}  // namespace platform::clouds::gdrive
