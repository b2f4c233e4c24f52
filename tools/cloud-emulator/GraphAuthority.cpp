/*
 * Plays the sign-in half of the emulated service in two requests. authorize() checks the query,
 * records a one-time code and offers it in a link back to the app; token() then trades that code,
 * or an earlier refresh token, for new tokens. Both grants end in tokenAnswer() and issueTokens(),
 * which write token lists and a token-to-scope map in the store. The access checks read the same
 * lists and map, so a token counts for as long as it stays listed there.
 */
#include "cloud-emulator/GraphAuthority.h"

#include <algorithm>
#include <optional>

#include "cloud-emulator/GraphWire.h"
#include "cloud-emulator/SignInPageText.h"
#include "platform/foundation/Json.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"

namespace cloud_emulator {

namespace {

bool hasScope(std::string_view scopes, std::string_view wanted) {
    while (!scopes.empty()) {
        const std::size_t space = scopes.find(' ');
        if (scopes.substr(0, space) == wanted) return true;
        // After the last word `space` is npos, and npos + 1 wraps to 0: without the test the same
        // word would come round again and the loop would never end.
        scopes = space == std::string_view::npos ? std::string_view{} : scopes.substr(space + 1);
    }
    return false;
}

// The answer's "scope" lists what was granted, without offline_access, as the service's does.
std::string grantedResourceScopes(std::string_view scopes) {
    std::string granted;
    while (!scopes.empty()) {
        const std::size_t space = scopes.find(' ');
        const std::string_view scope = scopes.substr(0, space);
        // Doubled spaces give empty words, which are skipped, and the separator goes in only
        // before a later word: "offline_access Files.Read  User.Read" becomes "Files.Read
        // User.Read".
        if (!scope.empty() && scope != "offline_access") granted += (granted.empty() ? "" : " ") + std::string(scope);
        scopes = space == std::string_view::npos ? std::string_view{} : scopes.substr(space + 1);
    }
    return granted;
}

std::optional<std::string> bearerToken(const EmulatorRequest& request) {
    auto it = request.headers.find("Authorization");
    // The scheme is matched with its exact case and one space; those seven characters are what
    // substr(7) cuts off.
    if (it == request.headers.end() || !it->second.starts_with("Bearer ")) return std::nullopt;
    return it->second.substr(7);
}

EmulatorResponse graphTokenError(std::string_view error, std::string_view description) {
    return EmulatorResponse::json(400, nlohmann::json{{"error", error},
                                                      {"error_description", description},
                                                      {"error_codes", {70000}},
                                                      {"timestamp", "2026-01-01 00:00:00Z"},
                                                      {"trace_id", graphRandomToken(8)},
                                                      {"correlation_id", graphRandomToken(8)}}
                                           .dump());
}

// `body` goes into the page as it stands, so a caller must escape whatever came from the request.
EmulatorResponse graphPage(int status, const std::string& body) {
    EmulatorResponse response;
    response.status = status;
    response.headers["Content-Type"] = "text/html; charset=utf-8";
    response.body = "<!doctype html><html><head><title>Sign in</title></head><body>" + body + "</body></html>";
    return response;
}

// Only a loopback address may receive codes: the emulator stands in for a native-app registration.
bool isLoopbackRedirect(const std::string& uri) {
    const auto url = platform::net::Url::parse(uri);
    return url && url->scheme == "http" && (url->host == "127.0.0.1" || url->host == "localhost");
}

// A missing field and an empty one look the same to callers, which lets them test for both with
// empty().
std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

}  // namespace

EmulatorResponse GraphAuthority::authorize(const EmulatorRequest& request) {
    const std::string clientId = field(request.query, "client_id");
    const std::string redirectUri = field(request.query, "redirect_uri");
    const std::string state = field(request.query, "state");
    // Problems up to the check of the redirect URI have to be shown as a page: until that address
    // is accepted there is nowhere to send the browser back to.
    if (clientId.empty() || field(request.query, "response_type") != "code")
        return graphPage(400,
                         "<p>AADSTS900144: The request must contain client_id and response_type=code.</p>");
    if (!isLoopbackRedirect(redirectUri))
        return graphPage(400, "<p>AADSTS50011: The redirect URI is not registered for this application.</p>");
    const std::string method = field(request.query, "code_challenge_method");
    // A request without a method passes, since PKCE is optional here; redeemCode() asks for a
    // verifier only when a challenge was stored.
    if (!method.empty() && method != "S256")
        return graphPage(400, "<p>AADSTS501491: Only the S256 code challenge method is supported.</p>");

    const std::string code = "M." + graphRandomToken(16);
    // Client, redirect URI and challenge are kept so that redeemCode() can compare them with the
    // token request; the scope is kept because the tokens are granted what was asked for here.
    m_codes[code] = PendingCode{clientId, redirectUri, field(request.query, "code_challenge"),
                                field(request.query, "scope")};
    // Both links carry `state` back unchanged, so the app can match either outcome to the sign-in
    // it began.
    const std::string allow = withQuery(redirectUri, {{"code", code}, {"state", state}});
    const std::string deny = withQuery(
        redirectUri, {{"error", "access_denied"}, {"error_description", "The user denied access."}, {"state", state}});
    // The scope text and both links hold values from the request, and the links join their
    // parameters with "&", so each is escaped before it enters the markup.
    return graphPage(200, "<h1>Let this app access your files?</h1><p>Scopes: " +
                              htmlEscape(field(request.query, "scope")) + "</p><p><a id=\"allow\" href=\"" +
                              htmlEscape(allow) + "\">Allow</a> <a id=\"deny\" href=\"" + htmlEscape(deny) +
                              "\">Deny</a></p>");
}

EmulatorResponse GraphAuthority::token(const EmulatorRequest& request) {
    if (request.method != "POST")
        return graphTokenError("invalid_request", "AADSTS900561: The token endpoint takes POST.");
    // The form body has the same name=value&name=value shape as a query string, so the query
    // parser reads it.
    const auto form = platform::net::parseQuery(request.body);
    const std::string grant = field(form, "grant_type");
    if (grant == "authorization_code") return redeemCode(form);
    if (grant == "refresh_token") return refresh(form);
    return graphTokenError("unsupported_grant_type", "AADSTS70003: The grant type is not supported.");
}

EmulatorResponse GraphAuthority::redeemCode(const std::map<std::string, std::string>& form) {
    auto it = m_codes.find(field(form, "code"));
    if (it == m_codes.end())
        return graphTokenError("invalid_grant", "AADSTS70000: The code is invalid or was already used.");
    // Copied, not referenced: the entry is erased on the next line while its fields are still
    // needed for the checks below.
    const PendingCode pending = it->second;
    m_codes.erase(it);  // a code is good for one redemption, right or wrong
    if (field(form, "client_id") != pending.clientId || field(form, "redirect_uri") != pending.redirectUri)
        return graphTokenError("invalid_grant",
                               "AADSTS70000: The code was issued to another client or redirect URI.");
    // The challenge is derived again from the verifier and compared with the stored one, so only
    // the app that began the sign-in can finish it.
    if (!pending.challenge.empty() && platform::net::OAuth2Session::codeChallenge(field(form, "code_verifier")) != pending.challenge)
        return graphTokenError("invalid_grant",
                               "AADSTS501481: The code verifier does not match the code challenge.");
    return tokenAnswer(pending.scope);
}

// Trades a refresh token for a new pair. The old token leaves the list before the new ones are
// made, so sending it a second time gets invalid_grant.
EmulatorResponse GraphAuthority::refresh(const std::map<std::string, std::string>& form) {
    auto& refreshTokens = m_store.refreshTokens();
    auto it = std::find(refreshTokens.begin(), refreshTokens.end(), field(form, "refresh_token"));
    if (it == refreshTokens.end() || field(form, "client_id").empty())
        return graphTokenError("invalid_grant",
                               "AADSTS70000: The refresh token is invalid or has been revoked.");
    refreshTokens.erase(it);  // rotated: the answer carries the one to use next time
    // A refresh keeps the grant of the sign-in it continues.
    auto& scopes = m_store.tokenScopes();
    const auto granted = scopes.find(field(form, "refresh_token"));
    // The scope is copied before its entry is erased. A listed token with no recorded scope gets a
    // default that includes offline_access, so the chain of refreshes goes on.
    const std::string scope = granted == scopes.end() ? "Files.ReadWrite offline_access" : granted->second;
    if (granted != scopes.end()) scopes.erase(granted);
    return tokenAnswer(scope);
}

EmulatorResponse GraphAuthority::tokenAnswer(const std::string& scope) {
    const auto issued = issueTokens(scope);
    if (!issued)
        return graphTokenError("temporarily_unavailable", "AADSTS90033: The tokens could not be recorded.");
    const GraphTokens& tokens = issued.value();
    // The lifetime is only announced: no clock is consulted when a token is checked, and it works
    // until expireAccessTokens() removes it.
    nlohmann::json answer = {{"token_type", "Bearer"},    {"scope", grantedResourceScopes(scope)},
                             {"expires_in", 3599},        {"ext_expires_in", 3599},
                             {"access_token", tokens.accessToken}};
    // Without offline_access the field is left out altogether, not sent as an empty string.
    if (!tokens.refreshToken.empty()) answer["refresh_token"] = tokens.refreshToken;
    return EmulatorResponse::json(200, answer.dump());
}

// Lists the new tokens and records the scope under each: the access token's entry answers
// reachesOtherDrives(), the refresh token's entry lets refresh() repeat the grant.
platform::foundation::Result<GraphTokens> GraphAuthority::issueTokens(const std::string& scope) {
    const bool withRefreshToken = hasScope(scope, "offline_access");
    GraphTokens tokens{"EwB4A." + graphRandomToken(24), withRefreshToken ? "M.C5." + graphRandomToken(24) : ""};
    m_store.accessTokens().push_back(tokens.accessToken);
    m_store.tokenScopes()[tokens.accessToken] = scope;
    if (withRefreshToken) {
        m_store.refreshTokens().push_back(tokens.refreshToken);
        m_store.tokenScopes()[tokens.refreshToken] = scope;
    }
    // This one save also covers the entries refresh() has just removed in memory.
    if (auto saved = m_store.save(); !saved) return saved.error();
    return tokens;
}

platform::foundation::Status GraphAuthority::expireAccessTokens() {
    // The scopes go first because the list supplies their keys. Refresh tokens stay, so a client
    // that meets a 401 can still get a new access token.
    for (const std::string& token : m_store.accessTokens()) m_store.tokenScopes().erase(token);
    m_store.accessTokens().clear();
    return m_store.save();
}

bool GraphAuthority::isValidAccessToken(const EmulatorRequest& request) const {
    const auto token = bearerToken(request);
    const auto& tokens = m_store.accessTokens();
    return token && std::find(tokens.begin(), tokens.end(), *token) != tokens.end();
}

// Judges scope alone; the caller checks first that the token is valid. With "Files.Read.All" a
// read passes and a write does not, while "Files.ReadWrite.All" allows both. A missing token or
// one without a recorded scope reaches nothing.
bool GraphAuthority::reachesOtherDrives(const EmulatorRequest& request, bool writes) const {
    const auto token = bearerToken(request);
    if (!token) return false;
    const auto& scopes = m_store.tokenScopes();
    const auto granted = scopes.find(*token);
    if (granted == scopes.end()) return false;
    return hasScope(granted->second, "Files.ReadWrite.All") || (!writes && hasScope(granted->second, "Files.Read.All"));
}

}  // namespace cloud_emulator
