/*
 * Builds the browser address for a sign-in, trades the code that comes back for tokens, and hands
 * out access tokens, renewing them near expiry. beginAuthorization() leaves a verifier and a state
 * in m_pending, which handleRedirect() must match and consume; the code then goes through
 * requestTokens(), which refresh() uses too, and store() puts the result in the keychain. Tokens
 * are read through a process-wide memo and not kept in the session, so two sessions on one
 * keychain item see the same ones. Each new sign-in gets a mark, compared again after a wait so
 * that late answers of an earlier sign-in are dropped.
 */
#include "platform/net/OAuth2Session.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/Json.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace platform::net {

namespace {

using foundation::Error;
using foundation::Result;
using foundation::RunLoop;
using foundation::Status;

// A token with this much time left or less is refreshed before use, so that it does not run out on
// its way to the service. With an expiry at 12:10:00 the stored token is handed out until just
// before 12:09:00.
constexpr foundation::Seconds kRefreshMargin{60};
// Assumed when the token answer holds no numeric expires_in.
constexpr double kDefaultLifetimeSeconds = 3600;

Error oauthError(int code, std::string message) { return {kOAuth2ErrorDomain, code, std::move(message)}; }

// Answers both a missing sign-in and one that was replaced while something was awaited; a refused
// refresh token carries the same code.
Error notLinked() { return oauthError(kNotLinked, "The account is not linked."); }

// The tokens of each keychain item as last read or stored here, with the keychain's change count they
// hold for: every request asks for them, several times, and a read of the item costs a few calls of
// the system each time. Any store or removal of any item, also by another session or without one (a
// sign-out, a new sign-in), changes the count, and the item is read again.
class TokenMemo {
public:
    static TokenMemo& shared() {
        static auto* memo = new TokenMemo();  // never destroyed: a call late in the exit still finds it
        return *memo;
    }

    // Answers from memory while the change count still matches. An absent or unreadable item is
    // remembered as well, so asking again while signed out costs no further read.
    std::optional<TokenSet> read(const std::string& keychainItem) {
        // Taken before the read: a change made during it is read again next time.
        const std::uint64_t count = foundation::Keychain::changeCount();
        {
            // Held for the lookup only: remember() below locks the same mutex, which is not
            // recursive, and the keychain is read without it.
            std::lock_guard lock(m_mutex);
            if (const auto known = m_items.find(keychainItem); known != m_items.end() && known->second.count == count)
                return known->second.tokens;
        }
        const auto data = foundation::Keychain::shared().item(keychainItem);
        auto tokens = data ? TokenSet::deserialize(*data) : std::nullopt;
        remember(keychainItem, count, tokens);
        return tokens;
    }

    Status store(const std::string& keychainItem, const TokenSet& tokens) {
        Status stored = foundation::Keychain::shared().setItem(keychainItem, tokens.serialize());
        // The write itself changes the count, so the count is taken after it; one taken before
        // would make the next read() miss. After a failed write the memo stays as it was.
        if (stored.ok()) remember(keychainItem, foundation::Keychain::changeCount(), tokens);
        return stored;
    }

private:
    struct Known {
        std::uint64_t count = 0;
        // None when the item was absent or did not parse at that count.
        std::optional<TokenSet> tokens;
    };

    void remember(const std::string& keychainItem, std::uint64_t count, std::optional<TokenSet> tokens) {
        std::lock_guard lock(m_mutex);
        m_items[keychainItem] = {count, std::move(tokens)};
    }

    std::mutex m_mutex;
    std::map<std::string, Known> m_items;
};

// Turns each 3 bytes into 4 characters of 6 bits and adds no '=' at the end. A 32-byte digest
// makes ten full groups and a rest of 2 bytes: 40 + 3 = 43 characters.
std::string base64Url(const unsigned char* data, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size is unsigned: size - 2 would wrap round to a huge number
    // for inputs of 0 or 1 byte.
    for (; i + 2 < size; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left fills two characters, the low four bits of the second being zero: 0xFF gives
    // the indexes 63 and 48, "_w".
    if (size - i == 1) {
        const unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        // Two bytes left are 16 bits, so three characters, the last with two zero bits.
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    // The space goes before a part only once something is there, so "a" and "b" give "a b" with
    // none at either end.
    for (const auto& part : parts) out += (out.empty() ? "" : " ") + part;
    return out;
}

// The service's own words for a refused token request; never the request, which holds secrets.
Error tokenEndpointError(const HttpResponse& response, bool refreshing) {
    // The body may be anything, such as a proxy's HTML page. When it does not parse to an object
    // both strings stay empty and the message holds the HTTP status alone.
    const auto json = foundation::parseJson(response.body);
    std::string error;
    std::string description;
    if (json.is_object()) {
        // contains() has to come first: the [] of a const JSON object may not be asked for a key
        // it lacks.
        if (json.contains("error") && json["error"].is_string()) error = json["error"].get<std::string>();
        if (json.contains("error_description") && json["error_description"].is_string()) {
            description = json["error_description"].get<std::string>();
        }
    }
    // Only a refresh can conclude that the link is over. A 401 to a refresh gives kNotLinked, the
    // same 401 to a code exchange gives kTokenRequestFailed, and so does a 503 to a refresh unless
    // its body says invalid_grant.
    const int code = refreshing && (error == "invalid_grant" || response.status == 401) ? kNotLinked : kTokenRequestFailed;
    std::string message = "Sign-in failed (HTTP " + std::to_string(response.status) + ")";
    if (!error.empty()) message += ": " + error;
    if (!description.empty()) message += ": " + description;
    return oauthError(code, message);
}

// Built at first use, so it does not depend on the order in which static objects are set up. It
// starts out empty, and the caller tests it before calling.
OAuth2Session::RedirectObserver& redirectObserver() {
    static OAuth2Session::RedirectObserver observer;
    return observer;
}

}  // namespace

std::string TokenSet::serialize() const {
    // Whole seconds since the epoch; the fraction is cut off, so an expiry read back is up to a
    // second early, never late.
    const auto expires = std::chrono::duration_cast<std::chrono::seconds>(expiresAt.time_since_epoch()).count();
    return nlohmann::json{{"access_token", accessToken}, {"refresh_token", refreshToken}, {"expires_at", expires},
                          {"sign_in", signIn}}
        .dump();
}

// Only the access token is required; any other field that is missing or of the wrong type keeps
// its default. Without expires_at the expiry is the epoch, long past, so the next accessToken()
// refreshes.
std::optional<TokenSet> TokenSet::deserialize(const std::string& data) {
    const auto json = foundation::parseJson(data);
    if (!json.is_object() || !json.contains("access_token") || !json["access_token"].is_string()) return std::nullopt;
    TokenSet tokens;
    tokens.accessToken = json["access_token"].get<std::string>();
    if (json.contains("refresh_token") && json["refresh_token"].is_string()) {
        tokens.refreshToken = json["refresh_token"].get<std::string>();
    }
    if (json.contains("sign_in") && json["sign_in"].is_string()) tokens.signIn = json["sign_in"].get<std::string>();
    if (json.contains("expires_at") && json["expires_at"].is_number_integer()) {
        tokens.expiresAt = foundation::WallTime(std::chrono::seconds(json["expires_at"].get<std::int64_t>()));
    }
    return tokens;
}

std::shared_ptr<OAuth2Session> OAuth2Session::create(OAuth2Config config, std::shared_ptr<HttpTransport> transport) {
    // std::make_shared cannot reach the private constructor. The session must be owned by a
    // shared_ptr, because its methods call shared_from_this().
    return std::shared_ptr<OAuth2Session>(new OAuth2Session(std::move(config), std::move(transport)));
}

OAuth2Session::OAuth2Session(OAuth2Config config, std::shared_ptr<HttpTransport> transport)
    : m_config(std::move(config)), m_transport(std::move(transport)) {}

std::string OAuth2Session::codeChallenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64Url(digest, sizeof digest);
}

std::string OAuth2Session::randomVerifier(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    // The terminating zero of the literal is not a character to draw, which leaves 66.
    constexpr unsigned kSize = sizeof kAlphabet - 1;
    // 256 % 66 is 58, so the limit is 198: each character stands for exactly three byte values,
    // and the bytes 198 to 255 are dropped.
    constexpr unsigned kLimit = 256 - 256 % kSize;  // rejecting bytes above keeps every character equally likely
    std::string out;
    unsigned char buffer[64];
    // About 50 of 64 random bytes pass the limit, so one buffer may not be enough and the loop
    // draws again until the length is reached.
    while (out.size() < length) {
        if (RAND_bytes(buffer, sizeof buffer) != 1) std::abort();  // no safe sign-in without a random source
        for (unsigned char b : buffer) {
            if (b < kLimit && out.size() < length) out += kAlphabet[b % kSize];
        }
    }
    return out;
}

std::string OAuth2Session::beginAuthorization() {
    // The verifier stays here until the code is exchanged, and only its hash goes into the
    // address; the state travels openly and has to come back with the redirect.
    m_pending = Pending{randomVerifier(64), randomVerifier(32)};
    QueryItems query{{"client_id", m_config.clientId},
                     {"response_type", "code"},
                     {"redirect_uri", m_config.redirectUri},
                     {"state", m_pending->state},
                     {"code_challenge", codeChallenge(m_pending->verifier)},
                     {"code_challenge_method", "S256"}};
    if (!m_config.scopes.empty()) query.emplace_back("scope", joined(m_config.scopes));
    query.insert(query.end(), m_config.extraAuthorizeParams.begin(), m_config.extraAuthorizeParams.end());
    // An authorise address that already has a query is continued with '&', since a second '?'
    // would become part of a value.
    const char separator = m_config.authorizeUrl.find('?') == std::string::npos ? '?' : '&';
    return m_config.authorizeUrl + separator + buildQuery(query);
}

// Tells only where an address is headed; whether it belongs to the sign-in in progress is settled
// by the state in handleRedirect(). An address that does not parse is not ours.
bool OAuth2Session::isRedirect(const std::string& url) const {
    const auto ours = Url::parse(m_config.redirectUri);
    const auto theirs = Url::parse(url);
    return ours && theirs && ours->path == theirs->path;
}

bool OAuth2Session::handleRedirect(const std::string& url, std::function<void(Result<TokenSet>)> done) {
    const auto parsed = Url::parse(url);
    // An address that does not parse yields an empty query, which has no state and is turned away
    // below.
    const auto query = parseQuery(parsed ? parsed->query : std::string());
    const auto state = query.find("state");
    // A redirect whose state is not ours may have been forged by another page: nothing of it is used,
    // and the sign-in in progress, if any, goes on waiting for its own.
    if (!m_pending || state == query.end() || state->second != m_pending->state) return false;
    // Copied out because the verifier and state are still needed, then cleared before anything
    // else happens: the same redirect arriving twice fails the state check, so its code is
    // exchanged once at most.
    const Pending pending = *m_pending;
    m_pending.reset();

    // Every outcome of a taken redirect passes through here. It owns `done` and a copy of the
    // state, since both are needed after this method has returned.
    const auto finish = [done = std::move(done), state = pending.state](Result<TokenSet> outcome) {
        if (const auto& observer = redirectObserver()) observer(state, outcome.ok() ? Status() : Status(outcome.error()));
        done(std::move(outcome));
    };
    // Posted rather than called, so that `done` does not run while the caller is still inside
    // handleRedirect().
    auto fail = [finish](Error error) {
        RunLoop::main().post([finish, error] { finish(error); }, "oauth redirect refused");
    };
    if (const auto error = query.find("error"); error != query.end()) {
        const auto description = query.find("error_description");
        // The longer description is preferred; the bare error code is shown only when there is
        // none.
        fail(oauthError(kSignInRefused, "Sign-in was refused: " +
                                            (description != query.end() ? description->second : error->second)));
        return true;
    }
    const auto code = query.find("code");
    if (code == query.end() || code->second.empty()) {
        fail(oauthError(kSignInRefused, "The sign-in answer carried no authorisation code."));
        return true;
    }
    // The service hashes this verifier and compares it with the challenge sent earlier, so a code
    // without the verifier is of no use. The redirect URI repeats the one sent with the authorise
    // address.
    QueryItems form{{"grant_type", "authorization_code"},
                    {"code", code->second},
                    {"redirect_uri", m_config.redirectUri},
                    {"client_id", m_config.clientId},
                    {"code_verifier", pending.verifier}};
    // No previous refresh token marks this as a first exchange, so a refusal is not read as
    // kNotLinked.
    requestTokens(std::move(form), std::nullopt,
                  [self = shared_from_this(), finish](Result<TokenSet> tokens) {
                      if (tokens.ok()) {
                          // Set before store(), so that the mark and the tokens go into the
                          // keychain in one write.
                          tokens.value().signIn = randomVerifier(24);
                          // A sign-in whose tokens cannot be kept counts as failed even though the
                          // service granted them, because later calls find tokens only in the
                          // store.
                          if (const auto stored = self->store(tokens.value()); !stored.ok()) {
                              foundation::logError("Sign-in for " + self->m_config.keychainItem +
                                                   ": the tokens could not be stored: " + stored.error().message);
                              finish(stored.error());
                              return;
                          }
                          foundation::log("Sign-in for " + self->m_config.keychainItem + " completed");
                      } else {
                          foundation::log("Sign-in for " + self->m_config.keychainItem + " failed: " +
                                          tokens.error().message);
                      }
                      finish(std::move(tokens));
                  });
    return true;
}

// An empty function takes the observer away.
void OAuth2Session::setRedirectObserver(RedirectObserver observer) { redirectObserver() = std::move(observer); }

// Serves both the code exchange and the refresh, and leaves storing to the caller.
// previousRefreshToken has two uses: its presence marks a refresh, and its text is carried over
// when the answer brings no new one.
void OAuth2Session::requestTokens(QueryItems form, std::optional<std::string> previousRefreshToken,
                                  std::function<void(Result<TokenSet>)> done) {
    if (!m_config.clientSecret.empty()) form.emplace_back("client_secret", m_config.clientSecret);
    form.insert(form.end(), m_config.extraTokenParams.begin(), m_config.extraTokenParams.end());
    HttpRequest request;
    request.method = "POST";
    request.url = m_config.tokenUrl;
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.headers["Accept"] = "application/json";
    request.body = buildQuery(form);
    request.label = "oauth token";

    // Taken before the optional is moved into the callback, since it is needed there and again
    // after send().
    const bool refreshing = previousRefreshToken.has_value();
    HttpCallbacks callbacks;
    callbacks.completion = [done, refreshing, previous = std::move(previousRefreshToken)](Result<HttpResponse> answer) {
        if (!answer.ok()) {
            // Passed on as it came, not turned into kNotLinked, so losing the network does not
            // look like a lost sign-in.
            done(answer.error());
            return;
        }
        const HttpResponse& response = answer.value();
        if (response.status != 200) {
            done(tokenEndpointError(response, refreshing));
            return;
        }
        const auto json = foundation::parseJson(response.body);
        if (!json.is_object() || !json.contains("access_token") || !json["access_token"].is_string()) {
            done(oauthError(kMalformedTokenAnswer, "The sign-in service answered without an access token."));
            return;
        }
        TokenSet tokens;
        tokens.accessToken = json["access_token"].get<std::string>();
        if (json.contains("refresh_token") && json["refresh_token"].is_string()) {
            tokens.refreshToken = json["refresh_token"].get<std::string>();
        } else if (previous) {
            tokens.refreshToken = *previous;  // the services keep the old one valid when they send none
        }
        double lifetime = kDefaultLifetimeSeconds;
        // A lifetime sent as text, "1800", is not a number and leaves the default. The number 1800
        // sets the expiry 1800 s from now, and accessToken() refreshes from 1740 s on.
        if (json.contains("expires_in") && json["expires_in"].is_number()) lifetime = json["expires_in"].get<double>();
        tokens.expiresAt = RunLoop::main().clock().now() +
                           std::chrono::duration_cast<foundation::WallTime::duration>(foundation::Seconds(lifetime));
        done(std::move(tokens));
    };
    auto call = m_transport->send(std::move(request), std::move(callbacks));
    // Kept so that unlink() and the end of the program can cancel a refresh on its way.
    if (refreshing) m_refreshCall = std::move(call);
}

Status OAuth2Session::store(const TokenSet& tokens) { return TokenMemo::shared().store(m_config.keychainItem, tokens); }

// Linked means that tokens are stored, not that they still work: an expired access token counts
// too.
bool OAuth2Session::isLinked() const { return tokens().has_value(); }

SignIn OAuth2Session::signInStoredIn(const std::string& keychainItem) {
    const auto tokens = TokenMemo::shared().read(keychainItem);
    // None means signed out, while tokens without a mark answer an empty string, which is a
    // sign-in of its own. The two must not be mixed up when comparing.
    if (!tokens) return std::nullopt;
    return tokens->signIn;
}

std::optional<TokenSet> OAuth2Session::tokens() const { return TokenMemo::shared().read(m_config.keychainItem); }

// Has three outcomes: no tokens, a stored token with enough time left, or a wait for refresh().
// The first two are posted, so `done` does not run inside this call for them.
void OAuth2Session::accessToken(std::function<void(Result<std::string>)> done) {
    const auto current = tokens();
    if (!current) {
        RunLoop::main().post([done] { done(notLinked()); }, "oauth not linked");
        return;
    }
    if (current->expiresAt - RunLoop::main().clock().now() > kRefreshMargin) {
        RunLoop::main().post([done, token = current->accessToken] { done(token); }, "oauth token");
        return;
    }
    refresh([self = shared_from_this(), done](Status status) {
        if (!status.ok()) {
            done(status.error());
            return;
        }
        // refresh() reports only a status, so the token is read back from the store. It can be
        // gone already if a waiter answered earlier has unlinked the account.
        const auto fresh = self->tokens();
        if (!fresh) {
            done(notLinked());
            return;
        }
        done(fresh->accessToken);
    });
}

void OAuth2Session::refresh(std::function<void(Status)> done) {
    // The list is also the sign that a refresh is running: it stays non-empty until
    // finishRefresh() or letGoOfRefreshAtProgramEnd() empties it. A path below that reached
    // neither would leave later callers waiting for good.
    m_refreshWaiters.push_back(std::move(done));
    if (m_refreshWaiters.size() > 1) return;  // one request answers every caller
    // The waiters keep this session, and what waits on them, until the answer: once the program
    // ends none comes, so they are let go of then, unanswered.
    m_refreshLetGoAtEnd = RunLoop::main().postAtShutDown(
        [weak = weak_from_this()] {
            // Held weakly, so that this task does not itself keep the session alive.
            if (const auto self = weak.lock()) self->letGoOfRefreshAtProgramEnd();
        },
        "oauth refresh at the end");

    const auto current = tokens();
    if (!current || current->refreshToken.empty()) {
        // Posted, so that callers who join before the task runs are answered by it as well.
        RunLoop::main().post(
            [self = shared_from_this()] {
                self->finishRefresh(oauthError(kNotLinked, "The sign-in has expired; please link the account again."));
            },
            "oauth refresh impossible");
        return;
    }
    QueryItems form{{"grant_type", "refresh_token"},
                    {"refresh_token", current->refreshToken},
                    {"client_id", m_config.clientId}};
    requestTokens(std::move(form), current->refreshToken,
                  [self = shared_from_this(), signIn = current->signIn](Result<TokenSet> tokens) {
                      // Cleared first, because a call held here means a request on its way: a
                      // waiter that calls unlink() would otherwise cancel and finish a refresh
                      // that has already been answered.
                      self->m_refreshCall.reset();
                      if (!tokens.ok()) {
                          self->finishRefresh(tokens.error());
                          return;
                      }
                      // Signed out, or signed in again, while the refresh was on its way: its tokens
                      // belong to a sign-in that is over and must not take the place of what is stored now.
                      if (self->signIn() != SignIn(signIn)) {
                          self->finishRefresh(notLinked());
                          return;
                      }
                      // The answer of the service has no mark, so the old one is put back; without
                      // it every refresh would look like a new sign-in and the hooks would refuse
                      // their requests.
                      tokens.value().signIn = signIn;
                      // A failure to store reaches the waiters as a failed refresh, since
                      // accessToken() takes the new token from the store.
                      self->finishRefresh(self->store(tokens.value()));
                  });
}

void OAuth2Session::finishRefresh(const Status& status) {
    m_refreshLetGoAtEnd.cancel();
    foundation::log("Token refresh for " + m_config.keychainItem +
                    (status.ok() ? std::string(" completed") : " failed: " + status.error().message));
    // Taken out of the member before any is called: a waiter may call refresh() again, which adds
    // to that list and has to find it empty to start a request of its own.
    auto waiters = std::move(m_refreshWaiters);
    m_refreshWaiters.clear();
    for (auto& waiter : waiters) waiter(status);
}

void OAuth2Session::letGoOfRefreshAtProgramEnd() {
    if (const auto call = std::exchange(m_refreshCall, nullptr)) call->cancel();
    // Held in a local, so the callbacks are destroyed on return, when the member is already empty;
    // none of them is called.
    const auto unanswered = std::exchange(m_refreshWaiters, {});
}

Status OAuth2Session::unlink() {
    // A redirect that arrives after this is not taken, so it cannot link the account again.
    m_pending.reset();
    if (m_refreshCall) {
        m_refreshCall->cancel();
        m_refreshCall.reset();
        // Runs the waiters inside this call, with m_refreshCall already empty.
        finishRefresh(oauthError(kNotLinked, "The account was unlinked."));
    }
    // Nothing stored counts as success, so unlinking twice is no error. The memo needs no word of
    // the removal, as the change count tells it.
    if (!foundation::Keychain::shared().item(m_config.keychainItem)) return {};
    return foundation::Keychain::shared().removeItem(m_config.keychainItem);
}

RequestHooks OAuth2Session::requestHooks(SignIn signIn, std::function<bool(const HttpRequest&)> needsToken) {
    // The hooks hold the session weakly, so whoever keeps them does not keep it alive; the sign-in
    // check needs only the item's name and works without it.
    std::weak_ptr<OAuth2Session> weak = weak_from_this();
    // Read from the keychain at each step: the sign-in may have changed while anything was awaited.
    const auto stillSignedIn = [keychainItem = m_config.keychainItem, signIn] {
        // The first test matters: two empty optionals are equal, so hooks made while signed out
        // would otherwise let requests through for as long as nobody is signed in.
        return signIn && signInStoredIn(keychainItem) == signIn;
    };
    RequestHooks hooks;
    hooks.prepare = [weak, needsToken, stillSignedIn](HttpRequest request, std::function<void(Result<HttpRequest>)> done) {
        if (!stillSignedIn()) {
            done(notLinked());
            return;
        }
        // Such a request has still passed the sign-in check above; it goes on unchanged, even when
        // the session is gone.
        if (needsToken && !needsToken(request)) {
            done(std::move(request));
            return;
        }
        auto self = weak.lock();
        if (!self) {
            done(notLinked());
            return;
        }
        self->accessToken([request = std::move(request), done, stillSignedIn](Result<std::string> token) mutable {
            if (!token.ok()) {
                done(token.error());
                return;
            }
            // accessToken() may have waited for a refresh and then read a token of a newer
            // sign-in, which must not go out with this request.
            if (!stillSignedIn()) {
                done(notLinked());
                return;
            }
            request.headers["Authorization"] = "Bearer " + token.value();
            done(std::move(request));
        });
    };
    hooks.refreshToken = [weak, stillSignedIn](std::function<void(Status)> done) {
        auto self = weak.lock();
        // A request of a past sign-in must not make the present one refresh, so it is answered at
        // once.
        if (self && stillSignedIn()) {
            self->refresh(std::move(done));
        } else {
            done(notLinked());
        }
    };
    return hooks;
}

}  // namespace platform::net
