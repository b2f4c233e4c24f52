#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "RootBrowserFixture.h"
#include "actions/AccessoryScreen.h"
#include "state/AppDelegate.h"
#include "state/PadPopoverPlace.h"
#include "state/StatusBannerHold.h"
#include "platform/foundation/PathSafety.h"
#include "services/CountFolderToSync.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverController.h"

namespace velt::testing {
namespace {

namespace ui = platform::ui;

// The accessory button of a file row: what the file actions screen is handed and where it is shown.
class FileActionsTest : public RootBrowserFixture {
protected:
    AppDelegate& state() { return AppDelegate::shared(); }
    std::shared_ptr<AccessoryScreen> popoverScreen() {
        auto popover = ui().shownPopover();
        if (!popover) return nullptr;
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
        return nav ? std::dynamic_pointer_cast<AccessoryScreen>(nav->topViewController()) : nullptr;
    }
    // The Copy or Move panel laid over the list on the iPhone.
    std::shared_ptr<AccessoryScreen> panelScreen(ui::Rect* frame) {
        auto nav = shown()->navControllerForPopOver();
        if (!shown()->isPanelOpen() || !nav || nav->view()->superview() != shown()->view()) return nullptr;
        *frame = nav->view()->frame();
        return std::dynamic_pointer_cast<AccessoryScreen>(nav->topViewController());
    }
    // Opens the Dropbox folder Box at the first level and taps the detail button of its file x.txt.
    void tapDropboxFileInBox() {
        linkDropbox();
        putDropboxFile("/Box/x.txt", "abc");
        show("fromDropBox");
        ASSERT_TRUE(ui().tapRow(rowTitle("Box")));
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapAccessory(rowTitle("x.txt")));
    }
    // The panel shows the picker of `operation` for a file of the root or of the folder shown, centred
    // over the list and wholly inside it.
    void expectPanel(const std::string& operation, bool fromRoot) {
        ui::Rect frame;
        auto screen = panelScreen(&frame);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->stringOperationName(), operation);
        EXPECT_EQ(screen->isComingFromRightView(), fromRoot);
        const ui::Rect list = shown()->view()->bounds();
        EXPECT_EQ(frame.width, 299);
        EXPECT_DOUBLE_EQ(frame.x, (list.width - 299) / 2);
        EXPECT_GE(frame.y, 0);
        EXPECT_LE(frame.maxY(), list.height);
    }
    // The buttons of the sheet on top, in their order; empty when no sheet is showing.
    std::vector<std::string> sheetButtons() {
        const auto sheets = ui().window().visibleActionSheets();
        std::vector<std::string> titles;
        if (sheets.empty()) return titles;
        for (int index = 0; index < sheets.back()->numberOfButtons(); ++index) titles.push_back(sheets.back()->buttonTitleAtIndex(index));
        return titles;
    }
    // Each file of a folder attached for sync, deleted from its own actions (the iPad's popover, the
    // iPhone's sheet), whatever characters its name holds: it goes, and the sync count grows by one.
    void expectDeletesCountInTheSyncedFolder() {
        const std::vector<std::string> names = {"notes.txt", "back\\slash.txt", "bell\x07.txt", "latin\xe9.txt"};
        const std::filesystem::path synced = documents() / "Synced";
        std::filesystem::create_directories(synced);
        for (const auto& name : names) writeFile(synced / name, "abc");
        CountFolderToSync::setValueAtPathWithDropBoxPath(synced.string(), "/Remote/");
        show();
        ASSERT_TRUE(ui().tapRow(rowTitle("Synced")));
        env.runUntilIdle();
        int count = state().numberOfSyncFolderUpdatedFiles();
        for (const auto& name : names) {
            const std::string shownName = platform::foundation::displayableName(name);
            SCOPED_TRACE(shownName);
            ASSERT_TRUE(ui().tapAccessory(rowTitle(shownName)));
            if (ui::Device::current().isPad()) {
                ASSERT_TRUE(ui().tapButton("Delete"));
            } else {
                ASSERT_TRUE(ui().chooseActionSheetButton("Delete"));
            }
            ASSERT_TRUE(ui().pressAlertButton("Delete"));
            env.runUntilIdle();
            EXPECT_FALSE(ui().visibleAlert());
            EXPECT_FALSE(std::filesystem::exists(synced / name));
            EXPECT_EQ(state().numberOfSyncFolderUpdatedFiles(), ++count) << "the delete was not counted";
            EXPECT_TRUE(CountFolderToSync::isFolderModified(synced.string()));
        }
    }
};

// The banner's Cancel stops a run at the first tap while a file's actions (or their chooser) are open
// on the iPad: the popover lets the banner take its own touches instead of closing first.
TEST_F(FileActionsTest, TheIPadFileActionsLeaveTheBannersTouchesToIt) {
    writeFile(documents() / "notes.txt", "notes");
    show();
    auto banner = std::make_shared<ui::View>(ui::Rect{0, 900, 320, 60});
    ui().window().addSubview(banner);
    keepPopoversClearOf(banner);
    ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
    auto popover = ui().shownPopover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->passesThrough(*banner));
    keepPopoversClearOf({});
}

TEST_F(FileActionsTest, TheIPadPopoverCarriesALocalFileOfTheRoot) {
    writeFile(documents() / "notes.txt", std::string(500, 'x'));
    show();
    // A run elsewhere shows its size on the banner: opening a file's actions leaves it alone, and the
    // actions keep the file's own for when the banner shows their work.
    StatusBannerHold otherRun;
    otherRun.setSizes("2/MB", "");
    otherRun.take();
    ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
    auto screen = popoverScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(ui().shownPopover()->permittedArrowDirections(), ui::popover_arrow::kRight);
    EXPECT_TRUE(screen->isComingFromRightView());
    EXPECT_FALSE(screen->isComingFromDropbox());
    EXPECT_EQ(state().strFileName(), "notes.txt");
    EXPECT_EQ(state().myFileName(), "notes.txt");
    EXPECT_EQ(state().appendPathString(), "");
    EXPECT_EQ(screen->listedSizeText(), "500/Bytes");
    EXPECT_EQ(state().downlabelFileSize(), "2/MB");
}

TEST_F(FileActionsTest, TheIPadPopoverCarriesADropboxFileOfTheFirstLevel) {
    ASSERT_NO_FATAL_FAILURE(tapDropboxFileInBox());
    auto screen = popoverScreen();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->isComingFromRightView()) << "the file lies in the folder shown";
    EXPECT_TRUE(screen->isComingFromDropbox());
    EXPECT_EQ(screen->stringToSetComingState(), "fromDropBox");
    EXPECT_EQ(state().strFileName(), "x.txt");
    EXPECT_EQ(state().appendPathString(), "Box");
}

TEST_F(FileActionsTest, AFolderRowOffersNoFileActions) {
    std::filesystem::create_directories(documents() / "Inbox");
    show();
    // Folder rows carry no detail button; a stale tap on one still opens nothing.
    EXPECT_NE(rowCell(1)->accessoryType(), ui::TableViewCellAccessoryType::DetailDisclosureButton);
    shown()->tableViewAccessoryButtonTappedForRowWithIndexPath(*shown()->listTable(), {0, 1});
    EXPECT_FALSE(ui().shownPopover());
}

// The popover belongs to the file it was opened for: Cancel on its actions closes it, and so does a
// delete of the file; from the picker Cancel goes back to the actions.
TEST_F(FileActionsTest, TheIPadPopoverClosesOnItsCancelAndAfterItsFileIsDeleted) {
    writeFile(documents() / "notes.txt", "abc");
    writeFile(documents() / "keep.txt", "abc");
    show();
    ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
    ASSERT_TRUE(ui().tapButton("Copy"));
    ASSERT_TRUE(ui().tapBarButton("Cancel"));
    ASSERT_TRUE(popoverScreen()) << "from the picker Cancel goes back to the actions";
    ASSERT_TRUE(ui().tapBarButton("Cancel"));
    EXPECT_FALSE(ui().shownPopover());

    ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
    ASSERT_TRUE(ui().tapButton("Delete"));
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(documents() / "notes.txt"));
    EXPECT_FALSE(ui().shownPopover()) << "no actions are left open for a file that is gone";
    EXPECT_TRUE(std::filesystem::exists(documents() / "keep.txt"));
}

TEST_F(FileActionsTest, ADeleteFromThePopoverInsideASyncedFolderCountsAsAChange) { expectDeletesCountInTheSyncedFolder(); }

class PhoneFileActionsTest : public FileActionsTest {
protected:
    PhoneFileActionsTest() { useDevice(ui::DeviceProfile::iPhone()); }
};

TEST_F(PhoneFileActionsTest, TheLocalSheetOffersZipAndMoveLaysTheScreenOverTheRoot) {
    writeFile(documents() / "notes.txt", "abc");
    show();
    ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
    EXPECT_FALSE(ui().shownPopover());
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Open", "Copy", "Move", "Share", "Zip", "Delete", "Cancel"}));
    ASSERT_TRUE(ui().chooseActionSheetButton("Move"));
    expectPanel("Move", true);
    // With the panel open an accessory tap only closes it.
    ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
    EXPECT_FALSE(shown()->isPanelOpen());
    EXPECT_TRUE(sheetButtons().empty());
}

// The panel's Cancel, from the storages or from inside a folder, and Back from the storages take the
// whole panel away: nothing of the file actions stays over the list.
TEST_F(PhoneFileActionsTest, CancelAndBackFromTheStoragesCloseThePanel) {
    writeFile(documents() / "notes.txt", "abc");
    std::filesystem::create_directories(documents() / "Inbox");
    show();
    for (const std::string way : {"Cancel", "Cancel in a folder", "Back"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
        ASSERT_TRUE(ui().chooseActionSheetButton("Copy"));
        ui::Rect frame;
        auto panel = panelScreen(&frame);
        ASSERT_TRUE(panel);
        if (way == "Cancel in a folder") {
            ASSERT_TRUE(ui().tapRow("iPad"));
            env.runUntilIdle();
        }
        ASSERT_TRUE(ui().tapBarButton(way == "Back" ? "Back" : "Cancel"));
        env.runUntilIdle();
        EXPECT_FALSE(shown()->isPanelOpen());
        EXPECT_FALSE(panel->view()->window()) << "the file actions left the screen";
    }
}

TEST_F(PhoneFileActionsTest, ACloudSheetAtTheFirstLevelHasNoZipAndSharesALink) {
    ASSERT_NO_FATAL_FAILURE(tapDropboxFileInBox());
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Open", "Copy", "Move", "Share", "Delete", "Cancel"}));
    ASSERT_TRUE(ui().chooseActionSheetButton("Share"));
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"E-mail file", "Open in...", "Get share link", "Cancel"}));
    ASSERT_TRUE(ui().chooseActionSheetButton("Cancel"));
    ASSERT_TRUE(ui().tapAccessory(rowTitle("x.txt")));
    ASSERT_TRUE(ui().chooseActionSheetButton("Delete"));
    const auto question = ui().visibleAlert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message, "This can't be undone. Delete file?");
    // Cancel keeps the file: the box goes and the row stays.
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert());
    const auto names = rowNames();
    EXPECT_NE(std::ranges::find(names, "x.txt"), names.end());
}

TEST_F(PhoneFileActionsTest, ADeleteFromTheSheetInsideASyncedFolderCountsAsAChange) { expectDeletesCountInTheSyncedFolder(); }

TEST_F(PhoneFileActionsTest, CopyAtALocalLevelKeepsTheFolderShown) {
    std::filesystem::create_directories(documents() / "Inbox");
    writeFile(documents() / "Inbox" / "a.txt", "abc");
    show();
    ASSERT_TRUE(ui().tapRow(rowTitle("Inbox")));
    env.runUntilIdle();
    ASSERT_TRUE(ui().tapAccessory(rowTitle("a.txt")));
    ASSERT_TRUE(ui().chooseActionSheetButton("Copy"));
    expectPanel("Copy", false);
}

// Back from a storage's root shows the storages under the operation's own title, and a finished copy
// closes the panel and says so above the list.
TEST_F(PhoneFileActionsTest, BackShowsTheStoragesUnderTheOperationsTitleAndAFinishedCopyClosesThePanel) {
    linkDropbox();
    writeFile(documents() / "notes.txt", "abc");
    std::filesystem::create_directories(documents() / "Inbox");
    show();
    for (const std::string operation : {"Copy", "Move"}) {
        SCOPED_TRACE(operation);
        ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
        ASSERT_TRUE(ui().chooseActionSheetButton(operation));
        ui::Rect frame;
        auto panel = panelScreen(&frame);
        ASSERT_TRUE(panel);
        const std::string title = operation + " to...";
        EXPECT_EQ(panel->navigationItem()->title(), title);
        ASSERT_TRUE(ui().tapRow("Dropbox"));
        env.runUntilIdle();
        EXPECT_EQ(panel->navigationItem()->title(), "Dropbox");
        ASSERT_TRUE(ui().tapBarButton("Back"));
        env.runUntilIdle();
        EXPECT_EQ(panel->navigationItem()->title(), title) << "the storages kept the storage's title";
        ASSERT_TRUE(ui().tapBarButton("Cancel"));
        env.runUntilIdle();
    }

    ASSERT_TRUE(ui().tapAccessory(rowTitle("notes.txt")));
    ASSERT_TRUE(ui().chooseActionSheetButton("Copy"));
    ASSERT_TRUE(ui().tapRow("iPad"));
    env.runUntilIdle();
    ASSERT_TRUE(ui().tapRow("Inbox"));
    env.runUntilIdle();
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    env.advanceBy(5);
    env.runUntilIdle();
    EXPECT_EQ(readFile(documents() / "Inbox" / "notes.txt"), "abc");
    EXPECT_FALSE(shown()->isPanelOpen()) << "the panel stayed on the destination";
    const auto said = ui().visibleAlert();
    ASSERT_TRUE(said) << "the copy ended without a word";
    EXPECT_EQ(said->title, "Done");
    EXPECT_EQ(said->message, "File successfully copied");
}

}  // namespace
}  // namespace velt::testing
