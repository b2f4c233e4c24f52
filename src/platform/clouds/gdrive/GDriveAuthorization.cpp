/*
 * Builds authorisation objects from one read of a keychain item, and removes such items. What an
 * object says about authorising is a snapshot: boundTo works from it without reading the keychain
 * again, so a change to the item shows only in an object built anew.
 */
#include "platform/clouds/gdrive/GDriveAuthorization.h"

#include "platform/foundation/Keychain.h"

namespace platform::clouds::gdrive {

std::shared_ptr<GDriveAuthorization> GDriveAuthorization::authForGoogleFromKeychainForName(
    const std::string& keychainItemName, const std::string& clientId, const std::string& clientSecret) {
    bool usable = false;
    net::SignIn signIn;
    if (const auto data = foundation::Keychain::shared().item(keychainItemName)) {
        const auto tokens = net::TokenSet::deserialize(*data);
        // One token of either kind is enough; data that does not deserialize leaves this false.
        usable = tokens && (!tokens->accessToken.empty() || !tokens->refreshToken.empty());
        // Taken even when both tokens are empty, so that boundTo can still compare it.
        if (tokens) signIn = tokens->signIn;
    }
    return std::shared_ptr<GDriveAuthorization>(
        new GDriveAuthorization(keychainItemName, clientId, clientSecret, usable && !clientId.empty(), std::move(signIn)));
}

std::shared_ptr<GDriveAuthorization> GDriveAuthorization::boundTo(const net::SignIn& signIn) const {
    return std::shared_ptr<GDriveAuthorization>(new GDriveAuthorization(
        m_keychainItemName, m_clientId, m_clientSecret, m_canAuthorize && m_signIn == signIn, signIn));
}

foundation::Status GDriveAuthorization::removeAuthFromKeychainForName(const std::string& keychainItemName) {
    return foundation::Keychain::shared().removeItem(keychainItemName);
}

}  // namespace platform::clouds::gdrive
