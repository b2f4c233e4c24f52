/*
 * Runs the cloud emulator inside the benchmark's process and leaves tokens for all three services
 * in the keychain. start must come first: it brings up the server, stores issued tokens for
 * Dropbox and Graph, and takes Drive through the client's real sign-in. writeAuthorizationHeader
 * later reads a token back from the same keychain item and writes it out for curl. Both sides find
 * the item through keychainItem, so they cannot drift apart.
 */
#include "EmulatorHost.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "cloud-emulator/InProcessTransport.h"
#include "cloud-emulator/SignInPageText.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GoogleSignIn.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Keychain.h"
#include "platform/net/OAuth2Session.h"
#include "platform/net/Url.h"

namespace velt::bench {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::Keychain;
using platform::foundation::Status;

namespace {

constexpr const char* kDomain = "bench";

// These are the names the clients themselves use, so a token stored under one is found by the
// client without further setup.
const char* keychainItem(Service service) {
    switch (service) {
    case Service::Dropbox: return platform::clouds::dropbox::kDropboxKeychainItem;
    case Service::Live: return platform::clouds::live::LiveConnectClient::kKeychainItem;
    case Service::Drive: return kDriveKeychainItem;
    }
    return "";
}

}  // namespace

// Members are built in the order the header declares them. The services are mounted on the
// emulator and the server shares it, so m_emulator has to stay ahead of both.
EmulatorHost::EmulatorHost(const fs::path& root)
    : m_home(root / "home"),
      m_world(m_home),
      m_emulator(std::make_shared<cloud_emulator::CloudEmulator>(root / "emulator")),
      m_services(cloud_emulator::mountStandardServices(*m_emulator)),
      m_server(m_emulator, root / "spool") {}

// Stopped here, while the emulator and its services still exist; members are destroyed only after
// this body.
EmulatorHost::~EmulatorHost() { m_server.stop(); }

// Stops at the first step that fails and returns its error. The server has to be up before
// signInDrive, which builds its addresses from baseUrl().
Status EmulatorHost::start(std::uint64_t largestBody) {
    if (!m_world.prepared().ok()) return m_world.prepared();
    // A smaller largestBody leaves the service's own constant in force; the limit is only ever set
    // to that or higher.
    m_services.dropbox->setMaxRequestBody(std::max(largestBody, cloud_emulator::DropboxService::kMaxRequestBody));
    if (Status started = m_server.start(0); !started.ok()) return started;

    const auto [dropboxAccess, dropboxRefresh] = m_services.dropbox->issueTokens(kDropboxAppKey);
    if (Status stored = storeTokens(keychainItem(Service::Dropbox), dropboxAccess, dropboxRefresh); !stored.ok())
        return stored;
    const auto graph = m_services.graph->issueTokens();
    if (!graph.ok()) return graph.error();
    if (Status stored = storeTokens(keychainItem(Service::Live), graph.value().accessToken, graph.value().refreshToken);
        !stored.ok())
        return stored;
    return signInDrive();
}

// Stores the serialized form that writeAuthorizationHeader later deserializes. The set carries a
// time four hours ahead of now.
Status EmulatorHost::storeTokens(const std::string& item, const std::string& access, const std::string& refresh) {
    const platform::net::TokenSet tokens{access, refresh, std::chrono::system_clock::now() + std::chrono::hours(4)};
    return Keychain::shared().setItem(item, tokens.serialize());
}

// Drive hands out tokens only through its sign-in, so the benchmark plays the browser: it reads the
// consent page, follows "Allow" and lets the client exchange the code, all inside this process.
Status EmulatorHost::signInDrive() {
    using namespace platform::clouds::gdrive;
    const std::string base = baseUrl() + "/gdrive";
    std::optional<std::string> opened;
    std::optional<Status> outcome;
    GoogleSignIn::setRedirectUri(std::string(kRedirectBase) + "gdrive");
    // Keeps the address instead of opening a browser. The hook refers to a local variable, so it
    // is taken out again right after start(), which must have called it by then.
    GoogleSignIn::setOpenUrlHook([&opened](const std::string& url) { opened = url; });
    auto signIn = GoogleSignIn::create(
        kGoogleDriveScope, kDriveClientId, kDriveClientSecret, kDriveKeychainItem,
        [&outcome](std::shared_ptr<GDriveAuthorization>, std::optional<Error> error) {
            // outcome stays empty until the client answers, which lets the wait below tell "not
            // finished" from "failed".
            outcome = error ? Status(*error) : Status::success();
        },
        GDriveEndpoints{base, base + "/o/oauth2/v2/auth", base + "/oauth2/token"},
        std::make_shared<cloud_emulator::InProcessTransport>(m_emulator, baseUrl()));
    signIn->start();
    GoogleSignIn::setOpenUrlHook({});
    const auto page = opened ? platform::net::Url::parse(*opened) : std::nullopt;
    if (!page) return Error{kDomain, 1, "the Drive sign-in opened no page"};

    cloud_emulator::EmulatorRequest request;
    request.method = "GET";
    request.path = page->path;
    request.query = platform::net::parseQuery(page->query);
    request.baseUrl = baseUrl();
    // Asks the emulator directly, without a socket, for the page a browser would have shown.
    const std::string html = m_emulator->handle(request).body;
    const auto redirect = cloud_emulator::linkOnSignInPage(html, "allow");
    if (!redirect) return Error{kDomain, 2, "the Drive consent page has no Allow link"};
    if (!GoogleSignIn::handleRedirectForPendingSignIn(*redirect))
        return Error{kDomain, 3, "the Drive sign-in did not take its redirect"};
    // The code exchange finishes on the event loop, so the loop has to turn here; after 30 seconds
    // without an answer the sign-in counts as failed.
    m_world.loop().runUntil([&outcome] { return outcome.has_value(); }, platform::foundation::Seconds(30));
    if (!outcome) return Error{kDomain, 4, "the Drive sign-in did not finish"};
    return *outcome;
}

Status EmulatorHost::writeAuthorizationHeader(Service service, const fs::path& file) const {
    const auto data = Keychain::shared().item(keychainItem(service));
    const auto tokens = data ? platform::net::TokenSet::deserialize(*data) : std::nullopt;
    if (!tokens) return Error{kDomain, 5, std::string("no stored tokens for ") + serviceName(service)};
    // Narrowed while still empty, before the token goes in.
    std::ofstream(file, std::ios::binary | std::ios::trunc).close();
    if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0) return Error{kDomain, 6, "cannot protect " + file.string()};
    // Opening an existing file again empties it but keeps its mode, so the token lands in a file
    // limited to its owner.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "Authorization: Bearer " << tokens->accessToken << "\n";
    out.close();
    if (!out) return Error{kDomain, 7, "cannot write " + file.string()};
    return Status::success();
}

}  // namespace velt::bench
