/*
 * Covers the life of a session: creation, sign-in through the browser page, reuse by a later
 * client, and logout. Some results come back directly from the call, such as a refused argument or
 * a second login, while the rest reach the delegate only once the environment runs. Because
 * creation itself gives one answer, a login's answer is expected as the second in the same
 * recorder.
 */
#include "LiveClientFixture.h"

#include "platform/foundation/Keychain.h"
#include "platform/net/Url.h"

namespace live_testing {
namespace {

using platform::foundation::Keychain;

// The refusal is the return value of the call itself, so the environment need not run.
TEST_F(LiveClientTest, RefusesThePlaceholderClientId) {
    auto created = LiveConnectClient::initWithClientIdScopesDelegateUserState("%CLIENT_ID%", kScopes,
                                                                              std::make_shared<AuthRecorder>(), "init");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().code, kLiveInvalidArgument);
    EXPECT_EQ(created.error().message, "The CLIENT_ID value must be specified.");
}

TEST_F(LiveClientTest, CreationAnswersOnceOnALaterTurnWithoutASession) {
    auto auth = std::make_shared<AuthRecorder>();
    auto created = LiveConnectClient::initWithClientIdScopesDelegateUserState("0123456789ABCDEF", kScopes, auth, "init");
    ASSERT_TRUE(created.ok());
    // The delegate must not be called from inside the creating call, where the caller does not yet
    // hold the client.
    EXPECT_TRUE(auth->answers.empty());
    m_env.runUntilIdle();
    ASSERT_EQ(auth->answers.size(), 1u);
    EXPECT_TRUE(auth->answers[0].completed);
    EXPECT_EQ(auth->answers[0].userState, "init");
    EXPECT_EQ(auth->answers[0].session, nullptr);
    EXPECT_EQ(created.value()->session(), nullptr);
}

// One pass through the whole sign-in, then a second client over the same Keychain, which plays the
// restarted program.
TEST_F(LiveClientTest, SignsInThroughTheBrowserAndKeepsTheSessionAcrossARestart) {
    auto auth = std::make_shared<AuthRecorder>();
    auto client = newClient(auth);
    ASSERT_TRUE(client->login(nullptr, {}, auth, "login").ok());
    ASSERT_EQ(m_openedPages.size(), 1u);
    const auto page = platform::net::Url::parse(m_openedPages[0]);
    const auto query = platform::net::parseQuery(page->query);
    // The older wl. scopes passed at creation are turned into Graph scopes for the page;
    // offline_access asks for a refresh token.
    EXPECT_EQ(query.at("scope"), "Files.ReadWrite.All offline_access");
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    EXPECT_EQ(query.at("redirect_uri"), kRedirectUri);

    // The first login still waits for its redirect, so the second is refused at once and gives the
    // delegate no further answer.
    const auto second = client->login(nullptr, {}, auth, "login");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, kLiveLoginPending);

    // Same host and port but another path: the client leaves it alone, and its pending login
    // survives for the real return below.
    EXPECT_FALSE(client->handleRedirect("http://127.0.0.1:8123/oauth/dropbox?code=x&state=y"));
    EXPECT_TRUE(client->handleRedirect(allowLinkOfOpenedPage()));
    m_env.runUntilIdle();
    ASSERT_EQ(auth->answers.size(), 2u);
    EXPECT_TRUE(auth->answers[1].completed);
    EXPECT_EQ(auth->answers[1].status, LiveConnectSessionStatus::Connected);
    EXPECT_EQ(auth->answers[1].userState, "login");
    ASSERT_TRUE(client->session());
    // The session reports the scopes the caller asked for, not the Graph names sent to the page.
    EXPECT_EQ(client->session()->scopes(), kScopes);

    auto restartedAuth = std::make_shared<AuthRecorder>();
    // No login call is made here; the session comes from the tokens the first client stored.
    auto restarted = newClient(restartedAuth);
    ASSERT_EQ(restartedAuth->answers.size(), 1u);
    EXPECT_EQ(restartedAuth->answers[0].status, LiveConnectSessionStatus::Connected);
    ASSERT_TRUE(restartedAuth->answers[0].session);

    // This scope is one of those the stored session already has, so the login completes without
    // the browser. The page count therefore stays at the 1 from the first sign-in.
    ASSERT_TRUE(restarted->login(nullptr, {"wl.skydrive_update"}, restartedAuth, "login_Scope").ok());
    m_env.runUntilIdle();
    EXPECT_EQ(m_openedPages.size(), 1u);  // covered: no page shown
    ASSERT_EQ(restartedAuth->answers.size(), 2u);
    EXPECT_EQ(restartedAuth->answers[1].userState, "login_Scope");
    EXPECT_EQ(restartedAuth->answers[1].status, LiveConnectSessionStatus::Connected);
}

// Graph gives items of another person's drive only to a ".All" grant; the sign-in asks for it.
TEST_F(LiveClientTest, ASignedInPersonReachesFoldersSharedWithThem) {
    // The folder lies in another drive, so the listing below has to address it by drive id and
    // item id rather than under me/skydrive.
    const std::string shared = m_graph->shareFolderFromAnotherDrive("Team").value();
    ASSERT_TRUE(m_graph->addFile(shared, "plan.txt", "the plan").ok());
    auto auth = std::make_shared<AuthRecorder>();
    auto client = newClient(auth);
    // Goes through the real sign-in page, not signedInClient(), because the grant under test
    // depends on the scopes that page is asked for.
    ASSERT_TRUE(client->login(nullptr, {}, auth, "login").ok());
    ASSERT_TRUE(client->handleRedirect(allowLinkOfOpenedPage()));
    m_env.runUntilIdle();
    ASSERT_TRUE(client->session());

    auto listing = std::make_shared<OperationRecorder>();
    client->getWithPath("drives/" + cloud_emulator::GraphService::sharingDriveId() + "/items/" + shared + "/files",
                        listing, "load-folder-content");
    m_env.runUntilIdle();
    ASSERT_TRUE(listing->succeeded) << listing->failed->localizedDescription();
    ASSERT_EQ(listing->succeeded->items.size(), 1u);
    EXPECT_EQ(listing->succeeded->items[0].name, "plan.txt");
}

TEST_F(LiveClientTest, RefusesARedirectCarryingAnotherState) {
    auto auth = std::make_shared<AuthRecorder>();
    auto client = newClient(auth);
    ASSERT_TRUE(client->login(nullptr, {}, auth, "login").ok());
    std::string link = allowLinkOfOpenedPage();
    const std::size_t state = link.find("state=");
    // Kept whole, because the genuine link has to work after the forged one was refused.
    const std::string own = link;
    // Cuts the link at state= and drops everything after it; the part before stays genuine.
    link = link.substr(0, state) + "state=forged";
    EXPECT_FALSE(client->handleRedirect(link));
    m_env.runUntilIdle();
    // The single answer is the one from creation, so the pending login has been neither completed
    // nor failed.
    EXPECT_EQ(auth->answers.size(), 1u) << "the forged return ends nothing";
    EXPECT_EQ(client->session(), nullptr);
    EXPECT_FALSE(Keychain::shared().item(LiveConnectClient::kKeychainItem));
    EXPECT_TRUE(client->handleRedirect(own)) << "the sign-in in progress still takes its own return";
    m_env.runUntilIdle();
    ASSERT_EQ(auth->answers.size(), 2u);
    EXPECT_TRUE(auth->answers[1].completed);
}

TEST_F(LiveClientTest, FailsTheSignInWhenNoBrowserCanShowThePage) {
    // Changes the environment of this test only, since the fixture installs a new one each time.
    // It is done before the client exists, so the client never sees a working opener.
    LiveConnectEnvironment::current().openUrl = nullptr;
    auto auth = std::make_shared<AuthRecorder>();
    auto client = newClient(auth);
    // Starting the login still succeeds; the missing browser is reported later, through the
    // delegate.
    ASSERT_TRUE(client->login(nullptr, {}, auth, "login").ok());
    m_env.runUntilIdle();
    ASSERT_EQ(auth->answers.size(), 2u);
    EXPECT_FALSE(auth->answers[1].completed);
    EXPECT_EQ(auth->answers[1].error.code, kLiveNoBrowser);
}

TEST_F(LiveClientTest, LogoutDropsTheSessionAndTheStoredTokens) {
    auto client = signedInClient();
    auto auth = std::make_shared<AuthRecorder>();
    client->logoutWithDelegate(auth, "Logout");
    // Checked before the environment runs: the session is gone as soon as the call returns, and
    // only the answer comes later.
    EXPECT_EQ(client->session(), nullptr);
    m_env.runUntilIdle();
    ASSERT_EQ(auth->answers.size(), 1u);
    EXPECT_TRUE(auth->answers[0].completed);
    EXPECT_EQ(auth->answers[0].userState, "Logout");
    EXPECT_EQ(auth->answers[0].session, nullptr);
    EXPECT_FALSE(Keychain::shared().item(LiveConnectClient::kKeychainItem));

    // A new client would find any tokens left in the Keychain, so its empty session shows that the
    // logout lasts beyond the old client.
    auto again = std::make_shared<AuthRecorder>();
    newClient(again);
    ASSERT_EQ(again->answers.size(), 1u);
    EXPECT_EQ(again->answers[0].session, nullptr);
}

}  // namespace
}  // namespace live_testing
