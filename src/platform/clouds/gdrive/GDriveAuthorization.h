#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/OAuth2Session.h"

namespace platform::clouds::gdrive {

// The Drive sign-in as stored in one keychain item: which item, for which client, and whether it
// holds tokens. The tokens themselves are read from the item at every use, never kept here, so a
// refresh written by one service object is seen by all.
class GDriveAuthorization {
public:
    // Never fails: a missing or unreadable item gives an authorisation that cannot authorise.
    static std::shared_ptr<GDriveAuthorization> authForGoogleFromKeychainForName(const std::string& keychainItemName,
                                                                                 const std::string& clientId,
                                                                                 const std::string& clientSecret);
    static foundation::Status removeAuthFromKeychainForName(const std::string& keychainItemName);
    // This authorisation for work begun under `signIn`: it cannot authorise when the item held another
    // sign-in (or none) when it was read, and its requests stop once the item holds another.
    std::shared_ptr<GDriveAuthorization> boundTo(const net::SignIn& signIn) const;

    // True when the item held tokens with which requests can be made (an access token, or a refresh
    // token to get one) at the moment it was read.
    bool canAuthorize() const { return m_canAuthorize; }
    const std::string& keychainItemName() const { return m_keychainItemName; }
    const std::string& clientId() const { return m_clientId; }
    const std::string& clientSecret() const { return m_clientSecret; }
    // The sign-in the requests made with this authorisation belong to.
    const net::SignIn& signIn() const { return m_signIn; }

private:
    GDriveAuthorization(std::string keychainItemName, std::string clientId, std::string clientSecret, bool canAuthorize,
                        net::SignIn signIn)
        : m_keychainItemName(std::move(keychainItemName)),
          m_clientId(std::move(clientId)),
          m_clientSecret(std::move(clientSecret)),
          m_canAuthorize(canAuthorize),
          m_signIn(std::move(signIn)) {}

    std::string m_keychainItemName;
    std::string m_clientId;
    std::string m_clientSecret;
    bool m_canAuthorize;
    net::SignIn m_signIn;
};

}  // namespace platform::clouds::gdrive
