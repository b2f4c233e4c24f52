/*
 * Runs the OAuth 2 sign-in with PKCE from the authorisation address to stored, refreshed and
 * removed tokens, against a token endpoint inside the process. The fixture puts a keychain in the
 * test home, mounts the endpoint on the emulator and gives the session a transport that leads
 * there. A sign-in starts with the authorisation address, whose challenge the endpoint must know
 * before the redirect is handed back and the code exchanged. Answers arrive when the test
 * environment is run, and expiry follows its clock. Later tests change the shared keychain behind
 * a session, to check that tokens and request hooks stay tied to the sign-in they came from.
 */
#include "platform/net/OAuth2Session.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "cloud-emulator/InProcessTransport.h"
#include "cloud-emulator/RecordingService.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "support/TestEnvironment.h"

namespace {

using cloud_emulator::CloudEmulator;
using cloud_emulator::EmulatorRequest;
using cloud_emulator::EmulatorResponse;
using platform::foundation::Keychain;
using platform::foundation::Result;
using platform::foundation::Status;
using platform::net::OAuth2Config;
using platform::net::OAuth2Session;
using platform::net::TokenSet;
using velt::testing::RecordingService;

// The pair is the worked example of RFC 7636: the challenge is the SHA-256 of the verifier in
// base64url without padding, so a plain base64 alphabet or a trailing = would fail here.
TEST(OAuth2PkceTest, ChallengeOfTheKnownVerifier) {
    EXPECT_EQ(OAuth2Session::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuth2PkceTest, VerifiersAreLongEnoughUnreservedAndFresh) {
    // These are the characters the PKCE standard permits in a verifier; it also asks for 43 to 128
    // of them, and 64 lies within that.
    const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    const auto a = OAuth2Session::randomVerifier(64);
    const auto b = OAuth2Session::randomVerifier(64);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of(allowed), std::string::npos);
    EXPECT_NE(a, b);
}

// A token endpoint that checks the exchange as the services do: code, verifier against the
// challenge of the authorisation request, redirect URI; then hands out numbered tokens.
class OAuth2SessionTest : public ::testing::Test {
protected:
    OAuth2SessionTest() {
        // The shared keychain is replaced before the session is created, so the session's tokens
        // go to the test home.
        Keychain::setShared(std::make_shared<Keychain>(m_env.home().keychain()));
        m_emulator->mount("/auth", m_tokenEndpoint);
        OAuth2Config config;
        config.keychainItem = "VeltFiles: Test";
        // The path begins with /auth, the prefix the endpoint is mounted under. The host ends in
        // .invalid, a name reserved never to resolve, so only the in-process transport can answer
        // it.
        config.authorizeUrl = "http://emulator.invalid/auth/authorize";
        config.tokenUrl = "http://emulator.invalid/auth/token";
        config.clientId = "client-1";
        config.redirectUri = "http://127.0.0.1:8123/oauth/test";
        config.scopes = {"files.read", "files.write"};
        config.extraAuthorizeParams = {{"token_access_type", "offline"}};
        m_session = OAuth2Session::create(config, m_transport);
    }
    // The body runs before the members are destroyed, so the shared keychain is replaced while the
    // test home still exists.
    ~OAuth2SessionTest() override { Keychain::setShared(nullptr); }

    EmulatorResponse token(const EmulatorRequest& request) {
        const auto form = platform::net::parseQuery(request.body);
        // A missing field reads as empty, so an incomplete request falls through to a 400 answer
        // instead of throwing.
        const auto field = [&form](const char* name) {
            const auto it = form.find(name);
            return it == form.end() ? std::string() : it->second;
        };
        if (field("grant_type") == "authorization_code") {
            // The verifier is hashed again and compared with the challenge the test recorded from
            // the authorisation address. A session that sent a verifier from another sign-in would
            // be refused here.
            if (field("code") != "the-code" || field("redirect_uri") != "http://127.0.0.1:8123/oauth/test" ||
                OAuth2Session::codeChallenge(field("code_verifier")) != m_challenge) {
                return EmulatorResponse::json(400, R"({"error":"invalid_grant","error_description":"bad code"})");
            }
            // Every code exchange gives this same pair, so two sign-ins cannot be told apart by
            // their tokens, only by the session's sign-in value. The word "secret" in both tokens
            // lets a test search the log for either.
            return EmulatorResponse::json(
                200, R"({"access_token":"AT-secret-1","refresh_token":"RT-secret","expires_in":3600,"token_type":"bearer"})");
        }
        // The answer carries no refresh token, so the session has to keep the one it already
        // holds. The access token differs from the exchange's, which shows a test whether a
        // refresh took place.
        if (field("grant_type") == "refresh_token" && field("refresh_token") == "RT-secret") {
            return EmulatorResponse::json(200, R"({"access_token":"AT-secret-2","expires_in":3600})");
        }
        return EmulatorResponse::json(400, R"({"error":"invalid_grant"})");
    }

    // Starts a sign-in and answers the redirect the browser would bring back with `query`.
    std::optional<Result<TokenSet>> signIn(const std::function<std::string(const std::string& state)>& query) {
        const auto url = platform::net::Url::parse(m_session->beginAuthorization());
        const auto params = platform::net::parseQuery(url->query);
        // Must be recorded before the redirect is handled, because the endpoint checks the
        // verifier against it during the exchange.
        m_challenge = params.at("code_challenge");
        // Stays empty when the redirect is not taken or its handler is never called, so tests
        // check has_value() before the result.
        std::optional<Result<TokenSet>> answer;
        m_session->handleRedirect("http://127.0.0.1:8123/oauth/test?" + query(params.at("state")),
                                  [&answer](Result<TokenSet> r) { answer.emplace(std::move(r)); });
        // The handler refers to the local answer, so pending work is run here, before the function
        // returns.
        m_env.runUntilIdle();
        return answer;
    }

    // Declared first because the emulator takes its root, and the transport in turn takes the
    // emulator; members are built in this order and destroyed in reverse.
    velt::testing::TestEnvironment m_env;
    std::shared_ptr<CloudEmulator> m_emulator = std::make_shared<CloudEmulator>(m_env.root() / "clouds");
    // The handler captures the fixture and reads m_challenge, which is declared further down. That
    // works because requests come only from the tests, after the whole fixture is built.
    std::shared_ptr<RecordingService> m_tokenEndpoint =
        std::make_shared<RecordingService>([this](const EmulatorRequest& r) { return token(r); });
    std::shared_ptr<cloud_emulator::InProcessTransport> m_transport =
        std::make_shared<cloud_emulator::InProcessTransport>(m_emulator);
    std::shared_ptr<OAuth2Session> m_session;
    // The challenge of the authorisation request in progress. A test that begins one without
    // signIn must set it itself, or the exchange is refused.
    std::string m_challenge;
};

TEST_F(OAuth2SessionTest, AuthorizationPageCarriesTheFlowParameters) {
    const auto url = platform::net::Url::parse(m_session->beginAuthorization());
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->path, "/auth/authorize");
    const auto params = platform::net::parseQuery(url->query);
    EXPECT_EQ(params.at("client_id"), "client-1");
    EXPECT_EQ(params.at("response_type"), "code");
    EXPECT_EQ(params.at("redirect_uri"), "http://127.0.0.1:8123/oauth/test");
    EXPECT_EQ(params.at("code_challenge_method"), "S256");
    // A SHA-256 digest has 32 bytes, which base64url without padding writes as 43 characters.
    EXPECT_EQ(params.at("code_challenge").size(), 43u);
    EXPECT_GE(params.at("state").size(), 32u);
    // The configured scopes go out as one value joined by spaces; the extra parameter from the
    // configuration is passed along unchanged.
    EXPECT_EQ(params.at("scope"), "files.read files.write");
    EXPECT_EQ(params.at("token_access_type"), "offline");
}

TEST_F(OAuth2SessionTest, CodeExchangeStoresTokensOnlyInTheKeychain) {
    // Capturing starts before the sign-in so that the search at the end covers the exchange, the
    // storing and the sign-out.
    platform::foundation::LogCapture log;
    const auto answer = signIn([](const std::string& state) { return "code=the-code&state=" + state; });

    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    EXPECT_TRUE(m_session->isLinked());
    // Reads the keychain directly rather than asking the session, which proves the tokens were
    // really stored under the configured item name.
    const auto stored = Keychain::shared().item("VeltFiles: Test");
    ASSERT_TRUE(stored.has_value());
    const auto tokens = TokenSet::deserialize(*stored);
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->accessToken, "AT-secret-1");
    EXPECT_EQ(tokens->refreshToken, "RT-secret");
    // The comparison can be exact because nothing in this test advances the clock: the expiry is
    // the present time plus the 3600 seconds the endpoint gave.
    EXPECT_EQ(tokens->expiresAt, m_env.clock().now() + std::chrono::seconds(3600));
    EXPECT_FALSE(m_session->isAuthorizationPending());

    ASSERT_TRUE(m_session->unlink().ok());
    EXPECT_FALSE(m_session->isLinked());
    EXPECT_FALSE(Keychain::shared().item("VeltFiles: Test").has_value());
    EXPECT_TRUE(log.contains("Sign-in for VeltFiles: Test completed"));
    // One search covers the access token and the refresh token, as both contain this word, while
    // the item name allowed in the log does not.
    EXPECT_FALSE(log.contains("secret"));
}

TEST_F(OAuth2SessionTest, RefusedRedirectsEndTheSignInAndTheObserverHearsThem) {
    std::vector<std::pair<std::string, int>> heard;
    // The observer belongs to the class, not to one session. Success is noted as 0 and failure as
    // its code, so state and outcome can be compared as a pair.
    OAuth2Session::setRedirectObserver([&heard](const std::string& state, const platform::foundation::Status& outcome) {
        heard.emplace_back(state, outcome.ok() ? 0 : outcome.error().code);
    });
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> query;
    };
    // The first return carries the service's refusal; the second has the right state but neither
    // code nor error. Both must end as the same kind of refusal.
    const Case cases[] = {
        {"user refused", [](const std::string& s) { return "error=access_denied&error_description=No+thanks&state=" + s; }},
        {"no code", [](const std::string& s) { return "state=" + s; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        std::string state;
        // The state is made afresh by each sign-in, so it is copied while the query is built, for
        // comparison with what the observer hears.
        const auto answer = signIn([&state, &c](const std::string& s) { return c.query(state = s); });
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->ok());
        EXPECT_EQ(answer->error().domain, platform::net::kOAuth2ErrorDomain);
        EXPECT_EQ(answer->error().code, platform::net::kSignInRefused);
        EXPECT_FALSE(m_session->isAuthorizationPending());
        EXPECT_FALSE(m_session->isLinked());
        // Comparing the whole list also shows that the observer heard of the return exactly once.
        EXPECT_EQ(heard, (std::vector<std::pair<std::string, int>>{{state, platform::net::kSignInRefused}}));
    }
    // The observer outlives the test and refers to the local list, so it is cleared before that
    // list goes away.
    OAuth2Session::setRedirectObserver({});
    // A refusal is settled from the redirect alone; with no code to exchange, nothing may be sent
    // to the token endpoint.
    EXPECT_TRUE(m_tokenEndpoint->requests().empty());
}

// A return that is not the one awaited (forged, old, or with no sign-in in progress) is not taken and
// ends nothing: the sign-in in progress still finishes with its own return.
TEST_F(OAuth2SessionTest, AReturnWithAnotherStateLeavesTheSignInInProgress) {
    const auto taken = [this](const std::string& query) {
        bool answered = false;
        const bool took = m_session->handleRedirect("http://127.0.0.1:8123/oauth/test?" + query,
                                                    [&answered](Result<TokenSet>) { answered = true; });
        m_env.runUntilIdle();
        // The handler must be called exactly when the return was taken: a refused return leaves it
        // uncalled, and a taken one must be answered.
        EXPECT_EQ(answered, took) << query;
        return took;
    };
    EXPECT_FALSE(taken("code=x&state=y")) << "no sign-in is in progress";

    const auto url = platform::net::Url::parse(m_session->beginAuthorization());
    const auto params = platform::net::parseQuery(url->query);
    m_challenge = params.at("code_challenge");
    // Each return fails on its state alone: the right code with a wrong state, the right code with
    // none, and a refusal with a wrong state. The last must not cancel the sign-in, or a stray
    // return could end it.
    for (const char* foreign : {"code=the-code&state=forged", "code=the-code", "error=access_denied&state=forged"}) {
        EXPECT_FALSE(taken(foreign));
        EXPECT_TRUE(m_session->isAuthorizationPending()) << foreign;
    }
    EXPECT_TRUE(m_tokenEndpoint->requests().empty());
    // Succeeds only if the verifier and state of the pending sign-in outlived the foreign returns,
    // since the endpoint still checks them against the recorded challenge.
    EXPECT_TRUE(taken("code=the-code&state=" + params.at("state")));
    EXPECT_TRUE(m_session->isLinked());
    EXPECT_FALSE(taken("code=the-code&state=" + params.at("state"))) << "a return used once is old";
}

TEST_F(OAuth2SessionTest, TokenEndpointRefusalIsAnErrorWithTheServiceWords) {
    // The state is right and the code is wrong, so the redirect is taken and the failure comes
    // from the endpoint. That gives a different error code from a refused redirect, with the
    // service's error_description in the message.
    const auto answer = signIn([](const std::string& state) { return "code=stolen&state=" + state; });
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().code, platform::net::kTokenRequestFailed);
    EXPECT_NE(answer->error().message.find("bad code"), std::string::npos);
    EXPECT_FALSE(m_session->isLinked());
}

TEST_F(OAuth2SessionTest, RefreshesSixtySecondsBeforeExpiryAndKeepsTheRefreshToken) {
    ASSERT_TRUE(signIn([](const std::string& state) { return "code=the-code&state=" + state; })->ok());
    std::vector<std::string> seen;
    const auto ask = [&] {
        m_session->accessToken([&seen](Result<std::string> t) { seen.push_back(t.ok() ? t.value() : t.error().message); });
        m_env.runUntilIdle();
    };
    // At 3539 seconds the token has 61 left and is used as it is. Two seconds later 59 are left,
    // under the 60 second margin, so the next request refreshes first and gets the second token.
    m_env.advanceBy(3600 - 61);
    ask();
    m_env.advanceBy(2);
    ask();
    EXPECT_EQ(seen, (std::vector<std::string>{"AT-secret-1", "AT-secret-2"}));
    EXPECT_EQ(m_session->tokens()->refreshToken, "RT-secret");
}

TEST_F(OAuth2SessionTest, ConcurrentRefreshesShareOneRequest) {
    ASSERT_TRUE(signIn([](const std::string& state) { return "code=the-code&state=" + state; })->ok());
    // The sign-in's own exchange is already among the requests, so the test compares with this
    // count rather than with zero.
    const auto before = m_tokenEndpoint->requests().size();
    int answered = 0;
    // All three are asked for before pending work is run, so the later two find the first still
    // under way. Only successes are counted, so each caller must get the good outcome.
    for (int i = 0; i < 3; ++i) m_session->refresh([&answered](Status s) { answered += s.ok() ? 1 : 0; });
    m_env.runUntilIdle();
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(m_tokenEndpoint->requests().size(), before + 1);
}

// The tokens are kept in memory once read or stored: a request does not read the keychain's file
// again. Any change made through the keychain (another session's refresh, a sign-out, a new sign-in)
// is seen at the next use.
TEST_F(OAuth2SessionTest, KeepsTheTokensUntilTheKeychainChanges) {
    ASSERT_TRUE(signIn([](const std::string& state) { return "code=the-code&state=" + state; })->ok());
    const auto stored = m_session->tokens();
    ASSERT_TRUE(stored.has_value());
    // The file changed behind the keychain's back (no other program shares the home): not read again.
    const auto file = std::filesystem::directory_iterator(m_env.home().keychain())->path();
    // Deleting the file directly, not through the keychain, gives no sign of a change. Tokens that
    // still appear must therefore come from memory.
    std::filesystem::remove(file);
    EXPECT_EQ(m_session->tokens()->accessToken, "AT-secret-1");

    // This session has read nothing before and the file is gone, yet it finds the tokens: what is
    // kept in memory is shared between sessions, not private to one object.
    auto other = OAuth2Session::create(m_session->config(), m_transport);
    EXPECT_EQ(other->tokens()->accessToken, "AT-secret-1");
    TokenSet relinked = *stored;
    relinked.accessToken = "AT-other-sign-in";
    // The sign-in value is stored with the tokens, so replacing the item changes both what
    // requests are signed with and which sign-in the session reports.
    relinked.signIn = "another sign-in";
    ASSERT_TRUE(Keychain::shared().setItem(m_session->config().keychainItem, relinked.serialize()).ok());
    EXPECT_EQ(m_session->tokens()->accessToken, "AT-other-sign-in");
    EXPECT_EQ(m_session->signIn(), platform::net::SignIn("another sign-in"));

    // Signing out through one session must show in the other at once, and also in the lookup by
    // item name, which needs no session.
    ASSERT_TRUE(other->unlink().ok());
    EXPECT_FALSE(m_session->isLinked());
    EXPECT_FALSE(OAuth2Session::signInStoredIn(m_session->config().keychainItem).has_value());
}

// Hooks serve the requests of work begun under one sign-in: made while unlinked they refuse every
// request; made for a sign-in they sign its requests through its refreshes, and refuse every request
// (a 401's refresh included) once the account was signed out and in again, even to the same account.
TEST_F(OAuth2SessionTest, RequestHooksServeOnlyTheSignInTheyWereMadeFor) {
    const auto prepare = [this](platform::net::RequestHooks& hooks) {
        std::optional<Result<platform::net::HttpRequest>> prepared;
        hooks.prepare(platform::net::HttpRequest{}, [&prepared](Result<platform::net::HttpRequest> r) { prepared.emplace(std::move(r)); });
        m_env.runUntilIdle();
        EXPECT_TRUE(prepared.has_value());
        // Should the hook never answer, callers get an error to check instead of an empty
        // optional.
        return prepared.value_or(platform::foundation::Error{"test", 0, "no answer"});
    };
    const auto signInAgain = [this] { return signIn([](const std::string& state) { return "code=the-code&state=" + state; }); };
    // Kept across the coming sign-in to show that hooks hold to the sign-in they were given, not
    // to whatever the session has later.
    auto unlinked = m_session->requestHooks(m_session->signIn());
    ASSERT_FALSE(prepare(unlinked).ok());
    ASSERT_TRUE(signInAgain()->ok());
    EXPECT_EQ(prepare(unlinked).error().code, platform::net::kNotLinked) << "made before the sign-in";

    auto hooks = m_session->requestHooks(m_session->signIn());
    auto first = prepare(hooks);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first.value().headers.at("Authorization"), "Bearer AT-secret-1");
    // With 30 seconds left the token is inside the 60 second margin, so preparing the next request
    // refreshes it. The hooks go on working because a refresh keeps the sign-in value.
    m_env.advanceBy(3600 - 30);
    auto refreshed = prepare(hooks);
    ASSERT_TRUE(refreshed.ok()) << "a refresh is the same sign-in: " << refreshed.error().message;
    EXPECT_EQ(refreshed.value().headers.at("Authorization"), "Bearer AT-secret-2");

    ASSERT_TRUE(m_session->unlink().ok());
    ASSERT_TRUE(signInAgain()->ok());
    // Counted after the second sign-in, so any later increase could only come from the old hooks.
    const auto tokenRequests = m_tokenEndpoint->requests().size();
    auto afterSignIn = prepare(hooks);
    ASSERT_FALSE(afterSignIn.ok()) << "sent with the next sign-in's token";
    EXPECT_EQ(afterSignIn.error().code, platform::net::kNotLinked);
    std::optional<Status> refreshedOn401;
    // This is the path taken after a 401. It has to refuse before sending anything, since a
    // refresh now would use the refresh token of the new sign-in.
    hooks.refreshToken([&refreshedOn401](Status s) { refreshedOn401 = s; });
    m_env.runUntilIdle();
    ASSERT_TRUE(refreshedOn401.has_value());
    EXPECT_FALSE(refreshedOn401->ok());
    EXPECT_EQ(m_tokenEndpoint->requests().size(), tokenRequests) << "the next sign-in's refresh token was spent";

    auto ofTheNewSignIn = m_session->requestHooks(m_session->signIn());
    auto fresh = prepare(ofTheNewSignIn);
    ASSERT_TRUE(fresh.ok()) << fresh.error().message;
    // Same token text as at the first sign-in, because the endpoint answers every exchange alike;
    // the old hooks were refused over the sign-in value, not the token.
    EXPECT_EQ(fresh.value().headers.at("Authorization"), "Bearer AT-secret-1");
}

// The item is signed out by another session object (as Drive's sign-out does) and signed in again
// while a refresh is on its way: the refresh's tokens belong to the sign-in that ended and never take
// the place of the new sign-in's.
TEST_F(OAuth2SessionTest, ARefreshAnsweredAfterASignOutAndSignInLeavesTheNewTokensAlone) {
    ASSERT_TRUE(signIn([](const std::string& state) { return "code=the-code&state=" + state; })->ok());
    // Holds back one answer only. The refresh is started first and takes the delay, so the
    // exchange of the new sign-in is answered while the refresh still waits.
    m_emulator->faults().delayNext("/auth/token", 1, 30);
    std::optional<Status> refreshed;
    m_session->refresh([&refreshed](Status s) { refreshed = s; });
    // Removes the item through the keychain, so the session whose refresh is under way is not told
    // of the sign-out directly.
    ASSERT_TRUE(Keychain::shared().removeItem("VeltFiles: Test").ok());
    ASSERT_TRUE(signIn([](const std::string& state) { return "code=the-code&state=" + state; })->ok());
    const auto signedIn = m_session->signIn();
    // 60 is well past the delay of 30, so the late answer has arrived by the time the results are
    // checked.
    m_env.advanceBy(60);
    m_env.runUntilIdle();

    ASSERT_TRUE(refreshed.has_value());
    EXPECT_FALSE(refreshed->ok());
    ASSERT_TRUE(m_session->tokens().has_value());
    // The late answer carried AT-secret-2, so finding the first token here shows it was dropped
    // and not stored over the new sign-in's.
    EXPECT_EQ(m_session->tokens()->accessToken, "AT-secret-1");
    EXPECT_EQ(m_session->signIn(), signedIn);
}

}  // namespace
