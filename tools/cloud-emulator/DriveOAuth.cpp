/*
 * Signs a client in to the emulated Drive by the OAuth 2.0 authorization code flow and judges the
 * access tokens it sends later. authorizePage() files a code with the client id, redirect address,
 * PKCE challenge and scope it was asked for; token() hands the form to exchangeCode() or
 * refresh(), and both succeed through issue(), which records the tokens and saves them before it
 * answers. load() has to run before the first issue(), since save() rewrites the file from memory
 * alone. Pending codes are not saved, so a restart ends a half-done sign-in. Nothing here locks,
 * so calls must not overlap.
 */
#include "cloud-emulator/DriveOAuth.h"

#include <sys/stat.h>

#include <fstream>

#include <openssl/sha.h>

#include "cloud-emulator/SignInPageText.h"
#include "platform/foundation/Json.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

using platform::foundation::Error;
using platform::foundation::Status;
using platform::foundation::WallTime;
using nlohmann::json;

namespace {

// Serves both as the stored lifetime and as the `expires_in` told to the client, so the two agree.
// A token issued at second 1000 is accepted until just before second 4599.
constexpr int kAccessTokenSeconds = 3599;
constexpr const char* kDefaultScope = "https://www.googleapis.com/auth/drive";

EmulatorResponse tokenError(const std::string& error, const std::string& description) {
    return EmulatorResponse::json(400, json{{"error", error}, {"error_description", description}}.dump());
}

// Base64 in the URL-safe alphabet without "=" padding, the form PKCE challenges are compared in.
// Three bytes are packed into 24 bits and read out as four 6-bit indexes.
std::string base64UrlNoPadding(const unsigned char* data, std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < length; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two leftover bytes are shifted to the top of the 24 bits, and just the characters
    // that carry data are written: the byte FF gives "_w", the bytes FF FF give "__8".
    if (i + 1 == length) {
        const unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == length) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// The PKCE S256 transform hashes the verifier and encodes the raw digest, not its hex text. The 32
// bytes make ten full groups (40 characters) and a rest of two bytes (3 characters), 43 in total.
std::string s256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64UrlNoPadding(digest, sizeof digest);
}

// An absent key reads as an empty string, so callers treat a missing parameter and an empty one
// alike.
std::string value(const std::map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

EmulatorResponse htmlPage(int status, const std::string& title, const std::string& body) {
    EmulatorResponse response;
    response.status = status;
    response.headers["Content-Type"] = "text/html; charset=utf-8";
    response.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                    "</title></head><body>" + body + "</body></html>";
    return response;
}

}  // namespace

DriveOAuth::DriveOAuth(std::filesystem::path stateFile)
    : m_stateFile(std::move(stateFile)),
      m_now([] { return std::chrono::system_clock::now(); }),
      m_random(std::random_device{}()) {}

// Must come before anything that saves, or the tokens in the file are replaced by the few in
// memory. Expiries are read as whole seconds since the epoch, as save() writes them; entries of
// another type are skipped.
Status DriveOAuth::load() {
    std::ifstream in(m_stateFile);
    // No file means that nobody has signed in yet, which is not an error.
    if (!in) return Status::success();
    const json state = platform::foundation::parseJson(in);
    if (state.is_discarded() || !state.is_object())
        return Error{"DriveOAuth", 0, "The token file " + m_stateFile.string() + " is not valid JSON"};
    if (auto access = state.find("access"); access != state.end() && access->is_object())
        for (const auto& [token, expiry] : access->items())
            if (expiry.is_number_integer())
                m_accessTokens[token] = WallTime(std::chrono::seconds(expiry.get<std::int64_t>()));
    if (auto refresh = state.find("refresh"); refresh != state.end() && refresh->is_object())
        for (const auto& [token, clientId] : refresh->items())
            if (clientId.is_string()) m_refreshTokens[token] = clientId.get<std::string>();
    return Status::success();
}

// The code is made when the page is shown, not when "Allow" is followed: the link merely carries
// it back to the redirect address. Bad requests get an error page and no redirect.
EmulatorResponse DriveOAuth::authorizePage(const EmulatorRequest& request) {
    const std::string clientId = value(request.query, "client_id");
    const std::string redirectUri = value(request.query, "redirect_uri");
    const std::string responseType = value(request.query, "response_type");
    const std::string state = value(request.query, "state");
    if (clientId.empty() || redirectUri.empty() || responseType != "code")
        return htmlPage(400, "Error 400: invalid_request",
                        "<h1>Error 400: invalid_request</h1><p>Required parameter is missing: "
                        "client_id, redirect_uri or response_type=code.</p>");
    const std::string method = value(request.query, "code_challenge_method");
    if (!method.empty() && method != "S256" && method != "plain")
        return htmlPage(400, "Error 400: invalid_request",
                        "<h1>Error 400: invalid_request</h1><p>Invalid code_challenge_method.</p>");

    // A challenge sent without a method counts as "plain", the default PKCE lays down, and is then
    // compared with the verifier as it stands.
    PendingCode pending{clientId, redirectUri, value(request.query, "code_challenge"),
                        method.empty() ? "plain" : method, value(request.query, "scope")};
    if (pending.scope.empty()) pending.scope = kDefaultScope;
    const std::string code = "4/0A" + randomText(40);
    // Copied out first because the next line moves `pending` away, while the page and the link
    // still need the scope.
    const std::string scope = pending.scope;
    m_codes[code] = std::move(pending);

    platform::net::QueryItems allow{{"code", code}, {"scope", scope}};
    platform::net::QueryItems deny{{"error", "access_denied"}};
    // The caller's state goes back on both links, so that it can match a refusal to its sign-in as
    // well as a consent.
    if (!state.empty()) {
        allow.emplace_back("state", state);
        deny.emplace_back("state", state);
    }
    return htmlPage(200, "Sign in - Drive",
                    "<h1>Velt Files wants to access your Drive</h1><p>Scope: " + htmlEscape(scope) +
                        "</p><p><a id=\"allow\" href=\"" + htmlEscape(withQuery(redirectUri, allow)) +
                        "\">Allow</a> <a id=\"deny\" href=\"" + htmlEscape(withQuery(redirectUri, deny)) +
                        "\">Deny</a></p>");
}

EmulatorResponse DriveOAuth::token(const EmulatorRequest& request) {
    if (request.method != "POST") return tokenError("invalid_request", "Use POST.");
    const auto form = platform::net::parseQuery(request.body);
    const std::string grant = value(form, "grant_type");
    if (value(form, "client_id").empty()) return tokenError("invalid_request", "Missing required parameter: client_id");
    if (grant == "authorization_code") return exchangeCode(form);
    if (grant == "refresh_token") return refresh(form);
    return tokenError("unsupported_grant_type", "Invalid grant_type: " + grant);
}

// The checks run from the code itself to the client, the redirect address and the PKCE verifier;
// the first that fails decides the error. The entry is copied before the erase, which would leave
// `it` dangling.
EmulatorResponse DriveOAuth::exchangeCode(const std::map<std::string, std::string>& form) {
    auto it = m_codes.find(value(form, "code"));
    if (it == m_codes.end()) return tokenError("invalid_grant", "Malformed auth code.");
    // A code is good for one exchange, whatever its outcome.
    const PendingCode pending = it->second;
    m_codes.erase(it);
    if (pending.clientId != value(form, "client_id"))
        return tokenError("invalid_grant", "The auth code was issued to another client.");
    if (pending.redirectUri != value(form, "redirect_uri")) return tokenError("redirect_uri_mismatch", "Bad Request");
    // A sign-in begun without a challenge needs no verifier, and one sent anyway is ignored.
    if (!pending.challenge.empty()) {
        const std::string verifier = value(form, "code_verifier");
        if (verifier.empty()) return tokenError("invalid_request", "code_verifier or verifier is not needed.");
        const std::string expected = pending.challengeMethod == "S256" ? s256(verifier) : verifier;
        if (expected != pending.challenge) return tokenError("invalid_grant", "Invalid code verifier.");
    }
    return issue(pending.clientId, pending.scope, "1//0g" + randomText(60), true);
}

// The token must belong to the client that asks. The same refresh token stays in use and is not
// repeated in the answer; the scope is the default one, because just the client id is kept with a
// refresh token.
EmulatorResponse DriveOAuth::refresh(const std::map<std::string, std::string>& form) {
    const std::string refreshToken = value(form, "refresh_token");
    auto it = m_refreshTokens.find(refreshToken);
    if (refreshToken.empty() || it == m_refreshTokens.end() || it->second != value(form, "client_id"))
        return tokenError("invalid_grant", "Token has been expired or revoked.");
    return issue(it->second, kDefaultScope, refreshToken, false);
}

// Both grants end here. The maps are saved before the answer is built, so a client is handed
// tokens only once they are on disk; a failed save turns into a 500.
EmulatorResponse DriveOAuth::issue(const std::string& clientId, const std::string& scope,
                                   const std::string& refreshToken, bool includeRefreshToken) {
    const std::string accessToken = "ya29.a0" + randomText(80);
    m_accessTokens[accessToken] = m_now() + std::chrono::seconds(kAccessTokenSeconds);
    // For a refresh this writes the entry that `clientId` itself refers to, a harmless
    // self-assignment; for a new sign-in it adds the entry.
    m_refreshTokens[refreshToken] = clientId;
    if (Status saved = save(); !saved)
        return EmulatorResponse::json(500, json{{"error", "server_error"}, {"error_description", saved.error().message}}.dump());
    json answer = {{"access_token", accessToken},
                   {"expires_in", kAccessTokenSeconds},
                   {"scope", scope},
                   {"token_type", "Bearer"}};
    if (includeRefreshToken) answer["refresh_token"] = refreshToken;
    EmulatorResponse response = EmulatorResponse::json(200, answer.dump());
    response.headers["Cache-Control"] = "no-store";
    return response;
}

// The expiry moment itself no longer counts as valid, which expireAccessTokens() relies on when it
// sets expiries to the current time.
bool DriveOAuth::acceptsAccessToken(const std::string& token) const {
    auto it = m_accessTokens.find(token);
    return it != m_accessTokens.end() && m_now() < it->second;
}

Status DriveOAuth::expireAccessTokens() {
    const WallTime now = m_now();
    // The minimum keeps tokens that ran out earlier at their old expiry instead of moving them
    // forward to now.
    for (auto& [token, expiry] : m_accessTokens) expiry = std::min(expiry, now);
    return save();
}

std::string DriveOAuth::randomText(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Both bounds are inclusive, so 0 to 63 covers the 64 characters and stops short of the
    // array's closing zero byte.
    std::uniform_int_distribution<int> pick(0, 63);
    std::string text;
    while (text.size() < length) text += kAlphabet[pick(m_random)];
    return text;
}

// Writes a temporary file beside the real one and renames it over, so a failed write leaves the
// previous tokens in place.
Status DriveOAuth::save() const {
    json access = json::object();
    const WallTime now = m_now();
    // Stale access tokens are dropped from the file here, though they stay in the map, where the
    // expiry check refuses them.
    for (const auto& [token, expiry] : m_accessTokens)
        if (expiry > now)
            access[token] = std::chrono::duration_cast<std::chrono::seconds>(expiry.time_since_epoch()).count();
    json refresh = json::object();
    for (const auto& [token, clientId] : m_refreshTokens) refresh[token] = clientId;
    const auto temp = m_stateFile.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // The file holds live credentials of the emulated account.
        ::chmod(temp.c_str(), 0600);
        out << json{{"access", access}, {"refresh", refresh}}.dump();
        // The flush brings a write error to light before the rename; the enclosing block then
        // closes the file.
        if (!out.flush()) return Error{"DriveOAuth", 0, "Cannot write " + temp};
    }
    std::error_code ec;
    std::filesystem::rename(temp, m_stateFile, ec);
    if (ec) return Error{"DriveOAuth", ec.value(), "Cannot replace " + m_stateFile.string() + ": " + ec.message()};
    return Status::success();
}

}  // namespace cloud_emulator
