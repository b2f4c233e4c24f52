/*
 * Checks what a started Google sign-in asks for in its URL, how it takes redirects and a missing
 * client id, and that tokens stay out of the log. The fixture has already finished one sign-in, so
 * begin() starts a further flow on a keychain item of its own and records the callback in an
 * Outcome. That callback comes through the loop, so a test runs env until idle before it expects
 * an answer.
 */
#include <gtest/gtest.h>


#include "GDriveTestFixture.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"

namespace velt::testing {
namespace {

using namespace platform::clouds::gdrive;

class GoogleSignInTest : public GDriveTest {
protected:
    struct Outcome {
        bool finished = false;
        std::shared_ptr<GDriveAuthorization> auth;
        std::optional<platform::foundation::Error> error;
    };

    // The callback keeps a reference to outcome, so the caller declares the Outcome before the
    // flow and keeps both until the test ends.
    std::shared_ptr<GoogleSignIn> begin(Outcome& outcome, const std::string& clientId = kClientId) {
        auto flow = GoogleSignIn::create(kGoogleDriveScope, clientId, kClientSecret, "Second item",
                                         [&outcome](auto auth, auto error) {
                                             outcome.finished = true;
                                             outcome.auth = std::move(auth);
                                             outcome.error = std::move(error);
                                         },
                                         endpoints(), transport);
        // Drops the URL left by the fixture's own sign-in, so a value seen afterwards comes from
        // this flow.
        openedUrl.reset();
        flow->start();
        return flow;
    }

    std::string queryValue(const std::string& url, const std::string& key) {
        // A missing key reads as an empty string. Without a '?' find() gives npos, npos + 1 wraps
        // to 0 and the whole text is parsed as the query.
        return platform::net::parseQuery(url.substr(url.find('?') + 1))[key];
    }
};

TEST_F(GoogleSignInTest, AsksForFullDriveAccessWithPkceAndAState) {
    Outcome outcome;
    auto flow = begin(outcome);
    ASSERT_TRUE(openedUrl);
    EXPECT_EQ(openedUrl->substr(0, openedUrl->find('?')), endpoints().authorizeUrl);
    EXPECT_EQ(queryValue(*openedUrl, "scope"), "https://www.googleapis.com/auth/drive");
    EXPECT_EQ(queryValue(*openedUrl, "code_challenge_method"), "S256");
    EXPECT_EQ(queryValue(*openedUrl, "access_type"), "offline");
    EXPECT_FALSE(queryValue(*openedUrl, "state").empty());
    EXPECT_FALSE(outcome.finished);
}

TEST_F(GoogleSignInTest, ARedirectWithAForeignStateIsNotTakenAndTheSignInGoesOn) {
    Outcome outcome;
    auto flow = begin(outcome);
    const std::string redirect = "http://127.0.0.1:7/oauth/gdrive?code=4/0Aabc&state=not-ours";
    EXPECT_FALSE(GoogleSignIn::handleRedirectForPendingSignIn(redirect));
    env.runUntilIdle();
    EXPECT_FALSE(outcome.finished);
    EXPECT_FALSE(platform::foundation::Keychain::shared().item("Second item"));
    // A refusal carrying the flow's own state is taken, which shows that the foreign redirect
    // before it did not use up the pending sign-in.
    const std::string refused = "http://127.0.0.1:7/oauth/gdrive?error=access_denied&state=" + queryValue(*openedUrl, "state");
    EXPECT_TRUE(GoogleSignIn::handleRedirectForPendingSignIn(refused)) << "the sign-in still waits for its own return";
    env.runUntilIdle();
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.error->code, platform::net::kSignInRefused);
}

TEST_F(GoogleSignInTest, WithoutAClientIdItExplainsTheMissingSetting) {
    Outcome outcome;
    auto flow = begin(outcome, "");
    EXPECT_FALSE(openedUrl);
    EXPECT_FALSE(outcome.finished);
    env.runUntilIdle();
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->message.find("VELT_GOOGLE_CLIENT_ID"), std::string::npos);
}

TEST_F(GoogleSignInTest, TokensNeverReachTheLog) {
    // Capturing begins after the fixture's sign-in, hence the second signIn() below, whose log
    // lines are then included.
    platform::foundation::LogCapture capture;
    signIn();
    // With the access tokens expired, the next query has to refresh, so the refresh is logged
    // within the capture too.
    ASSERT_TRUE(drive->expireAccessTokens().ok());
    makeFolder("after refresh");
    const auto data = platform::foundation::Keychain::shared().item(kItem);
    const auto tokens = platform::net::TokenSet::deserialize(*data);
    ASSERT_TRUE(tokens);
    // An empty log would let the two checks below pass without proving anything.
    EXPECT_FALSE(capture.lines().empty());
    EXPECT_FALSE(capture.contains(tokens->accessToken));
    EXPECT_FALSE(capture.contains(tokens->refreshToken));
}

}  // namespace
}  // namespace velt::testing
