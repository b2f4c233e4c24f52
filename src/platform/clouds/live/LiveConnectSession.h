#pragma once

#include <string>
#include <vector>

namespace platform::clouds::live {

// A signed-in account as the screens see it; the tokens themselves never leave the keychain.
class LiveConnectSession {
public:
    explicit LiveConnectSession(std::vector<std::string> scopes) : m_scopes(std::move(scopes)) {}
    // The Live scope names granted at sign-in.
    const std::vector<std::string>& scopes() const { return m_scopes; }

private:
    std::vector<std::string> m_scopes;
};

}  // namespace platform::clouds::live
