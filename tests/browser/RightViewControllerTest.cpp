/*
 * Checks the browser's root screen from its first load onwards: which files it puts into
 * Documents, which rows it lists and with what text, what it sweeps away on appearing, and how its
 * layout follows the device. The tests arrange files, user defaults or the shared AppDelegate,
 * then call show(), which loads and lists. Later changes reach the screen through posted
 * notifications, taps, or direct calls of its appearance methods. One test hooks the device's
 * rename call to save a file at the critical moment.
 */
#include <gtest/gtest.h>

#include "RootBrowserFixture.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/ScratchFolder.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/DeviceFaults.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/ScrollView.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
using platform::foundation::FileManager;
namespace names = notification_names;

class RightViewControllerTest : public RootBrowserFixture {};

TEST_F(RightViewControllerTest, FirstStartPlacesThePlaceholderAndTheManualAndListsPhotosAndTheManual) {
    // With Documents gone, the load has to bring back the folder itself as well as the two files.
    fs::remove_all(documents());
    show();
    EXPECT_EQ(readFile(documents() / "textfileForUploadingOnDropBoxTep.txt"), "One\nTwo\nThree\nFour\ntreg");
    EXPECT_EQ(readFile(documents() / "Quick Start Manual.pdf"),
              readFile(platform::ui::Bundle::resourcesFolder() / "Quick Start Manual.pdf"));
    // The placeholder is on disk but kept out of the rows, while Photos is a row with no folder
    // behind it here.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Photos", "Quick Start Manual.pdf"}));
    EXPECT_EQ(screen->title(), "iPad");
    EXPECT_EQ(screen->folderFileSeatchBar()->placeholder(), "Search current directory");
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->title(), "Edit");
}

// What stands under either name (the person's own file) stays; each load puts back only what is missing.
TEST_F(RightViewControllerTest, EachLoadRestoresOnlyAMissingPlaceholderOrManual) {
    fs::create_directories(documents());
    writeFile(documents() / "textfileForUploadingOnDropBoxTep.txt", "something else entirely");
    writeFile(documents() / "Quick Start Manual.pdf", "my own notes");
    show();
    EXPECT_EQ(readFile(documents() / "textfileForUploadingOnDropBoxTep.txt"), "something else entirely");
    EXPECT_EQ(readFile(documents() / "Quick Start Manual.pdf"), "my own notes");

    fs::remove(documents() / "Quick Start Manual.pdf");
    fs::remove(documents() / "textfileForUploadingOnDropBoxTep.txt");
    show();
    EXPECT_TRUE(FileManager::fileExists(documents() / "Quick Start Manual.pdf"));
    EXPECT_EQ(readFile(documents() / "textfileForUploadingOnDropBoxTep.txt"), "One\nTwo\nThree\nFour\ntreg");
}

// The person's own file under the manual's name, saved between the look and the manual's placing
// (written in place, or renamed there), stays; with nothing saved the manual comes back.
TEST_F(RightViewControllerTest, AManualPutBackNeverTakesTheNameFromAFileSavedJustBefore) {
    // None is the control: it shows that the hook alone does not keep the manual from being
    // placed.
    enum class Save { None, Written, RenamedThere };
    const fs::path manual = documents() / "Quick Start Manual.pdf";
    for (const Save save : {Save::None, Save::Written, Save::RenamedThere}) {
        SCOPED_TRACE(save == Save::None ? "nothing saved" : save == Save::Written ? "written just before" : "renamed there just before");
        // Each pass starts without the manual, so that the load finds it missing and sets out to
        // place it. Removing a file that is not there is no error.
        fs::remove(manual);
        bool saved = false;
        // Acts when the manual's own name is about to be renamed into place, after the load has
        // found it missing. Returning 0 lets the call go ahead, as the pass with nothing saved
        // shows.
        platform::foundation::DeviceFaults::install([&](platform::foundation::DeviceCall call, const fs::path& path) {
            if (call != platform::foundation::DeviceCall::Rename || path != manual || save == Save::None || saved) return 0;
            // Set before the file is written, so that a rename met during the save falls through
            // above and the save happens once.
            saved = true;
            if (save == Save::Written) writeFile(manual, "my own notes");
            if (save == Save::RenamedThere) {
                writeFile(documents() / "notes.tmp", "my own notes");
                fs::rename(documents() / "notes.tmp", manual);
            }
            return 0;
        });
        show();
        // The hook holds save and saved by reference, so it has to go before this pass ends and
        // they leave scope.
        platform::foundation::DeviceFaults::install({});
        // Shows that the hook really fired in the two saving passes; otherwise the rename might
        // never have been met.
        EXPECT_EQ(saved, save != Save::None);
        EXPECT_EQ(readFile(manual), save == Save::None ? readFile(platform::ui::Bundle::resourcesFolder() / "Quick Start Manual.pdf")
                                                       : "my own notes");
        for (const auto& entry : fs::directory_iterator(documents()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "a temporary was left";
    }
}

TEST_F(RightViewControllerTest, LocalListingHidesScratchFoldersAndHousekeepingFilesButNotAFolderNamedPhotos) {
    // Both handles are kept to the end of the test, so the two scratch folders are in use while
    // the list is made.
    const auto previews = ScratchFolder::create().value();
    const auto transfers = ScratchFolder::create(ScratchFolder::Kind::TempFolder).value();
    fs::create_directories(documents() / "Photos");
    writeFile(documents() / ".DS_Store", "x");
    writeFile(documents() / "Quick Start Manual.pdf", "manual");
    show();
    // The first Photos is the fixed row, the second the folder made above.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Photos", "Photos", "Quick Start Manual.pdf"}));
    const auto& rows = screen->shownListing();
    ASSERT_EQ(rows.size(), 3u);
    // Records use numbered keys: the folder in row 1 stands under Folder1, which marks this row as
    // the real folder.
    EXPECT_TRUE(rows[1].contains("Folder1"));
    EXPECT_EQ(screen->tempHolderArray(), rows);
}

TEST_F(RightViewControllerTest, LocalSizesAndModifiedTextsUseTheTwentyFourHourClock) {
    fs::create_directories(documents());
    // The virtual clock stands at 00:00 UTC; 13 hours earlier must not read as 1 o'clock.
    const auto earlier = env.clock().now() - std::chrono::hours(13);
    // The sizes sit at the borders between units. 1048575 / 1024 is just under 1024 and rounds to
    // 1024.00 at two decimals, so it still reads as KB; one byte more gives 1.0 MB, with a single
    // decimal.
    const std::vector<std::pair<std::uintmax_t, std::string>> cases = {
        {500, "500 Bytes"}, {1023, "1023 Bytes"}, {1024, "1.00 KB"}, {1048575, "1024.00 KB"}, {1048576, "1.0 MB"},
    };
    for (const auto& [bytes, text] : cases) {
        // The name carries the size, f1024 for 1024 bytes, so that a row can be matched to its
        // case below.
        const auto file = documents() / ("f" + std::to_string(bytes));
        writeFile(file, std::string(bytes, 'x'));
        // The date is set after the write, because writing would renew it.
        ASSERT_TRUE(FileManager::setModificationDate(file, earlier).ok());
    }
    show();
    for (const auto& record : screen->shownListing()) {
        for (const auto& [key, value] : record) {
            // Lets through only the names of the files made here: FileSize keys begin with File
            // too, and the manual's name does not begin with f.
            if (key.rfind("File", 0) != 0 || key.rfind("FileSize", 0) == 0 || value.asString().front() != 'f') continue;
            const auto bytes = std::stoull(value.asString().substr(1));
            const auto expected = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.first == bytes; });
            ASSERT_NE(expected, cases.end());
            // substr(4) drops "File" and leaves the row number, so the name under File2 has its
            // text under FileSize2. For 1024 bytes that text is "1.00 KB modified 13hours ago".
            EXPECT_EQ(record.at("FileSize" + key.substr(4)).asString(), expected->second + " modified 13hours ago");
        }
    }
}

TEST_F(RightViewControllerTest, AppearanceSweepsUnownedScratchButNeverAScratchFolderInUse) {
    writeFile(documents() / "a download", "old");
    // Nothing keeps hold of this preview, so the appearance in show() may clear it.
    ASSERT_TRUE(ScratchFolder::placeForPreview(documents() / "a download", "old preview.pdf"));
    show();
    EXPECT_FALSE(FileManager::fileExists(documents() / "TempFilesFolder" / "old preview.pdf"));

    auto relay = ScratchFolder::create();
    ASSERT_TRUE(relay.ok());
    writeFile(relay.value()->path() / "relay.bin", "in transit");
    // A second appearance runs the sweep again while relay still owns its folder.
    screen->viewWillAppear(false);
    screen->viewDidAppear(false);
    env.runUntilIdle();
    EXPECT_EQ(readFile(relay.value()->path() / "relay.bin"), "in transit");
}

TEST_F(RightViewControllerTest, LoadFilesAndFoldersPopsBackToTheRootAndListsAnew) {
    show();
    // Pushed without animation, so the animated transition seen below can only be the pop back to
    // the root.
    nav->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    env.runUntilIdle();
    // Written after the first listing, so its row can only come from a new one.
    writeFile(documents() / "new.txt", "new");
    env.center().post(names::kloadFilesAndFolders);
    env.runUntilIdle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(nav->lastTransitionAnimated());
    const auto rows = rowNames();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "new.txt"), rows.end());
}

TEST_F(RightViewControllerTest, AppearanceResetsTheFolderStateAndReadsTheBadgeCount) {
    ASSERT_TRUE(env.defaults().setInteger(4, user_default_keys::kbaddgeCount).ok());
    // Leftovers of an earlier folder, placed in the shared AppDelegate before the screen appears,
    // so that the empty path and the false flag below show a real reset.
    AppDelegate::shared().setAppendPathString("Docs/Old");
    AppDelegate::shared().setIsFromSyncedFolder(true);
    show("");
    EXPECT_EQ(AppDelegate::shared().stringToSetScreen(), "fromLocalDevice");
    EXPECT_EQ(AppDelegate::shared().appendPathString(), "");
    EXPECT_FALSE(AppDelegate::shared().isFromSyncedFolder());
    EXPECT_EQ(AppDelegate::shared().numberOfSyncFolderUpdatedFiles(), 4);
    EXPECT_TRUE(screen->zipButton()->isHidden());
    EXPECT_FALSE(screen->zipButton()->isEnabled());
    EXPECT_TRUE(screen->toolBarCopyButton()->isHidden());
    EXPECT_FALSE(screen->toolBarCreateFolder()->isHidden());
}

TEST_F(RightViewControllerTest, TheIPadPaneFollowsTheOrientation) {
    show();
    // The pane starts at x 292 in both orientations; in landscape 292 + 732 reaches 1024, and the
    // height drops from 1004 to 748.
    EXPECT_EQ(nav->view()->frame(), (platform::ui::Rect{292, 0, 477, 1004}));
    // The post carries no orientation, so it has to be set in AppDelegate first.
    AppDelegate::shared().setStrOrientation("Landscape");
    env.center().post(names::kRotateDevice);
    EXPECT_EQ(nav->view()->frame(), (platform::ui::Rect{292, 0, 732, 748}));
    EXPECT_EQ(AppDelegate::shared().interFaceOrientation(), 3);

    // Away from the top of the stack the screen no longer follows.
    nav->pushViewController(std::make_shared<platform::ui::ViewController>(), false);
    env.runUntilIdle();
    // The 3 left by the landscape turn serves as a marker: it would change if the covered screen
    // still handled the post.
    AppDelegate::shared().setStrOrientation("Portrait");
    env.center().post(names::kRotateDevice);
    EXPECT_EQ(AppDelegate::shared().interFaceOrientation(), 3);
    EXPECT_EQ(screen->title(), "Back");
}

class RightViewControllerPhoneTest : public RootBrowserFixture {
protected:
    // The fixture's default device is the iPad, so the phone profile has to be passed in.
    RightViewControllerPhoneTest() : RootBrowserFixture(platform::ui::DeviceProfile::iPhone()) {}
};

TEST_F(RightViewControllerPhoneTest, PhoneLayoutFollowsTheScreenHeightAndRemovesTheIPadToolbar) {
    show();
    EXPECT_EQ(screen->title(), "iPhone");
    EXPECT_EQ(screen->tblRightView()->frame().height, 371);
    EXPECT_EQ(screen->view()->tag(), 1);
    EXPECT_FALSE(screen->iPadToolBar()->superview());
    ASSERT_TRUE(screen->navigationItem()->leftBarButtonItem());

    // The device changes before show(), so that the new screen is laid out for it; the list gains
    // 84 points, from 371 to 455.
    useDevice(platform::ui::DeviceProfile::iPhone5());
    show();
    env.advanceBy(0.1);
    EXPECT_EQ(screen->tblRightView()->frame().height, 455);
    EXPECT_EQ(nav->view()->frame().height, 500);
}

TEST_F(RightViewControllerPhoneTest, ATapOnTheListClosesThePanelWithoutOpeningARow) {
    writeFile(documents() / "a.txt", "a");
    show();
    auto panel = platform::ui::NavigationController::create(std::make_shared<platform::ui::ViewController>());
    // The panel is laid over the list inside the screen's own view, as the superview check
    // confirms.
    screen->showPanel(panel, {0, 100, 320, 260});
    ASSERT_TRUE(screen->isPanelOpen());
    EXPECT_EQ(panel->view()->superview(), screen->view());
    // The tap lands on a row but is spent on the panel, which must both report itself closed and
    // leave the view tree.
    ASSERT_TRUE(ui().tapRow(rowTitle("a.txt")));
    EXPECT_FALSE(screen->isPanelOpen());
    EXPECT_FALSE(panel->view()->superview());
}

}  // namespace
}  // namespace velt::testing
