/*
 * Taps rows of the root screen and checks where the tap leads: to a tick in edit mode, a preview,
 * a question or notice, or a pushed screen. Pushed screens are created by class name, so the
 * fixture registers spies under those names; the folder spy records the values it is given, and
 * the tests compare them as a whole. The shared app state is checked as well, since a tap can also
 * write a path and a file name there. Taps that are refused must leave the root alone on the
 * navigation stack and show no preview.
 */
#include <gtest/gtest.h>

#include "RootBrowserFixture.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "levels/FolderLevelInputs.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::Value;

// Stands in for the first folder level screen: records what the root hands it.
class FolderLevelSpy : public ui::ViewController, public FolderLevelInputs {
public:
    std::string className() const override { return "FolderItemList"; }
    void setFolderPath(const std::string& path) override { inputs["folderPath"] = path; }
    void setSkyDriveFolderId(const std::string& id) override { inputs["skyDriveFolderId"] = id; }
    void setSkyDriveFolderName(const std::string& name) override { inputs["skyDriveFolderName"] = name; }
    void setGoogleDriveFolderName(const std::string& name) override { inputs["googleDriveFolderName"] = name; }
    void setGoogleDriveFolderID(const std::string& id) override { inputs["googleDriveFolderID"] = id; }
    // Keyed by input name. An input that was not set has no key, so comparing the whole map also
    // proves that the root set nothing meant for another service.
    std::map<std::string, std::string> inputs;
};

class PhotoAlbumSpy : public ui::ViewController {
public:
    std::string className() const override { return "PhotoAlbum"; }
};

class RootRowTapTest : public RootBrowserFixture {
protected:
    // GoogleTest builds a new fixture for each test, so the spies are registered again every time,
    // even after a test has replaced one.
    RootRowTapTest() {
        ControllerClasses::registerClass("FolderItemList", [](const std::string&) { return std::make_shared<FolderLevelSpy>(); });
        ControllerClasses::registerClass("PhotoAlbum", [](const std::string&) { return std::make_shared<PhotoAlbumSpy>(); });
    }
    // The registry is static and outlives the fixture. Overwriting the factories with ones that
    // return null keeps the spies from turning up in tests of other fixtures in the same program.
    ~RootRowTapTest() override {
        ControllerClasses::registerClass("FolderItemList", [](const std::string&) { return nullptr; });
        ControllerClasses::registerClass("PhotoAlbum", [](const std::string&) { return nullptr; });
    }
    // Gives null unless exactly one screen lies above the root and it is the folder spy, so a
    // single ASSERT on the result covers both.
    std::shared_ptr<FolderLevelSpy> pushedLevel() const {
        return nav->viewControllers().size() == 2 ? std::dynamic_pointer_cast<FolderLevelSpy>(nav->viewControllers().back()) : nullptr;
    }
};

// Gives the size of the list for a name that is not there, so the name must be listed.
int rowOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST_F(RootRowTapTest, InEditModeATapTogglesTheTickAndOpensNothing) {
    writeFile(documents() / "a.txt", "a");
    show();
    screen->setIsEditButtonPressed(true);
    // The check buttons are put in when rows are built, so the new mode shows only after this
    // reload.
    screen->tblRightView()->reloadData();
    // Ticks are keyed by the row number as text. If a.txt stands on row 1, ticking it stores
    // Selected under the key 1.
    const std::string key = std::to_string(rowOf(rowNames(), "a.txt"));
    // Fetches the cell on each call, so it sees the row as it is after the tap. A row without a
    // button gives an empty string, which matches neither image name.
    const auto checkImage = [&] {
        const auto cell = rowCell(std::stoi(key));
        for (const auto& view : cell->contentView()->subviews()) {
            if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) return button->currentImage().name();
        }
        return std::string();
    };
    ASSERT_TRUE(ui().tapRow(rowTitle("a.txt")));
    EXPECT_EQ(screen->dataDictionary(), (std::map<std::string, std::string>{{key, "Selected"}}));
    EXPECT_EQ(checkImage(), "checkButton.png");
    ASSERT_TRUE(ui().tapRow(rowTitle("a.txt")));
    // Unticking removes the key instead of storing another value, so an empty dictionary means
    // that nothing is ticked.
    EXPECT_TRUE(screen->dataDictionary().empty());
    EXPECT_EQ(checkImage(), "whiteCircleImage.png");
    EXPECT_FALSE(screen->isAnyItemChoosen()) << "the row tap leaves the flag as it was";

    // The title to tap joins the row's two labels, the name Photos and the note Photo library.
    ASSERT_TRUE(ui().tapRow("Photos Photo library"));
    EXPECT_TRUE(screen->dataDictionary().empty()) << "the Photos entry cannot be ticked";
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(previews->shown.empty());
}

TEST_F(RootRowTapTest, ALocalFileIsPreviewedFromDocuments) {
    writeFile(documents() / "notes.txt", "local notes");
    show();
    // Leaves a path behind as if from another folder. The tap must clear it, as the file lies
    // directly in Documents.
    AppDelegate::shared().setAppendPathString("/Elsewhere");
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    ASSERT_EQ(previews->shown.size(), 1u);
    EXPECT_EQ(previews->shown[0].path, documents() / "notes.txt");
    EXPECT_EQ(previews->shown[0].content, "local notes");
    const auto& state = AppDelegate::shared();
    EXPECT_EQ(state.appendPathString(), "");
    EXPECT_EQ(state.strFileName(), "notes.txt");
    EXPECT_EQ(state.strNewFile(), "Old");
}

TEST_F(RootRowTapTest, ZipFilesAskToUnzipOnTheDeviceAndCannotBePreviewedInAcloud) {
    writeFile(documents() / "report.zip", "z");
    writeFile(documents() / "Report.ZIP", "Z");
    show();
    ASSERT_TRUE(ui().tapRow(rowTitle("Report.ZIP")));
    // This is the one preview of the whole test; the later checks compare with the same count of
    // 1, so neither the question nor the cloud notices may add to it.
    ASSERT_EQ(previews->shown.size(), 1u) << "the question is asked for a lower-case zip only";
    ASSERT_TRUE(ui().tapRow(rowTitle("report.zip")));
    auto question = ui().visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title, "Message");
    EXPECT_EQ(question->message, "Do you want to UnZIP File");
    EXPECT_EQ(question->buttons, (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_EQ(previews->shown.size(), 1u);
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));

    linkDropbox();
    putDropboxFile("/Report.ZIP", "Z");
    // A name without a dot is taken whole as its extension, so zip counts as an archive. Unlike on
    // the device, upper-case letters make no difference here.
    putDropboxFile("/zip", "Z");
    show("fromDropBox");
    for (const char* name : {"Report.ZIP", "zip"}) {
        ASSERT_TRUE(ui().tapRow(rowTitle(name)));
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << name;
        EXPECT_EQ(notice->message, "Can't preview .zip format files");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    EXPECT_EQ(previews->shown.size(), 1u);
    EXPECT_FALSE(screen->alertProgress());
}

TEST_F(RootRowTapTest, ALocalFolderOpensTheLevelScreen) {
    fs::create_directories(documents() / "Trips");
    show();
    ASSERT_TRUE(ui().tapRow("Trips"));
    const auto level = pushedLevel();
    ASSERT_TRUE(level);
    // A local folder is handed over by its path below Documents, without a leading slash, and no
    // cloud input is set.
    EXPECT_EQ(level->inputs, (std::map<std::string, std::string>{{"folderPath", "Trips"}}));
    EXPECT_TRUE(nav->lastTransitionAnimated());
    EXPECT_EQ(AppDelegate::shared().appendPathString(), "Trips");
}

// A link of the person's opens as what it leads to only inside Documents; one leading nowhere, back
// into itself or out of Documents says so at the tap, where it would open an empty screen or say the
// item is gone. The target's path is this machine's, and is never shown.
TEST_F(RootRowTapTest, ALinkLeadingNowhereItCanBeOpenedSaysWhatItIs) {
    fs::create_directories(documents() / "Trips");
    writeFile(documents() / "notes.txt", "local notes");
    // This is a sibling of Documents, so the links to it lead out of the folder.
    const fs::path outside = documents().parent_path() / "Outside";
    fs::create_directories(outside);
    writeFile(outside / "secret.txt", "not in Documents");
    // A relative target is resolved from the folder that holds the link, so Trips here means the
    // one in Documents.
    fs::create_symlink("Trips", documents() / "to-trips");
    fs::create_symlink("notes.txt", documents() / "to-notes");
    fs::create_symlink(outside, documents() / "to-outside");
    fs::create_symlink(outside / "secret.txt", documents() / "to-secret");
    // create_symlink does not need its target to exist, which allows a dangling link and one that
    // names itself.
    fs::create_symlink("missing.txt", documents() / "broken");
    fs::create_symlink("loop", documents() / "loop");
    show();
    const struct {
        const char* name;
        const char* said;  // nothing: it opens
    } cases[] = {
        {"to-outside", "\"to-outside\" is a link to an item outside Documents, which Velt Files does not open."},
        {"to-secret", "\"to-secret\" is a link to an item outside Documents, which Velt Files does not open."},
        {"broken", "\"broken\" is a link to an item that is not there."},
        {"loop", "\"loop\" is a link that leads back to itself."},
    };
    const auto names = rowNames();
    for (const auto& each : cases) {
        const bool folderRow = std::find(names.begin(), names.end(), each.name) != names.end();
        ASSERT_TRUE(ui().tapRow(folderRow ? std::string(each.name) : rowTitle(each.name))) << each.name;
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << each.name;
        EXPECT_EQ(notice->message, each.said);
        EXPECT_EQ(notice->message.find(outside.string()), std::string::npos);
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        EXPECT_EQ(nav->viewControllers().size(), 1u) << each.name << " opened a screen";
        EXPECT_TRUE(previews->shown.empty()) << each.name;
    }
    // The links that do open come last, for to-trips pushes a screen and the loop above demands a
    // stack with the root alone.
    ASSERT_TRUE(ui().tapRow(rowTitle("to-notes")));
    ASSERT_EQ(previews->shown.size(), 1u);
    EXPECT_EQ(previews->shown[0].content, "local notes");
    ASSERT_TRUE(ui().tapRow("to-trips"));
    ASSERT_TRUE(pushedLevel());
}

TEST_F(RootRowTapTest, ThePhotosEntryOpensTheAlbumList) {
    show();
    ASSERT_TRUE(ui().tapRow("Photos Photo library"));
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->viewControllers().back()->className(), "PhotoAlbum");
    // The album list is no folder below Documents, so the path stays empty.
    EXPECT_EQ(AppDelegate::shared().appendPathString(), "");
}

TEST_F(RootRowTapTest, CloudFoldersOpenTheLevelScreenWithTheServicesInputs) {
    linkDropbox();
    makeDropboxFolder("/Box");
    show("fromDropBox");
    ASSERT_TRUE(ui().tapRow("Box"));
    ASSERT_TRUE(pushedLevel());
    // pushedLevel needs exactly one screen above the root, so each show has to begin again from a
    // bare root. Otherwise the later services would find a deeper stack and get null.
    EXPECT_EQ(pushedLevel()->inputs, (std::map<std::string, std::string>{{"folderPath", "Box"}}));

    signInToSkyDrive();
    const auto sky = graph->addFolder(graph->rootId(), "Sky");
    ASSERT_TRUE(sky.ok());
    show("fromSkyDrive");
    ASSERT_TRUE(ui().tapRow("Sky"));
    ASSERT_TRUE(pushedLevel());
    // SkyDrive and Google Drive folders are handed over by the id the service gave out, with the
    // name beside it; Dropbox gets by with the path.
    EXPECT_EQ(pushedLevel()->inputs,
              (std::map<std::string, std::string>{{"skyDriveFolderId", sky.value()}, {"skyDriveFolderName", "Sky"}}));

    linkGoogleDrive();
    const auto driveId = insertDriveItem("Drv", true);
    show("fromGoogleDrive");
    ASSERT_TRUE(ui().tapRow("Drv"));
    ASSERT_TRUE(pushedLevel());
    EXPECT_EQ(pushedLevel()->inputs,
              (std::map<std::string, std::string>{{"googleDriveFolderName", "Drv"}, {"googleDriveFolderID", driveId}}));
    EXPECT_EQ(AppDelegate::shared().appendPathString(), "");
}

TEST_F(RootRowTapTest, WithoutTheLevelScreenAFolderTapSaysSoInTheLogAndStaysPut) {
    // Replaces the spy that the constructor registered, so the class name is known but yields no
    // screen.
    ControllerClasses::registerClass("FolderItemList", [](const std::string&) { return nullptr; });
    fs::create_directories(documents() / "Trips");
    show();
    // The capture starts after show, so what it catches belongs to the tap.
    platform::foundation::LogCapture log;
    ASSERT_TRUE(ui().tapRow("Trips"));
    EXPECT_TRUE(log.contains("screen not available: FolderItemList"));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The path must not move on to Trips, as the root is still the screen being shown.
    EXPECT_EQ(AppDelegate::shared().appendPathString(), "");
}

}  // namespace
}  // namespace velt::testing
