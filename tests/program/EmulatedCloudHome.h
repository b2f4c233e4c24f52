#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velt::testing {

void writeText(const std::filesystem::path& file, const std::string& text);
std::string readText(const std::filesystem::path& file);

// The emulated clouds' accounts kept in an application home, as `--clouds emulated` finds them.
std::filesystem::path emulatedCloudsIn(const std::filesystem::path& home);

// How a signed-in account's access token stands when the program starts.
enum class AccessToken {
    Valid,     // for a day yet
    Expired,   // an hour ago, with a refresh token kept: the first request waits on a new one
};

// Signed in as a person's finished sign-in leaves it: `token` in the home's keychain item
// `keychainItem`, and known to the emulated service by its token file `serviceTokens`.
void signInToEmulatedCloud(const std::filesystem::path& home, const std::string& keychainItem, const std::string& token,
                           const std::filesystem::path& serviceTokens, AccessToken state = AccessToken::Valid);

// The token every program these tests start hands its emulated clouds' fault switch.
inline constexpr const char* kEmulatorControlToken = "program-tests-control-token";

// Hands the program's emulated clouds' fault switch one rule (its JSON text); the clouds' address is in
// the program's log once it has printed its page's.
::testing::AssertionResult setEmulatedFault(const std::filesystem::path& home, const std::string& rule);
// Holds every request of the program's emulated clouds whose path holds `path` for ten minutes.
::testing::AssertionResult holdEmulatedRequests(const std::filesystem::path& home, const std::string& path);

}  // namespace velt::testing
