#pragma once

#include <map>
#include <string>

#include "cloud-emulator/EmulatorTypes.h"
#include "cloud-emulator/GraphStore.h"

namespace cloud_emulator {

// What a sign-in is granted when the tests issue tokens directly: what the program asks for.
inline constexpr const char* kGraphDefaultGrant = "Files.ReadWrite.All offline_access";

struct GraphTokens {
    std::string accessToken;
    std::string refreshToken;
};

// The sign-in side of the emulated service: the authorise page with its "Allow" link, the token
// endpoint (authorisation code with PKCE, refresh with rotation) and the check of bearer tokens.
// Issued tokens live in the store's index; pending codes only in memory, as they last minutes.
// Not thread-safe: its owner serialises access.
class GraphAuthority {
public:
    explicit GraphAuthority(GraphStore& store) : m_store(store) {}

    EmulatorResponse authorize(const EmulatorRequest& request);
    EmulatorResponse token(const EmulatorRequest& request);
    bool isValidAccessToken(const EmulatorRequest& request) const;
    // Items of a drive other than the signed-in person's own (folders shared with them) need a
    // ".All" scope: Files.Read.All to read, Files.ReadWrite.All to change them.
    bool reachesOtherDrives(const EmulatorRequest& request, bool writes) const;

    // A refresh token comes with `scope` holding offline_access.
    platform::foundation::Result<GraphTokens> issueTokens(const std::string& scope);
    platform::foundation::Status expireAccessTokens();

private:
    struct PendingCode {
        std::string clientId;
        std::string redirectUri;
        std::string challenge;
        std::string scope;
    };

    EmulatorResponse redeemCode(const std::map<std::string, std::string>& form);
    EmulatorResponse refresh(const std::map<std::string, std::string>& form);
    EmulatorResponse tokenAnswer(const std::string& scope);

    GraphStore& m_store;
    std::map<std::string, PendingCode> m_codes;
};

}  // namespace cloud_emulator
