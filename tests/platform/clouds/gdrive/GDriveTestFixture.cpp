/*
 * Puts the Drive client in front of an emulator in the test's own process, so a query goes from
 * the service through the in-process transport to the emulator's handler. Construction mounts the
 * emulated Drive, signs in through its consent page and only then builds the client, whose
 * authorizer is read back from the keychain item the sign-in filled. Answers arrive through env's
 * loop, so the helpers start an operation, run the loop until idle and then read the result. A
 * failed helper records a non-fatal failure and hands back an empty value or an error, so the
 * calling test goes on.
 */
#include "GDriveTestFixture.h"

#include "cloud-emulator/SignInPageText.h"
#include "platform/foundation/Keychain.h"
#include "platform/net/OAuth2Session.h"

namespace velt::testing {

using namespace platform::clouds::gdrive;
using platform::foundation::Result;

GDriveTest::GDriveTest() {
    emulator = std::make_shared<cloud_emulator::CloudEmulator>(env.root() / "emulator");
    drive = std::make_shared<cloud_emulator::DriveService>(emulator->serviceRoot("gdrive"));
    // The emulated Drive tells the time by env's clock, so advancing env also ages what the
    // service holds. The lambda keeps this, and env is declared before drive, so env is destroyed
    // after the fixture's reference to drive.
    drive->setNow([this] { return env.clock().now(); });
    emulator->mount("/gdrive", drive);
    transport = std::make_shared<cloud_emulator::InProcessTransport>(emulator, kBase);
    GoogleSignIn::setRedirectUri("http://127.0.0.1:7/oauth/gdrive");
    // Must be set before signIn(), which takes the consent page's URL from openedUrl instead of a
    // browser.
    GoogleSignIn::setOpenUrlHook([this](const std::string& url) { openedUrl = url; });
    signIn();
    service = makeService();
}

GDriveTest::~GDriveTest() {
    // The hooks are static and outlive the fixture. The URL hook holds this, so a later sign-in
    // would write into a destroyed object if it stayed set.
    GoogleSignIn::setOpenUrlHook({});
    GDriveFetcher::setReceivedDataHook({});
}

GDriveEndpoints GDriveTest::endpoints() const {
    const std::string base = std::string(kBase) + "/gdrive";
    return {base, base + "/o/oauth2/v2/auth", base + "/oauth2/token"};
}

std::shared_ptr<GDriveAuthorization> GDriveTest::readAuth() const {
    return GDriveAuthorization::authForGoogleFromKeychainForName(kItem, kClientId, kClientSecret);
}

std::shared_ptr<GDriveAuthorization> GDriveTest::signIn() {
    std::shared_ptr<GDriveAuthorization> auth;
    bool finished = false;
    // The callback writes to locals by reference, so it has to run before this method returns; the
    // runUntilIdle() below sees to that.
    auto signIn = GoogleSignIn::create(kGoogleDriveScope, kClientId, kClientSecret, kItem,
                                       [&](std::shared_ptr<GDriveAuthorization> a, std::optional<platform::foundation::Error> e) {
                                           finished = true;
                                           EXPECT_FALSE(e) << e->message;
                                           auth = std::move(a);
                                       },
                                       endpoints(), transport);
    openedUrl.reset();
    signIn->start();
    EXPECT_TRUE(openedUrl);
    const std::string target = openedUrl->substr(std::string(kBase).size() + std::string("/gdrive").size());
    cloud_emulator::EmulatorRequest page;
    page.method = "GET";
    page.path = "/gdrive" + target.substr(0, target.find('?'));
    page.query = platform::net::parseQuery(target.substr(target.find('?') + 1));
    page.baseUrl = kBase;
    const auto answer = emulator->handle(page);
    const std::string redirect = cloud_emulator::linkOnSignInPage(answer.body, "allow").value_or("");
    EXPECT_FALSE(redirect.empty()) << answer.body;
    EXPECT_TRUE(GoogleSignIn::handleRedirectForPendingSignIn(redirect));
    env.runUntilIdle();
    EXPECT_TRUE(finished);
    return auth;
}

std::shared_ptr<GDriveService> GDriveTest::makeService() {
    auto made = GDriveService::create(endpoints(), transport);
    made->setAuthorizer(readAuth());
    return made;
}

Result<GDriveQueryResult> GDriveTest::run(const GDriveQuery& query) {
    std::optional<Result<GDriveQueryResult>> answer;
    // Reads the keychain again before the query, so tokens stored since the last one are used.
    service->setAuthorizer(readAuth());
    service->executeQuery(query, [&](Result<GDriveQueryResult> result) { answer = std::move(result); });
    // The callback must come from a later turn of the loop, never from within the call.
    EXPECT_FALSE(answer) << "answered inside executeQuery";
    env.runUntilIdle();
    if (!answer) {
        ADD_FAILURE() << "no answer; pending: " << env.loop().describePendingTasks();
        return platform::foundation::Error{"test", 0, "no answer"};
    }
    return std::move(*answer);
}

GDriveFile GDriveTest::makeFolder(const std::string& title, const std::string& parentId) {
    GDriveFile folder;
    folder.setTitle(title);
    folder.setMimeType(kGDriveFolderMimeType);
    folder.setParents({{parentId}});
    auto made = run(GDriveQuery::queryForFilesInsertWithObject(folder));
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
    return made.ok() ? made.value().file : GDriveFile{};
}

GDriveFile GDriveTest::uploadData(const std::string& title, const std::string& data, const std::string& parentId) {
    GDriveFile file;
    file.setTitle(title);
    file.setParents({{parentId}});
    auto made = run(GDriveQuery::queryForFilesInsertWithObject(
        file, GDriveUploadParameters::uploadParametersWithData(data, "text/plain")));
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
    return made.ok() ? made.value().file : GDriveFile{};
}

std::vector<GDriveFile> GDriveTest::listChildren(const std::string& folderId) {
    auto query = GDriveQuery::queryForFilesList();
    query.setQ("'" + folderId + "' in parents");
    auto listed = run(query);
    EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : listed.error().message);
    return listed.ok() ? listed.value().items : std::vector<GDriveFile>{};
}

std::string GDriveTest::accessToken() const {
    const auto data = platform::foundation::Keychain::shared().item(kItem);
    const auto tokens = data ? platform::net::TokenSet::deserialize(*data) : std::nullopt;
    // Without a stored or readable item the token is empty, and callDrive() then sends a bare
    // "Bearer ".
    return tokens ? tokens->accessToken : std::string();
}

cloud_emulator::EmulatorResponse GDriveTest::callDrive(const std::string& method, const std::string& path,
                                                       std::map<std::string, std::string> query, std::string body) {
    cloud_emulator::EmulatorRequest request;
    request.method = method;
    request.path = "/gdrive" + path;
    request.query = std::move(query);
    request.body = std::move(body);
    request.baseUrl = kBase;
    request.headers["Authorization"] = "Bearer " + accessToken();
    return emulator->handle(request);
}

}  // namespace velt::testing
