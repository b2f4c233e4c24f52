#include "RootBrowserFixture.h"

#include "app/state/AppDelegate.h"
#include "app/state/CloudAccess.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/net/CloudSettings.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"

namespace velt::testing {

namespace gdrive = platform::clouds::gdrive;

RootBrowserFixture::RootBrowserFixture(platform::ui::DeviceProfile profile) : AppTestFixture(profile) {
    platform::net::Reachability::setOverride(true);
    pointDriveAtLoopback();
}

RootBrowserFixture::~RootBrowserFixture() {
    platform::net::Reachability::setOverride(std::nullopt);
    nav.reset();
    screen.reset();
}

void RootBrowserFixture::pointDriveAtLoopback() {
    const std::string base = "http://127.0.0.1:9";
    transport = std::make_shared<cloud_emulator::InProcessTransport>(emulator, base);
    auto settings = std::make_shared<platform::net::CloudSettings>(platform::net::CloudSettings::current());
    settings->driveApiBase = base + "/gdrive";
    settings->googleAuthorizeUrl = base + "/gdrive/o/oauth2/v2/auth";
    settings->googleTokenUrl = base + "/gdrive/oauth2/token";
    platform::net::CloudSettings::setCurrent(settings);
    CloudAccess::setTransport(transport);
}

void RootBrowserFixture::show(const std::string& storageMode) {
    AppDelegate::shared().setStringToSetScreen(storageMode);
    AppDelegate::shared().setStrOrientation("Portrait");
    screen = RightViewController::create();
    screen->setTitle("Documents");
    nav = platform::ui::NavigationController::create(screen);
    auto window = platform::ui::Application::shared().presentationWindow();
    window->setRootViewController(nav);
    env.runUntilIdle();
}

void RootBrowserFixture::signInToSkyDrive() {
    linkSkyDrive();
    auto client = platform::clouds::live::LiveConnectClient::initWithClientIdScopesDelegateUserState(
        kLiveClientId, {"wl.signin", "wl.basic", "wl.skydrive_update"}, nullptr, "");
    ASSERT_TRUE(client.ok()) << client.error().message;
    AppDelegate::shared().setLiveClient(client.value());
    env.runUntilIdle();
}

std::string RootBrowserFixture::insertDriveItem(const std::string& title, bool folder, const std::string& content) {
    auto service = gdrive::GDriveService::create(CloudAccess::gdriveEndpoints(), transport);
    service->setAuthorizer(CloudAccess::googleDriveAuthorization());
    gdrive::GDriveFile item;
    item.setTitle(title);
    item.setParents({{"root"}});
    if (folder) item.setMimeType(gdrive::kGDriveFolderMimeType);
    const auto query = folder ? gdrive::GDriveQuery::queryForFilesInsertWithObject(item)
                              : gdrive::GDriveQuery::queryForFilesInsertWithObject(
                                    item, gdrive::GDriveUploadParameters::uploadParametersWithData(content, "text/plain"));
    std::optional<platform::foundation::Result<gdrive::GDriveQueryResult>> answer;
    service->executeQuery(query, [&](auto result) { answer = std::move(result); });
    env.runUntilIdle();
    if (!answer || !answer->ok()) {
        ADD_FAILURE() << "the Drive item " << title << " was not stored";
        return {};
    }
    return answer->value().file.identifier;
}

}  // namespace velt::testing
