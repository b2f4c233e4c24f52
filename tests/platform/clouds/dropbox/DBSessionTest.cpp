/*
 * Runs DBSession's sign-in against the emulated Dropbox service with no real browser. A hook
 * collects the addresses the session wants opened, allowLink() plays the person who presses
 * "Allow", and the return address it yields is passed to handleOpenURL(). Outcomes arrive through
 * the link handler, so the tests let the environment run until idle before reading them. Around
 * that path they check forged and foreign returns, a missing app key and the shared session.
 */
#include "support/DropboxClientFixture.h"

#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"

namespace {

using dropbox_testing::DropboxClientTest;
using platform::clouds::dropbox::DBSession;
using platform::foundation::Status;

class DBSessionTest : public DropboxClientTest {
protected:
    DBSessionTest() {
        DBSession::setOpenURLHook([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        m_session->setLinkHandler([this](const Status& status) { m_outcomes.push_back(status); });
    }
    // The hook is static on DBSession and captures this test object, so it is cleared here; left
    // in place it would call into a destroyed test.
    ~DBSessionTest() override { DBSession::setOpenURLHook({}); }

    // Opens the page the session asked for and follows its "Allow" link back to us.
    std::string allowLink() {
        const auto url = platform::net::Url::parse(m_opened.back());
        cloud_emulator::EmulatorRequest page;
        page.method = "GET";
        page.path = url->path;
        page.query = platform::net::parseQuery(url->query);
        page.baseUrl = kBase;
        const std::string html = m_emulator->handle(page).body;
        // Takes the first href after the "allow" mark. The 6 is the length of href=", so start is
        // the first character of the link itself.
        const auto start = html.find("href=\"", html.find("id=\"allow\"")) + 6;
        std::string link = html.substr(start, html.find('"', start) - start);
        for (std::size_t at; (at = link.find("&amp;")) != std::string::npos;) link.replace(at, 5, "&");
        // The link answers the service's page, which then sends the browser back to us.
        const auto allow = platform::net::Url::parse(link);
        cloud_emulator::EmulatorRequest answer;
        answer.method = "GET";
        answer.path = allow->path;
        answer.query = platform::net::parseQuery(allow->query);
        const auto back = m_emulator->handle(answer);
        EXPECT_EQ(back.status, 302) << back.body;
        return back.headers.count("Location") ? back.headers.at("Location") : std::string();
    }

    std::vector<std::string> m_opened;
    std::vector<Status> m_outcomes;
};

TEST_F(DBSessionTest, LinkingCompletesThroughTheReturnAddress) {
    platform::foundation::LogCapture log;
    ASSERT_FALSE(m_session->isLinked());
    ASSERT_TRUE(m_session->linkFromController(nullptr).ok());
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_TRUE(m_opened[0].starts_with("http://emulator.invalid/dropbox/www/oauth2/authorize?"));
    EXPECT_TRUE(m_session->isLinkPending());
    const std::string back = allowLink();
    ASSERT_TRUE(back.starts_with(kRedirect)) << back;

    EXPECT_TRUE(m_session->handleOpenURL(back));
    m_env.runUntilIdle();
    ASSERT_EQ(m_outcomes.size(), 1u);
    EXPECT_TRUE(m_outcomes[0].ok()) << m_outcomes[0].error().message;
    EXPECT_TRUE(m_session->isLinked());

    // Work begun now: the fixture's client was made before the link, and belongs to no sign-in.
    m_service->expireAccessTokens();
    // The granted access token was expired just above, so this load succeeds only if a new one is
    // obtained with the refresh token.
    const auto client = platform::clouds::dropbox::DBRestClient::create(m_session);
    client->setDelegate(m_delegate);
    client->loadMetadata("/");
    m_env.runUntilIdle();
    EXPECT_EQ(m_delegate->events, (std::vector<std::string>{"loadedMetadata /"}));

    const auto tokens = platform::net::TokenSet::deserialize(
        *platform::foundation::Keychain::shared().item(platform::clouds::dropbox::kDropboxKeychainItem));
    ASSERT_TRUE(tokens);
    // The capture began before the link, so these lines cover both sign-in and load. An empty
    // token would be found at position 0 and fail the check as well.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(tokens->accessToken), std::string::npos) << line;
        EXPECT_EQ(line.find(tokens->refreshToken), std::string::npos) << line;
    }

    m_session->unlinkAll();
    EXPECT_FALSE(m_session->isLinked());
}

TEST_F(DBSessionTest, AReturnWithAnotherStateIsRefused) {
    ASSERT_TRUE(m_session->linkFromController(nullptr).ok());
    std::string back = allowLink();
    const auto at = back.find("state=") + 6;
    // Swaps the state's value alone: up to the next '&', or to the end of the address when state
    // is the last parameter, since npos as a count means the rest.
    back.replace(at, back.find('&', at) == std::string::npos ? std::string::npos : back.find('&', at) - at, "forged");
    EXPECT_FALSE(m_session->handleOpenURL(back));
    m_env.runUntilIdle();
    EXPECT_TRUE(m_outcomes.empty());
    EXPECT_FALSE(m_session->isLinked());
    EXPECT_TRUE(m_session->isLinkPending()) << "a forged return does not cancel the link in progress";
}

TEST_F(DBSessionTest, ForeignAddressesAreNotTaken) {
    ASSERT_TRUE(m_session->linkFromController(nullptr).ok());
    // Carries a code and a state as a real return does, but the path is another service's, so the
    // address itself has to decide.
    EXPECT_FALSE(m_session->handleOpenURL("http://127.0.0.1:8765/oauth/gdrive?code=x&state=y"));
    EXPECT_FALSE(m_session->handleOpenURL("veltfiles://something"));
    EXPECT_TRUE(m_session->isLinkPending());
}

TEST_F(DBSessionTest, LinkingWithoutAnAppKeyNamesTheMissingSetting) {
    // A separate session, made without an app key. The open hook is static, so a page opened by
    // this session would still show up in m_opened.
    auto session = DBSession::create("", "dropbox", {});
    const Status status = session->linkFromController(nullptr);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("VELT_DROPBOX_APP_KEY"), std::string::npos) << status.error().message;
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(DBSessionTest, TheSharedSessionIsTheOneSet) {
    DBSession::setSharedSession(m_session);
    EXPECT_EQ(DBSession::sharedSession(), m_session);
    // Clearing is checked too, and it leaves no session from this test in the static slot for
    // later ones.
    DBSession::setSharedSession(nullptr);
    EXPECT_EQ(DBSession::sharedSession(), nullptr);
}

}  // namespace
