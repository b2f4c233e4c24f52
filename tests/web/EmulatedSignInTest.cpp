#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "SourceDir.h"
#include "app/ShellClasses.h"
#include "cloud-emulator/SignInPageText.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "platform/net/CloudSettings.h"
#include "platform/net/Reachability.h"
#include "platform/net/Url.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiDriver.h"
#include "support/AppTestFixture.h"
#include "support/TestEnvironment.h"
#include "web/EmulatedClouds.h"
#include "web/PageServer.h"

namespace velt::web {
namespace {

using platform::ui::Application;

struct LinkCase {
    const char* addButton;  // in the storage menu's "Add" popover
    const char* menuRow;    // the storage menu's row once linked
    const char* returnPath;
    bool (*isLinked)();
};

std::ostream& operator<<(std::ostream& out, const LinkCase& link) { return out << link.addButton; }

// The program as `--clouds emulated` starts it: the emulated clouds on a loopback port, the page server
// taking the sign-in returns, the application launched on an iPad, and every cloud call going over
// loopback through the program's own HTTP transport. A person's browser is played by plain HTTP requests.
class EmulatedSignInTest : public ::testing::TestWithParam<LinkCase> {
protected:
    EmulatedSignInTest() : clouds(env.home()) {
        platform::net::Reachability::setOverride(std::nullopt);
        Application::reset();
        platform::ui::Device::setProfile(platform::ui::DeviceProfile::iPad());
        const auto started = clouds.start();
        EXPECT_TRUE(started.ok()) << started.error().message;
        platform::net::CloudSettings::setCurrent(std::make_shared<platform::net::CloudSettings>(clouds.settings()));

        PageServerOptions options;
        options.webFolder = std::string(VELT_SOURCE_DIR) + "/resources/web";
        options.imagesFolder = std::string(VELT_SOURCE_DIR) + "/resources/images";
        options.openUrlHook = CloudAccess::handleSignInReturn;
        page = std::make_unique<PageServer>(options);
        const auto serving = page->start();
        EXPECT_TRUE(serving.ok()) << serving.error().message;
        CloudAccess::connectSignInToPage(pageOrigin());
        clouds.registerDropboxRedirectUri(CloudAccess::redirectUri("dropbox"));

        registerShellClasses();
        auto& app = Application::shared();
        app.setDelegate(std::make_shared<AppDelegate>());
        EXPECT_TRUE(app.launch());
        env.runUntilIdle();
        ui = std::make_unique<platform::ui::testing::UiDriver>(app.presentationWindow());
    }

    ~EmulatedSignInTest() override {
        ui.reset();
        page.reset();
        velt::testing::AppTestFixture::resetApplicationAndClients();
        clouds.stop();
    }

    std::string pageOrigin() const { return "http://127.0.0.1:" + std::to_string(page->port()); }

    // A GET as the person's browser makes it, answered while the main loop turns (the page server hands
    // a sign-in return to the loop and waits for it). None, with the failure recorded, when it got no answer.
    std::optional<httplib::Response> browse(const std::string& address) {
        const auto url = platform::net::Url::parse(address);
        if (!url || url->host != "127.0.0.1") {
            ADD_FAILURE() << "not a loopback address: " << address;
            return std::nullopt;
        }
        const std::string target = url->path + (url->query.empty() ? "" : "?" + url->query);
        auto answer = std::async(std::launch::async, [url, target] {
            httplib::Client client(url->host, url->port);
            client.set_connection_timeout(std::chrono::seconds(5));
            client.set_read_timeout(std::chrono::seconds(10));
            return client.Get(target);
        });
        env.loop().runUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            platform::foundation::Seconds(15));
        auto result = answer.get();
        if (!result) {
            ADD_FAILURE() << address << ": " << httplib::to_string(result.error());
            return std::nullopt;
        }
        return *result;
    }

    bool waitFor(const std::function<bool()>& done) { return env.loop().runUntil(done, platform::foundation::Seconds(15)); }

    // A row with this title in any table on screen: the storage menu and the browser beside it.
    bool rowShown(const std::string& title) const {
        std::vector<std::shared_ptr<platform::ui::View>> pending{Application::shared().presentationWindow()};
        while (!pending.empty()) {
            const auto view = pending.back();
            pending.pop_back();
            if (const auto cell = std::dynamic_pointer_cast<platform::ui::TableViewCell>(view)) {
                if (cell->displayTitle() == title) return true;
            }
            pending.insert(pending.end(), view->subviews().begin(), view->subviews().end());
        }
        return false;
    }

    testing::TestEnvironment env;
    EmulatedClouds clouds;
    std::unique_ptr<PageServer> page;
    std::unique_ptr<platform::ui::testing::UiDriver> ui;
};

TEST_P(EmulatedSignInTest, LinkingInTheBrowserShowsTheDemoFolderAtTheRoot) {
    const LinkCase& link = GetParam();
    ASSERT_TRUE(ui->tapButton("Add"));
    const auto openedBefore = Application::shared().openedURLs().size();
    ASSERT_TRUE(ui->tapButton(link.addButton));
    env.runUntilIdle();
    ASSERT_GT(Application::shared().openedURLs().size(), openedBefore) << "no sign-in page was opened";
    const std::string signInPage = Application::shared().openedURLs().back();
    ASSERT_EQ(signInPage.rfind(clouds.baseUrl() + "/", 0), 0u) << signInPage;

    const auto consent = browse(signInPage);
    ASSERT_TRUE(consent);
    ASSERT_EQ(consent->status, 200) << consent->body;
    const auto allow = cloud_emulator::linkOnSignInPage(consent->body, "allow");
    ASSERT_TRUE(allow) << consent->body;
    std::string back = *allow;
    if (back.rfind(clouds.baseUrl() + "/", 0) == 0) {
        // The link answers the service's page (Dropbox makes its code only then); the service sends the
        // browser back to the program.
        const auto answered = browse(back);
        ASSERT_TRUE(answered);
        ASSERT_EQ(answered->status, 302) << answered->body;
        back = answered->get_header_value("Location");
    }
    ASSERT_EQ(back.rfind(pageOrigin() + link.returnPath + "?", 0), 0u) << back;

    const auto landing = browse(back);
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->status, 200) << landing->body;
    EXPECT_NE(landing->body.find("Signed in"), std::string::npos) << landing->body;
    ASSERT_TRUE(waitFor(link.isLinked)) << "the link did not complete";

    ASSERT_TRUE(waitFor([&] { return rowShown(link.menuRow); })) << ui->screenTree();
    ASSERT_TRUE(ui->tapRow(link.menuRow));
    EXPECT_TRUE(waitFor([&] { return rowShown(EmulatedClouds::kDemoFolderName); })) << ui->screenTree();
}

class EmulatedDropboxReturnTest : public EmulatedSignInTest {};

// The emulated Dropbox knows the program's return address, as the App Console of a real app does: a
// sign-in that would send the browser anywhere else is refused before anything is granted.
TEST_F(EmulatedDropboxReturnTest, OnlyTheProgramsOwnReturnAddressIsAccepted) {
    ASSERT_TRUE(ui->tapButton("Add"));
    ASSERT_TRUE(ui->tapButton("Dropbox"));
    env.runUntilIdle();
    ASSERT_FALSE(Application::shared().openedURLs().empty());
    const std::string signInPage = Application::shared().openedURLs().back();
    const auto url = platform::net::Url::parse(signInPage);
    ASSERT_TRUE(url);
    const auto query = platform::net::parseQuery(url->query);
    ASSERT_EQ(query.count("redirect_uri"), 1u) << signInPage;
    EXPECT_EQ(query.at("redirect_uri"), pageOrigin() + "/oauth/dropbox");

    const std::string port = std::to_string(page->port());
    const std::vector<std::string> elsewhere{pageOrigin() + "/oauth/gdrive", "http://127.0.0.1:1/oauth/dropbox",
                                             "http://localhost:" + port + "/oauth/dropbox"};
    for (const std::string& address : elsewhere) {
        auto changed = query;
        changed["redirect_uri"] = address;
        const auto refused = browse(url->origin() + url->path + "?" +
                                    platform::net::buildQuery({changed.begin(), changed.end()}));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << address;
        EXPECT_NE(refused->body.find("Invalid redirect_uri"), std::string::npos) << refused->body;
    }
    const auto consent = browse(signInPage);
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->status, 200) << consent->body;
    EXPECT_NE(consent->body.find("id=\"allow\""), std::string::npos) << consent->body;
}

INSTANTIATE_TEST_SUITE_P(EachService, EmulatedSignInTest,
                         ::testing::Values(LinkCase{"Dropbox", "Dropbox", "/oauth/dropbox", &CloudAccess::isDropboxLinked},
                                           LinkCase{"SkyDrive", "SkyDrive", "/oauth/live", &CloudAccess::isSkyDriveLinked},
                                           LinkCase{"Google Drive", "GoogleDrive", "/oauth/gdrive",
                                                    &CloudAccess::isGoogleDriveLinked}),
                         [](const auto& info) { return std::string(info.param.menuRow); });

}  // namespace
}  // namespace velt::web
