#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RootBrowserFixture.h"
#include "app/ShellClasses.h"
#include "platform/ui/Button.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

enum class StaleAction { SwipeDelete, Rename, NewFolder, MoveToDevice, SyncHere, Preview, ShareLink };

// A cloud listing read under one account, still on screen after the person signed out and in to
// another account holding the same names; an action is then taken on a row, or in the folder, of
// that old listing.
struct StaleCase {
    std::string mode;
    int depth;
    StaleAction action;
};

void PrintTo(const StaleCase& c, std::ostream* out) {
    static const char* const kActions[] = {"delete",    "rename",  "new folder", "move to the device",
                                           "sync here", "preview", "share link"};
    *out << c.mode << " depth " << c.depth << " " << kActions[static_cast<int>(c.action)];
}

// Both accounts hold x.txt and Sub at the top and in Box; the second account's items are its own.
class ListingOfAnEarlierSignInTest : public RootBrowserFixture, public ::testing::WithParamInterface<StaleCase> {
protected:
    void SetUp() override { registerShellClasses(); }

    void seedAccount(const std::string& mode, const std::string& bytes) {
        if (mode == "fromDropBox") {
            fs::create_directories(m_dropboxFiles / "Sub");
            fs::create_directories(m_dropboxFiles / "Box" / "Sub");
            writeFile(m_dropboxFiles / "x.txt", bytes);
            writeFile(m_dropboxFiles / "Box" / "x.txt", bytes);
        } else if (mode == "fromSkyDrive") {
            const auto box = graph->addFolder(graph->rootId(), "Box");
            ASSERT_TRUE(box.ok());
            for (const auto& parent : {graph->rootId(), box.value()}) {
                ASSERT_TRUE(graph->addFile(parent, "x.txt", bytes).ok());
                ASSERT_TRUE(graph->addFolder(parent, "Sub").ok());
            }
        } else {
            m_driveBox = insertDriveItem("Box", true);
            for (const auto& parent : {std::string("root"), m_driveBox}) {
                insertDriveItem("x.txt", false, bytes, parent);
                insertDriveItem("Sub", true, {}, parent);
            }
        }
    }
    void signIn(const std::string& mode) {
        if (mode == "fromDropBox") linkDropbox();
        if (mode == "fromSkyDrive") signInToSkyDrive();
        if (mode == "fromGoogleDrive") linkGoogleDrive();
    }
    // The person signs out, and in to another account of the same service, which the emulator serves
    // from then on; the listing shown is not read again.
    void signInToAnotherAccount(const std::string& mode) {
        const auto now = [this] { return env.clock().now(); };
        const fs::path other = env.root() / "other-account";
        if (mode == "fromDropBox") {
            platform::clouds::dropbox::DBSession::sharedSession()->unlinkAll();
            dropbox = std::make_shared<cloud_emulator::DropboxService>(other / "dropbox");
            m_dropboxFiles = other / "dropbox" / "files";
            dropbox->setClock(now);
            emulator->mount("/dropbox", dropbox);
        } else if (mode == "fromSkyDrive") {
            AppDelegate::shared().liveClient()->logout();
            graph = std::make_shared<cloud_emulator::GraphService>(other / "graph", "B0B1B2B3B4B5B6B7!");
            graph->setClock(now);
            emulator->mount("/graph", graph);
        } else {
            ASSERT_TRUE(platform::clouds::gdrive::GDriveAuthorization::removeAuthFromKeychainForName(
                            CloudAccess::kGoogleDriveKeychainItem)
                            .ok());
            drive = std::make_shared<cloud_emulator::DriveService>(other / "gdrive");
            drive->setNow(now);
            emulator->mount("/gdrive", drive);
        }
        env.runUntilIdle();
        signIn(mode);
        seedAccount(mode, "the other account's");
        env.runUntilIdle();
    }

    // What the account signed in now holds (the names at the top and in Box, and x.txt's bytes there),
    // and what Documents holds.
    struct Holding {
        std::vector<std::string> top, box;
        std::string topFile, boxFile;
        std::vector<std::string> documents;
        bool operator==(const Holding&) const = default;
        friend void PrintTo(const Holding& held, std::ostream* out) {
            *out << "top " << ::testing::PrintToString(held.top) << ", Box " << ::testing::PrintToString(held.box)
                 << ", x.txt \"" << held.topFile << "\" and \"" << held.boxFile << "\", Documents "
                 << ::testing::PrintToString(held.documents);
        }
    };
    Holding holding(const std::string& mode) {
        Holding held;
        held.documents = sortedEntries(documents());
        // The program's own scratch space, never listed.
        std::erase(held.documents, "TempFilesFolder");
        if (mode == "fromDropBox") {
            held.top = sortedEntries(m_dropboxFiles);
            held.box = sortedEntries(m_dropboxFiles / "Box");
            held.topFile = readIfThere(m_dropboxFiles / "x.txt");
            held.boxFile = readIfThere(m_dropboxFiles / "Box" / "x.txt");
        } else if (mode == "fromSkyDrive") {
            held.top = graphNames(graph->rootId());
            const auto box = graph->childId(graph->rootId(), "Box");
            if (box) held.box = graphNames(*box);
            if (const auto file = graph->childId(graph->rootId(), "x.txt")) held.topFile = graph->contentOf(*file).value_or("");
            if (const auto file = box ? graph->childId(*box, "x.txt") : std::nullopt) held.boxFile = graph->contentOf(*file).value_or("");
        } else {
            held.top = driveTitlesIn("root");
            held.box = driveTitlesIn(m_driveBox);
        }
        return held;
    }
    static std::vector<std::string> sortedEntries(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string readIfThere(const fs::path& file) { return fs::exists(file) ? readFile(file) : std::string(); }
    std::vector<std::string> graphNames(const std::string& folder) {
        std::vector<std::string> names;
        for (const char* name : {"Box", "Made", "Renamed", "Sub", "x.txt"})
            if (graph->childId(folder, name)) names.push_back(name);
        return names;
    }

    void act(StaleAction action) {
        switch (action) {
            case StaleAction::SwipeDelete: ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("x.txt"))); break;
            case StaleAction::Rename:
                ASSERT_TRUE(ui().longPressRow(rowTitle("Sub")));
                ASSERT_TRUE(ui().visibleAlert());
                ASSERT_TRUE(ui().typeIntoAlertField("Renamed"));
                ASSERT_TRUE(ui().pressAlertButton("Rename"));
                break;
            case StaleAction::NewFolder:
                ASSERT_TRUE(ui().tapView(shown()->toolBarCreateFolder()));
                ASSERT_TRUE(ui().tapButton("Add new folder"));
                ASSERT_TRUE(ui().typeIntoAlertField("Made"));
                ASSERT_TRUE(ui().pressAlertButton("OK"));
                break;
            case StaleAction::MoveToDevice:
                tickAndSend("x.txt", shown()->toolBarMoveButton());
                ASSERT_TRUE(ui().tapButton("Move Here"));
                break;
            case StaleAction::SyncHere:
                tickAndSend("Sub", shown()->syncButton());
                ASSERT_TRUE(ui().tapButton("Sync here"));
                break;
            case StaleAction::Preview: ASSERT_TRUE(ui().tapRow(rowTitle("x.txt"))); break;
            case StaleAction::ShareLink:
                ASSERT_TRUE(ui().tapAccessory(rowTitle("x.txt")));
                ASSERT_TRUE(ui().tapButton("Share file link"));
                break;
        }
        env.runUntilIdle();
    }

    // Ticks the row in edit mode and hands it to the transfer screen, which shows Documents.
    void tickAndSend(const std::string& name, const std::shared_ptr<platform::ui::Button>& button) {
        ASSERT_TRUE(ui().tapBarButton("Edit"));
        ASSERT_TRUE(ui().tapRow(rowTitle(name)));
        ASSERT_TRUE(ui().tapView(button));
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapButton("On Ipad"));
        env.runUntilIdle();
    }

    // Where the Dropbox account signed in keeps its files.
    fs::path m_dropboxFiles = emulator->serviceRoot("dropbox") / "files";
    // The Box folder of the account seeded last, on Google Drive.
    std::string m_driveBox;
};

TEST_P(ListingOfAnEarlierSignInTest, ActsOnNothingInTheAccountSignedInNowAndSaysSo) {
    const StaleCase& c = GetParam();
    signIn(c.mode);
    seedAccount(c.mode, "the first account's");
    show(c.mode);
    if (c.depth == 1) {
        ASSERT_TRUE(ui().tapRow(rowTitle("Box")));
        env.runUntilIdle();
    }
    signInToAnotherAccount(c.mode);
    const Holding before = holding(c.mode);

    const std::size_t requestsBefore = emulator->requestCount();
    act(c.action);
    const std::size_t requestsOfTheAction = emulator->requestCount() - requestsBefore;

    EXPECT_EQ(holding(c.mode), before) << "the account signed in now was changed";
    if (c.action == StaleAction::Preview || c.action == StaleAction::ShareLink) {
        // Nothing changes there, but the same names there are not what the person saw: not one of them
        // is read or shared. A preview fails as an unlinked one does, which some levels leave unsaid.
        EXPECT_EQ(requestsOfTheAction, 0u) << "the latest: " << ::testing::PrintToString(emulator->latestRequests());
        EXPECT_TRUE(previews->shown.empty()) << "the other account's file was previewed";
    }
    if (c.action != StaleAction::Preview) {
        EXPECT_TRUE(ui().visibleAlert()) << "the action ended without a word";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachCloudAndAction, ListingOfAnEarlierSignInTest,
    ::testing::ValuesIn([] {
        std::vector<StaleCase> cases;
        for (const char* mode : {"fromDropBox", "fromSkyDrive", "fromGoogleDrive"})
            for (int depth : {0, 1})
                for (auto action : {StaleAction::SwipeDelete, StaleAction::Rename, StaleAction::NewFolder,
                                    StaleAction::MoveToDevice, StaleAction::SyncHere, StaleAction::Preview,
                                    StaleAction::ShareLink}) {
                    // Only Dropbox folders are synced; a Google Drive file's link is the one it was listed with.
                    const std::string storage = mode;
                    if (action == StaleAction::SyncHere && storage != "fromDropBox") continue;
                    if (action == StaleAction::ShareLink && storage == "fromGoogleDrive") continue;
                    cases.push_back({mode, depth, action});
                }
        return cases;
    }()));

}  // namespace
}  // namespace velt::testing
