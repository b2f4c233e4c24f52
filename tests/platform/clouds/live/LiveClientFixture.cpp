/*
 * Builds the world the client tests run in and takes it down again. The constructor mounts a Graph
 * service on the emulator and installs a Keychain and a client environment as process-wide current
 * objects; clients created afterwards pick these up. The helpers then create clients, either with
 * or without stored tokens, and stand in for the browser by reading the consent page straight from
 * the emulator.
 */
#include "LiveClientFixture.h"

#include <chrono>

#include "platform/foundation/Keychain.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"

namespace live_testing {

using platform::foundation::Keychain;

LiveClientTest::LiveClientTest()
    : m_emulator(std::make_shared<cloud_emulator::CloudEmulator>(m_env.root() / "emulator")),
      m_graph(std::make_shared<cloud_emulator::GraphService>(m_emulator->serviceRoot("graph"))),
      m_transport(std::make_shared<cloud_emulator::InProcessTransport>(m_emulator, kBase)) {
    m_emulator->mount("/graph", m_graph);
    // Tokens expire by the same test clock the client's environment uses, so both sides agree on
    // the time.
    m_graph->setClock([this] { return m_env.clock().now(); });
    Keychain::setShared(std::make_shared<Keychain>(m_env.home().keychain()));
    auto environment = std::make_shared<LiveConnectEnvironment>();
    environment->endpoints = LiveEndpoints{kBase + "/graph/v1.0", kBase + "/graph/login/consumers/oauth2/v2.0/authorize",
                                           kBase + "/graph/login/consumers/oauth2/v2.0/token", kRedirectUri};
    environment->transport = m_transport;
    environment->openUrl = [this](const std::string& url) {
        m_openedPages.push_back(url);
        return true;
    };
    // A constant instead of a random number keeps retry delays the same on every run.
    environment->retryPolicy.random = [] { return 0.0; };
    LiveConnectEnvironment::setCurrent(environment);
}

// The installed environment holds a lambda that captures this fixture, so it is withdrawn before
// the members go.
LiveClientTest::~LiveClientTest() {
    LiveConnectEnvironment::setCurrent(nullptr);
    Keychain::setShared(nullptr);
}

// Runs until idle, so the answer to the creation is already the first entry in auth when this
// returns.
std::shared_ptr<LiveConnectClient> LiveClientTest::newClient(const std::shared_ptr<AuthRecorder>& auth) {
    auto created = LiveConnectClient::initWithClientIdScopesDelegateUserState("0123456789ABCDEF", kScopes, auth, "init");
    EXPECT_TRUE(created.ok());
    m_env.runUntilIdle();
    return created.value();
}

std::shared_ptr<LiveConnectClient> LiveClientTest::signedInClient() {
    // The tokens must be in the Keychain before newClient(), because the client looks for a stored
    // session while it is created.
    const auto issued = m_graph->issueTokens().value();
    const platform::net::TokenSet tokens{issued.accessToken, issued.refreshToken,
                                         m_env.clock().now() + std::chrono::hours(1)};
    EXPECT_TRUE(Keychain::shared().setItem(LiveConnectClient::kKeychainItem, tokens.serialize()).ok());
    auto auth = std::make_shared<AuthRecorder>();
    auto client = newClient(auth);
    EXPECT_TRUE(client->session());
    return client;
}

std::string LiveClientTest::allowLinkOfOpenedPage() {
    const auto page = platform::net::Url::parse(m_openedPages.back());
    EXPECT_TRUE(page);
    cloud_emulator::EmulatorRequest request;
    request.method = "GET";
    request.path = page->path;
    request.query = platform::net::parseQuery(page->query);
    request.baseUrl = kBase;
    const std::string html = m_emulator->handle(request).body;
    // Searching from the id onwards passes over earlier links; 6 is the length of href=" and moves
    // to the first character of the address.
    const std::size_t start = html.find("href=\"", html.find("id=\"allow\"")) + 6;
    std::string link = html.substr(start, html.find('"', start) - start);
    // Undoes the HTML escaping: a=1&amp;b=2 becomes a=1&b=2.
    for (std::size_t at; (at = link.find("&amp;")) != std::string::npos;) link.replace(at, 5, "&");
    return link;
}

}  // namespace live_testing
