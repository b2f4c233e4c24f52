#include "support/DropboxClientFixture.h"
#include "support/OtherProgram.h"

#include <fstream>

#include "platform/foundation/Keychain.h"
#include "platform/foundation/WholeFile.h"
#include "platform/net/OAuth2Session.h"

namespace dropbox_testing {

namespace fs = std::filesystem;
using namespace platform::clouds::dropbox;

DropboxClientTest::DropboxClientTest()
    : m_emulator(std::make_shared<cloud_emulator::CloudEmulator>(m_env.root() / "emulator")),
      m_service(std::make_shared<cloud_emulator::DropboxService>(m_emulator->serviceRoot("dropbox"))),
      m_transport(std::make_shared<cloud_emulator::InProcessTransport>(m_emulator, kBase)),
      m_sent(std::make_shared<SentRequests>(m_transport)) {
    m_service->setClock([this] { return m_env.clock().now(); });
    m_emulator->mount("/dropbox", m_service);

    DBSessionConfig config;
    const std::string base = std::string(kBase) + "/dropbox";
    config.endpoints = {base + "/api", base + "/content", base + "/www/oauth2/authorize", base + "/api/oauth2/token"};
    config.transport = m_sent;
    config.redirectUri = kRedirect;
    config.retry.random = [] { return 0.0; };
    m_session = DBSession::create("appkey0123456789", "dropbox", config);
    m_client = DBRestClient::create(m_session);
    m_client->setDelegate(m_delegate);
}

void DropboxClientTest::link() {
    const auto [access, refresh] = m_service->issueTokens("appkey0123456789");
    platform::net::TokenSet tokens{access, refresh, m_env.clock().now() + std::chrono::hours(4),
                                   platform::net::OAuth2Session::randomVerifier(24)};
    ASSERT_TRUE(platform::foundation::Keychain::shared().setItem(kDropboxKeychainItem, tokens.serialize()).ok());
    // A client's requests belong to the sign-in it was made under: the test's client is this sign-in's.
    m_client = DBRestClient::create(m_session);
    m_client->setDelegate(m_delegate);
}

fs::path DropboxClientTest::accountFile(const std::string& path) const {
    return m_emulator->serviceRoot("dropbox") / "files" / fs::path(path).relative_path();
}

// Stamped with the test's clock: the emulator takes a file laid in by hand as stored when it was written,
// and a file the test puts there now was stored now, not when the service first looks at it.
void DropboxClientTest::putFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(accountFile(path).parent_path());
    writeFile(accountFile(path), bytes);
    fs::last_write_time(accountFile(path), std::chrono::file_clock::from_sys(m_env.clock().now()));
}

std::string DropboxClientTest::readFile(const fs::path& file) {
    auto text = platform::foundation::readWholeFileText(file);
    return text.ok() ? std::move(text.value()) : std::string();
}

void DropboxClientTest::writeFile(const fs::path& file, const std::string& bytes) {
    const velt::testing::OtherProgram laidIn;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace dropbox_testing
