/*
 * Prepares a home folder so that a program started on it finds cloud accounts already signed in,
 * then steers the emulated clouds while that program runs. Signing in writes one token and one
 * expiry to two places, the service's token file and the home's keychain item, so that both sides
 * agree on them. Fault rules travel over HTTP to a port read from the home's own log, so they can
 * be set only once the program has logged its clouds' address.
 */
#include "EmulatedCloudHome.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "cloud-emulator/EmulatorServer.h"
#include "platform/foundation/Json.h"

namespace velt::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// How the keychain names an item's file.
std::string keychainFileName(const std::string& item) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "item-";
    // Each byte becomes two lower-case hex digits, so spaces, colons and slashes never reach the
    // file name: "Ab" gives "item-4162". The unsigned type keeps a byte above 0x7F from giving a
    // negative index.
    for (unsigned char c : item) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

}  // namespace

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that is missing or can't be opened reads as an empty string, so callers can't tell it
// from an empty one.
std::string readText(const fs::path& file) {
    // Read in one piece: a character at a time, an unoptimised build took seconds over an unzipped tree.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path emulatedCloudsIn(const fs::path& home) { return home / "Library" / "Application Support" / "cloud-emulator"; }

void signInToEmulatedCloud(const fs::path& home, const std::string& keychainItem, const std::string& token,
                           const fs::path& serviceTokens, AccessToken state) {
    const auto lifetime = state == AccessToken::Valid ? std::chrono::hours(24) : -std::chrono::hours(1);
    const auto expires =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch() + lifetime).count();
    writeText(serviceTokens, json{{"access", {{token, expires}}}, {"refresh", json::object()}}.dump());
    const std::string refreshToken = state == AccessToken::Valid ? "" : "refresh-" + token;
    const fs::path keychain = home / "Library" / "Keychain";
    const fs::path item = keychain / keychainFileName(keychainItem);
    writeText(item, json{{"access_token", token}, {"refresh_token", refreshToken}, {"expires_at", expires}}.dump());
    // Set after the write, which creates the folder and the item; replacing the mode drops
    // whatever group and other rights they were created with, leaving 0700 and 0600.
    fs::permissions(keychain, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(item, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

::testing::AssertionResult setEmulatedFault(const fs::path& home, const std::string& rule) {
    const std::string log = readText(home / "Library" / "Logs" / "velt-files.log");
    const std::string marker = "clouds emulated at http://127.0.0.1:";
    // The last start's: a home's log keeps every start's lines.
    const auto at = log.rfind(marker);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "no address of the clouds in the log";
    // The number ends at the first character that isn't a digit, so the rest of the log after the
    // port does no harm.
    httplib::Client clouds("127.0.0.1", std::stoi(log.substr(at + marker.size())));
    const httplib::Headers token{{cloud_emulator::EmulatorServer::kControlTokenHeader, kEmulatorControlToken}};
    const auto answer = clouds.Post("/_control/faults", token, rule, "application/json");
    if (!answer || answer->status != 204) return ::testing::AssertionFailure() << "the clouds refused the rule " << rule;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult holdEmulatedRequests(const fs::path& home, const std::string& path) {
    return setEmulatedFault(home, json{{"action", "hold"}, {"path", path}, {"count", 1000}, {"seconds", 600}}.dump());
}

}  // namespace velt::testing
