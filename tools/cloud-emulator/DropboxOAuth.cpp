/*
 * Plays the Dropbox authorization server: a consent page, the token endpoint and the check of
 * bearer tokens. authorizePage stores a consent, answerConsent turns it into a code, exchangeCode
 * trades the code for tokens through grant, and refresh issues further access tokens. Consents,
 * codes and registered redirect addresses live in memory only. Access and refresh tokens are also
 * written to tokens.json by save() and read back by the constructor, so they outlast a restart.
 */
#include "cloud-emulator/DropboxOAuth.h"

#include <array>
#include <cstdio>
#include <fstream>

#include "cloud-emulator/DropboxStore.h"
#include "cloud-emulator/SignInPageText.h"
#include "platform/foundation/Json.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::net::parseQuery;

namespace {

// In seconds, so four hours. It is both the `expires_in` told to the client and the span added to
// the stored expiry; the two must agree for clients to refresh in time.
constexpr std::int64_t kAccessLifetime = 14400;

// The prefix shows what a token is for: "consent.", "code.", "sl." for access and "rt." for
// refresh.
std::string randomToken(const std::string& prefix) { return prefix + DropboxStore::randomId(40); }

// Gathers six bits per character and gives out a byte whenever eight are there. For "YTpi", Y and
// T make 12 bits: the upper 8 are 'a' and 4 wait for the next character; the whole gives "a:b".
// Decoding stops at the first character outside the alphabet, padding included, and drops leftover
// bits.
std::string base64Decode(const std::string& text) {
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z') d = c - 'A';
        else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
        else if (c >= '0' && c <= '9') d = c - '0' + 52;
        else if (c == '+') d = 62;
        else if (c == '/') d = 63;
        else break;
        // Old bits shift out at the top of `value` without harm, as at most the low 12 are still
        // needed.
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// Failures of the token endpoint share status 400; the client tells them apart by `error`.
EmulatorResponse dropboxTokenError(const std::string& error, const std::string& description) {
    return EmulatorResponse::json(400, json{{"error", error}, {"error_description", description}}.dump());
}

// `body` goes into the page as HTML, unescaped, so callers must pass values from a request through
// htmlEscape first.
EmulatorResponse dropboxPage(int status, const std::string& body) {
    EmulatorResponse r;
    r.status = status;
    r.headers["Content-Type"] = "text/html; charset=utf-8";
    r.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Dropbox</title></head><body>" + body +
             "</body></html>";
    return r;
}

}  // namespace

// `now` must be callable: it is asked whenever an access token is made or checked.
DropboxOAuth::DropboxOAuth(fs::path stateFolder, std::function<platform::foundation::WallTime()> now)
    : m_file(std::move(stateFolder) / "tokens.json"), m_now(std::move(now)) {
    load();
}

// Serves both steps of the sign-in on one path: the first request shows the consent page, and the
// link followed there comes back with `consent` and `choice`.
EmulatorResponse DropboxOAuth::authorizePage(const EmulatorRequest& request) {
    const auto param = [&](const std::string& name) {
        const auto it = request.query.find(name);
        return it == request.query.end() ? std::string() : it->second;
    };
    // This must come before the other checks, because the links of the consent page carry neither
    // response_type nor client_id.
    if (!param("consent").empty()) return answerConsent(param("consent"), param("choice"));
    if (param("response_type") != "code")
        return dropboxPage(400, "<p>Only response_type=code is supported.</p>");
    if (param("client_id").empty()) return dropboxPage(400, "<p>Missing client_id.</p>");
    const std::string method = param("code_challenge_method").empty() ? "plain" : param("code_challenge_method");
    if (!param("code_challenge").empty() && method != "S256" && method != "plain")
        return dropboxPage(400, "<p>Unknown code_challenge_method.</p>");
    const std::string redirectUri = param("redirect_uri");
    // A refused address is reported on a page and never redirected to. An empty one is allowed:
    // the code is then shown for the person to copy.
    if (!redirectUri.empty() && !acceptsRedirect(param("client_id"), redirectUri))
        return dropboxPage(400,
                           "<p>Invalid redirect_uri. It must exactly match one of the redirect URIs you've "
                           "pre-configured for your app (including the path).</p>");

    // Nothing is granted before the person answers: the code is made when "Allow" is followed.
    const std::string consentId = randomToken("consent.");
    // Keeps what later steps compare or return, so the answer links need to carry only the consent
    // id. Only a token_access_type of "offline" leads to a refresh token.
    m_consents[consentId] = Consent{PendingCode{param("client_id"), redirectUri, param("code_challenge"), method,
                                                param("token_access_type") == "offline"},
                                    param("state")};
    const std::string answerUrl = request.baseUrl + request.path;
    return dropboxPage(200,
                       "<h1>Allow access to your Dropbox?</h1><p>" + htmlEscape(param("client_id")) +
                           " would like to see and change the files in your Dropbox.</p>"
                           "<p><a id=\"allow\" href=\"" +
                           htmlEscape(withQuery(answerUrl, {{"consent", consentId}, {"choice", "allow"}})) +
                           "\">Allow</a> <a id=\"deny\" href=\"" +
                           htmlEscape(withQuery(answerUrl, {{"consent", consentId}, {"choice", "deny"}})) +
                           "\">Cancel</a></p>");
}

// Any choice other than "allow" counts as a refusal. With a redirect address the outcome travels
// in its query; without one it is shown as a page.
EmulatorResponse DropboxOAuth::answerConsent(const std::string& consentId, const std::string& choice) {
    const auto it = m_consents.find(consentId);
    if (it == m_consents.end())
        return dropboxPage(400, "<p>This request has expired or was already answered.</p>");
    // Copied because the erase below destroys the stored entry; redirectUri then refers to this
    // copy. Erasing makes the consent good for one answer, so following a link again gets the 400
    // page.
    const Consent consent = it->second;
    m_consents.erase(it);
    const std::string& redirectUri = consent.code.redirectUri;
    platform::net::QueryItems answer;
    if (choice == "allow") {
        const std::string code = randomToken("code.");
        // The code inherits the client, address and challenge of the consent, which exchangeCode
        // holds the client to.
        m_codes[code] = consent.code;
        if (redirectUri.empty())
            return dropboxPage(
                200, "<p>Enter this code into the app:</p><p id=\"code\">" + htmlEscape(code) + "</p>");
        answer = {{"code", code}};
    } else {
        if (redirectUri.empty()) return dropboxPage(200, "<p>You chose not to give access.</p>");
        answer = {{"error", "access_denied"}, {"error_description", "The user chose not to give access"}};
    }
    // The state goes back unchanged after a refusal too, so that the client can match the answer
    // to its request.
    if (!consent.state.empty()) answer.emplace_back("state", consent.state);
    EmulatorResponse redirect;
    redirect.status = 302;
    redirect.headers["Location"] = withQuery(redirectUri, answer);
    return redirect;
}

// The first registration for an app also ends the loopback rule of acceptsRedirect for it: from
// then on only registered addresses pass.
void DropboxOAuth::registerRedirectUri(const std::string& appKey, const std::string& redirectUri) {
    m_redirectUris[appKey].insert(redirectUri);
}

// Registered addresses are compared as whole strings, so even a trailing slash makes a difference.
bool DropboxOAuth::acceptsRedirect(const std::string& appKey, const std::string& redirectUri) const {
    if (const auto registered = m_redirectUris.find(appKey); registered != m_redirectUris.end())
        return registered->second.contains(redirectUri);
    // An app with no address registered is a development app on this machine: it may come back only to
    // a loopback address.
    const auto url = platform::net::Url::parse(redirectUri);
    // Port and path are left open, so an app may listen on whatever port it was given.
    return url && url->scheme == "http" && (url->host == "127.0.0.1" || url->host == "localhost");
}

EmulatorResponse DropboxOAuth::token(const EmulatorRequest& request) {
    if (request.method != "POST") return dropboxTokenError("invalid_request", "use POST");
    // The service reads the parameters from the form body or, as the official SDK sends them, from
    // the query of a POST with an empty body.
    auto form = parseQuery(request.body);
    // try_emplace leaves existing names alone, so a value in the body wins over the same name in
    // the query.
    for (const auto& [name, value] : request.query) form.try_emplace(name, value);
    std::string secret = form.contains("client_secret") ? form.at("client_secret") : std::string();
    std::string basicClient;
    const auto auth = request.headers.find("Authorization");
    if (auth != request.headers.end() && auth->second.starts_with("Basic ")) {
        // Skips the six characters of "Basic ". The pair is split at its first colon, so a secret
        // may itself contain colons; a pair without one is ignored.
        const std::string pair = base64Decode(auth->second.substr(6));
        const auto colon = pair.find(':');
        if (colon != std::string::npos) {
            basicClient = pair.substr(0, colon);
            secret = pair.substr(colon + 1);
        }
    }
    auto withClient = form;
    // The client id of the header replaces one sent in the form, and the grant handlers compare
    // this one.
    if (!basicClient.empty()) withClient["client_id"] = basicClient;
    const std::string grantType = form.contains("grant_type") ? form.at("grant_type") : std::string();
    if (grantType == "authorization_code") return exchangeCode(withClient, secret);
    if (grantType == "refresh_token") return refresh(withClient);
    return dropboxTokenError("unsupported_grant_type",
                             "grant_type must be authorization_code or refresh_token");
}

// Checks a code against what authorizePage recorded, in the order code, client, redirect address,
// then proof. A code issued with a challenge needs its verifier; one issued without needs a
// non-empty client secret.
EmulatorResponse DropboxOAuth::exchangeCode(const std::map<std::string, std::string>& form, const std::string& secret) {
    const auto field = [&](const std::string& name) { return form.contains(name) ? form.at(name) : std::string(); };
    const auto it = m_codes.find(field("code"));
    if (it == m_codes.end()) return dropboxTokenError("invalid_grant", "code doesn't exist or has expired");
    // Copied before the erase, since the checks below still read it.
    const PendingCode pending = it->second;
    // A code is good for one exchange, whatever its outcome, so a stolen one cannot be tried twice.
    m_codes.erase(it);
    if (field("client_id") != pending.clientId)
        return dropboxTokenError("invalid_grant", "code was issued to another app");
    // Must equal the address of the authorize request; if that had none, the field has to be
    // missing or empty here too.
    if (field("redirect_uri") != pending.redirectUri)
        return dropboxTokenError("invalid_grant", "redirect_uri mismatch");
    if (!pending.challenge.empty()) {
        const std::string verifier = field("code_verifier");
        // With S256 the challenge is derived again from the verifier; with "plain" the verifier
        // itself must equal the challenge.
        const std::string expected =
            pending.challengeMethod == "S256" ? platform::net::OAuth2Session::codeChallenge(verifier) : verifier;
        if (verifier.empty() || expected != pending.challenge)
            return dropboxTokenError("invalid_grant", "invalid code verifier");
    } else if (secret.empty()) {
        return dropboxTokenError("invalid_client", "no client secret and no code verifier");
    }
    return grant(pending.clientId, pending.offline);
}

// The refresh token stays valid after use, and the answer carries no new one, so the client goes
// on with the token it has. The client id is compared only when it was sent.
EmulatorResponse DropboxOAuth::refresh(const std::map<std::string, std::string>& form) {
    const auto it = m_refreshTokens.find(form.contains("refresh_token") ? form.at("refresh_token") : std::string());
    if (it == m_refreshTokens.end())
        return dropboxTokenError("invalid_grant", "refresh token is invalid or revoked");
    if (form.contains("client_id") && form.at("client_id") != it->second)
        return dropboxTokenError("invalid_grant", "refresh token was issued to another app");
    return grant(it->second, false);
}

// Saves once, after both tokens are in the maps and before the answer leaves, so that a client
// does not normally hold a token the file lacks.
EmulatorResponse DropboxOAuth::grant(const std::string& clientId, bool withRefreshToken) {
    json answer = {{"access_token", newAccessToken()},
                   {"token_type", "bearer"},
                   {"expires_in", kAccessLifetime},
                   {"scope", "files.metadata.read files.content.read files.content.write sharing.read sharing.write"},
                   {"uid", "12345678"},
                   {"account_id", "dbid:AAEmulatedAccount"}};
    if (withRefreshToken) {
        const std::string refreshToken = randomToken("rt.");
        m_refreshTokens[refreshToken] = clientId;
        answer["refresh_token"] = refreshToken;
    }
    save();
    return EmulatorResponse::json(200, answer.dump());
}

// Changes memory only; callers must save() afterwards, as grant and issueTokens do. The expiry is
// an absolute time in seconds, so it keeps its meaning across a restart: a token made at 1000000
// expires at 1014400.
std::string DropboxOAuth::newAccessToken() {
    const std::string token = randomToken("sl.");
    m_accessTokens[token] = std::chrono::duration_cast<std::chrono::seconds>(m_now().time_since_epoch()).count() +
                            kAccessLifetime;
    return token;
}

// Tells a token that was never issued from one that ran out. Expired tokens stay in the map, as
// erasing them would turn Expired into Invalid.
DropboxOAuth::TokenState DropboxOAuth::check(const std::string& authorizationHeader) const {
    if (!authorizationHeader.starts_with("Bearer ")) return TokenState::Invalid;
    const auto it = m_accessTokens.find(authorizationHeader.substr(7));
    if (it == m_accessTokens.end()) return TokenState::Invalid;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(m_now().time_since_epoch()).count();
    // The expiry second itself is already too late: with an expiry of 1014400, 1014399 is Valid
    // and 1014400 is Expired.
    return now < it->second ? TokenState::Valid : TokenState::Expired;
}

// Gives a client tokens without the consent page or a code; the access token comes first in the
// pair.
std::pair<std::string, std::string> DropboxOAuth::issueTokens(const std::string& clientId) {
    const std::string access = newAccessToken();
    const std::string refreshToken = randomToken("rt.");
    m_refreshTokens[refreshToken] = clientId;
    save();
    return {access, refreshToken};
}

// An expiry of 0 makes check() answer Expired at any present-day time. Refresh tokens are
// untouched, so clients can still renew.
void DropboxOAuth::expireAccessTokens() {
    for (auto& [token, expiry] : m_accessTokens) expiry = 0;
    save();
}

// A missing file, as on a first start, or one that is not a JSON object leaves the maps empty; an
// entry of the wrong type is skipped by itself.
void DropboxOAuth::load() {
    std::ifstream in(m_file);
    if (!in) return;
    const json doc = platform::foundation::parseJson(in);
    if (!doc.is_object()) return;
    // contains() has to come first, because operator[] on a const json requires the key to exist.
    if (doc.contains("access") && doc["access"].is_object())
        for (const auto& [token, expiry] : doc["access"].items())
            if (expiry.is_number_integer()) m_accessTokens[token] = expiry.get<std::int64_t>();
    if (doc.contains("refresh") && doc["refresh"].is_object())
        for (const auto& [token, client] : doc["refresh"].items())
            if (client.is_string()) m_refreshTokens[token] = client.get<std::string>();
}

// Writes a temporary file beside the real one and renames it over that, so load() does not meet a
// half-written file and a failed write leaves the previous one in place. A failure is only
// printed; the tokens in memory go on working.
void DropboxOAuth::save() const {
    const fs::path temp = m_file.string() + ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << json{{"access", m_accessTokens}, {"refresh", m_refreshTokens}}.dump();
    // Closing flushes the buffer and marks the stream on failure, so the test of `out` must come
    // after it and before the rename.
    out.close();
    std::error_code ec;
    if (out) fs::rename(temp, m_file, ec);
    if (!out || ec) std::fprintf(stderr, "dropbox emulator: cannot write %s\n", m_file.c_str());
}

}  // namespace cloud_emulator
