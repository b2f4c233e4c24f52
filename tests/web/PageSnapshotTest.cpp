/*
 * Checks what a snapshot tells the page about the screen and what the page's answers then do to
 * the application. Most tests build views or files, take a snapshot, pick ids out of its JSON and
 * send them back in requests for actions or downloads. A later snapshot or a recording delegate
 * shows the effect. The last test works without a server: it calls ScreenPublisher directly and
 * reads the events from the channel.
 */
#include <filesystem>
#include <fstream>

#include "platform/media/DocumentInteractionController.h"
#include "platform/media/PreviewView.h"
#include "web/FileRegistry.h"
#include "web/ScreenPublisher.h"
#include "web/SnapshotChannel.h"
#include "web/PageFixture.h"

namespace velt::web::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Keeps the order of the children and passes over those that are no cells.
std::vector<std::string> rowTexts(const json& table) {
    std::vector<std::string> texts;
    for (const auto& child : table["children"]) {
        if (child["role"] == "TableViewCell") texts.push_back(child["text"]);
    }
    return texts;
}

// One recorder serves both controllers of a test, so its counts add up over all the offers.
class OpenInRecorder : public platform::media::DocumentInteractionControllerDelegate {
public:
    void documentInteractionControllerDidEndSendingToApplication(platform::media::DocumentInteractionController&, const std::string& application) override {
        sentTo.push_back(application);
    }
    void documentInteractionControllerDidDismissOpenInMenu(platform::media::DocumentInteractionController&) override { ++dismissed; }
    std::vector<std::string> sentTo;
    int dismissed = 0;
};

class LargeFolderSnapshotTest : public PageFixture {
protected:
    LargeFolderSnapshotTest() : PageFixture(10000) {}
};

TEST_F(LargeFolderSnapshotTest, ScrollsToTheLastRowAsThePageReportsItAndTapsIt) {
    // The node is copied within this statement. The snapshot is a temporary that ends with it, and
    // a pointer kept from findNode would be left dangling.
    json tableNode = *findNode(server->publisher().snapshot()["tree"], table->objectId());
    auto texts = rowTexts(tableNode);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Row 0");
    // At 44 points a row, a table 600 high shows about 14 rows. The bound leaves room for some
    // spare ones but fails if all 10,000 are sent.
    EXPECT_LT(texts.size(), 60u);
    EXPECT_DOUBLE_EQ(tableNode["contentSize"][1].get<double>(), 10000 * 44.0);

    // The page reports where the person left the table; it cannot scroll past the end.
    auto scrolled = fromPage("POST", "/api/action", json{{"type", "scroll"}, {"target", table->objectId()}, {"offset", {0, 1e7}}}.dump());
    ASSERT_TRUE(scrolled);
    EXPECT_EQ(scrolled->status, 200) << scrolled->body;
    tableNode = *findNode(server->publisher().snapshot()["tree"], table->objectId());
    // The rows are 440,000 high in all and the view 600, so the requested offset of 10,000,000 is
    // cut back to 439,400.
    EXPECT_EQ(tableNode["contentOffset"][1].get<double>(), 10000 * 44.0 - 600);
    texts = rowTexts(tableNode);
    EXPECT_EQ(texts.back(), "Row 9999");
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Row 0"), texts.end());
    EXPECT_LT(texts.size(), 60u);

    // Stays 0 if the row is not found, and the tap below then fails. The default for text allows
    // for children that have none.
    std::uint64_t lastRow = 0;
    for (const auto& child : tableNode["children"]) {
        if (child.value("text", std::string()) == "Row 9999") lastRow = child["id"];
    }
    auto tapped = fromPage("POST", "/api/action", json{{"type", "tap"}, {"target", lastRow}}.dump());
    ASSERT_TRUE(tapped);
    EXPECT_EQ(tapped->status, 200) << tapped->body;
    EXPECT_EQ(rows->tapped, std::vector<int>{9999});

    auto refused = fromPage("POST", "/api/action", json{{"type", "scroll"}, {"target", button->objectId()}, {"offset", {0, 10}}}.dump());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409) << "only what scrolls can be scrolled";
}

class PageServicesTest : public PageFixture {};

TEST_F(PageServicesTest, NamesAPreviewedFileByADownloadIdAndNeverByItsPath) {
    const fs::path file = env.home().documents() / "Quick Start Manual.pdf";
    std::ofstream(file) << "%PDF-1.4";
    auto preview = std::make_shared<platform::media::PreviewView>(platform::ui::Rect{0, 0, 300, 300});
    preview->setFilePath(file);
    window->addSubview(preview);
    auto outside = std::make_shared<platform::media::PreviewView>(platform::ui::Rect{0, 0, 300, 300});
    outside->setFilePath("/etc/hostname");
    window->addSubview(outside);

    const json snapshot = server->publisher().snapshot();
    // A reference into the snapshot, which is why that is kept in a variable of its own here.
    const json& node = *findNode(snapshot["tree"], preview->objectId());
    EXPECT_FALSE(node.contains("filePath"));
    EXPECT_EQ(node["file"]["name"], "Quick Start Manual.pdf");
    EXPECT_EQ(node["file"]["type"], "application/pdf");
    EXPECT_EQ(server->files().lookup(node["file"]["id"]), fs::canonical(file));
    // The file outside the home still has its entry, but without an id the page has nothing to
    // fetch it by.
    EXPECT_FALSE(findNode(snapshot["tree"], outside->objectId())->at("file").contains("id"));
    EXPECT_EQ(snapshot.dump().find(env.root().string()), std::string::npos);
}

// The second file's name is no plain text: the page shows it as text and the browser saves the
// download under it, so it is offered under its readable spelling, its bytes the file's own.
TEST_F(PageServicesTest, OffersOpenInAsADownloadAndAnswersTheMenuWithThePersonsChoice) {
    // In the second name, E9 is a Latin-1 letter that is not valid UTF-8 by itself, and 07 is a
    // control character. The space after E9 also ends the escape, which would take in any hex
    // digit that followed.
    const fs::path files[] = {env.home().tmp() / "report.txt", env.home().tmp() / "latin\xE9 bell\x07.txt"};
    auto recorder = std::make_shared<OpenInRecorder>();
    for (const auto& file : files) {
        std::ofstream(file) << "report";
        auto controller = platform::media::DocumentInteractionController::interactionControllerWithURL(file);
        controller->setDelegate(recorder);
        ASSERT_TRUE(controller->presentOpenInMenuFromRect({0, 0, 10, 10}, *window, false));
        // The original goes away as soon as the menu is up. The downloads below still deliver its
        // text, so the offer must have kept the content.
        fs::remove(file);
    }

    const json offers = server->publisher().snapshot()["openIn"];
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[0]["name"], "report.txt");
    EXPECT_EQ(offers[1]["name"], "latin\\xE9 bell\\x07.txt");
    for (const auto& offer : offers) {
        auto copy = fromPage("GET", "/files/" + offer["file"].get<std::string>() + "?download=1");
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->body, "report");
        EXPECT_NE(copy->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
    }

    auto downloaded = fromPage("POST", "/api/open-in", json{{"offer", offers[0]["offer"]}, {"downloaded", true}}.dump());
    auto closed = fromPage("POST", "/api/open-in", json{{"offer", offers[1]["offer"]}, {"downloaded", false}}.dump());
    ASSERT_TRUE(downloaded && closed);
    EXPECT_EQ(downloaded->status, 200);
    EXPECT_EQ(closed->status, 200);
    env.runUntilIdle();
    // The application is named once, for the offer that was downloaded, while the menu counts as
    // dismissed for both.
    EXPECT_EQ(recorder->sentTo, std::vector<std::string>{OpenInOffers::kApplicationName});
    EXPECT_EQ(recorder->dismissed, 2);
    EXPECT_TRUE(server->publisher().snapshot()["openIn"].empty());
}

TEST_F(PageServicesTest, ListsSentMailButNotDraftsForDownload) {
    fs::create_directories(env.home().outbox() / "Drafts");
    std::ofstream(env.home().outbox() / "Sent 1.eml") << "Subject: hi\r\n\r\nbody";
    std::ofstream(env.home().outbox() / "Drafts" / "Draft.eml") << "Subject: later\r\n\r\n";
    const json outbox = server->publisher().snapshot()["outbox"];
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0]["name"], "Sent 1.eml");
    auto mail = fromPage("GET", "/files/" + outbox[0]["file"].get<std::string>());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->get_header_value("Content-Type"), "message/rfc822");
    // Sent mail is offered as an attachment even though this address has no download parameter.
    EXPECT_NE(mail->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
}

TEST(ScreenPublisherTest, AnnouncesEachWebAddressTheApplicationOpensOnceAndSkipsUnchangedScreens) {
    velt::testing::TestEnvironment env;
    // The application object is shared by the whole process, so it is reset before and after to
    // keep addresses opened by one test out of another.
    platform::ui::Application::reset();
    auto window = std::make_shared<platform::ui::Window>();
    SnapshotChannel channel;
    FileRegistry files(env.home().root());
    PictureRegistry pictures("p");
    ScreenPublisher publisher(channel, files, pictures, env.home().outbox(), env.home().tmp() / "open-in", [window] { return window; });

    // The first screen is always news; the second call finds nothing changed and sends nothing.
    EXPECT_TRUE(publisher.publish());
    EXPECT_FALSE(publisher.publish());
    std::uint64_t after = 0;
    // The client connects after the first screen went out and before any address is opened, so the
    // events expected below are those that follow.
    channel.connect(after);
    platform::ui::Application::shared().openURL("https://www.dropbox.com/oauth2/authorize?client_id=k");
    platform::ui::Application::shared().openURL("mailto:someone@example.com");
    // The second call must not announce the address again. The mailto address is not announced at
    // all, which leaves one event.
    publisher.publish();
    publisher.publish();
    // No wait is needed, because publishing has already put the event in the channel.
    auto events = channel.waitAfter(after, std::chrono::milliseconds(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "openURL");
    EXPECT_EQ(platform::foundation::parseJsonOrThrow(events[0].data)["url"], "https://www.dropbox.com/oauth2/authorize?client_id=k");
    platform::ui::Application::reset();
}

}  // namespace
}  // namespace velt::web::testing
