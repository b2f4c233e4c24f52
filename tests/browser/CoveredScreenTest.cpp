#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FolderLevelFixture.h"
#include "actions/AccessoryScreen.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// A late answer reaches a screen the person has covered by opening the folder below it.
class CoveredScreenTest : public FolderLevelFixture, public ::testing::WithParamInterface<int> {
protected:
    enum class Late { FolderCreation, Rename };
    // Starts, in the folder shown, the request whose answer the emulator holds back.
    void start(Late late) {
        if (late == Late::FolderCreation) {
            ASSERT_TRUE(env.defaults().setString("made", user_default_keys::kfolderNameField).ok());
            env.center().post(notification_names::kreloadTableForSubFolders, "DropBox");
            return;
        }
        ASSERT_TRUE(ui().longPressRow(rowTitle("other.txt")));
        ASSERT_TRUE(ui().typeIntoAlertField("renamed"));
        ASSERT_TRUE(ui().pressAlertButton("Rename"));
    }
    std::shared_ptr<AccessoryScreen> popoverScreen() {
        auto popover = ui().shownPopover();
        if (!popover) return nullptr;
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
        return stack ? std::dynamic_pointer_cast<AccessoryScreen>(stack->topViewController()) : nullptr;
    }
};

// Both the folder shown (level d) and the folder below it hold a "same.txt": the late answer of level
// d must not make the file actions of the level on top act on level d's file.
TEST_P(CoveredScreenTest, ALateAnswerOfACoveredLevelChangesNothingTheLevelOnTopActsOn) {
    const int depth = GetParam();
    struct LateAnswer {
        Late late;
        std::string delayedRequest;
        std::string listedAfter;
    };
    const std::vector<LateAnswer> answers = {
        {Late::FolderCreation, "create_folder", "made"},
        {Late::Rename, "move", "renamed.txt"},
    };
    linkDropbox();
    makeDropboxFolder(pathDown(11));
    for (const auto& late : answers) {
        SCOPED_TRACE(late.listedAfter);
        putDropboxFile(pathDown(depth) + "/same.txt", "shown level");
        putDropboxFile(pathDown(depth) + "/other.txt", "o");
        putDropboxFile(pathDown(depth + 1) + "/same.txt", "level on top");
        show("fromDropBox");
        openDown(depth);
        const auto covered = shown();

        emulator->faults().delayNext(late.delayedRequest, 1, 2.0);
        ASSERT_NO_FATAL_FAILURE(start(late.late));
        env.runUntilIdle();
        // The rename's own box may still be up: the folder is opened under it.
        const auto names = rowNames();
        const auto below = std::find(names.begin(), names.end(), folderName(depth + 1));
        ASSERT_NE(below, names.end());
        covered->tableViewDidSelectRowAtIndexPath(*covered->listTable(), {0, static_cast<int>(below - names.begin())});
        env.runUntilIdle();
        ASSERT_NE(shown(), covered);
        env.advanceBy(2.0);
        env.runUntilIdle();
        EXPECT_EQ(AppDelegate::shared().appendPathString(), pathDown(depth + 1).substr(1)) << "the state names the folder on top";
        EXPECT_NE(shown()->listTable()->visibleCells().size(), 0u);

        ASSERT_TRUE(ui().tapAccessory(rowTitle("same.txt")));
        const auto actions = popoverScreen();
        ASSERT_TRUE(actions);
        actions->allFileOperationWithViewController(AccessoryScreen::Delete, actions);
        ASSERT_TRUE(ui().pressAlertButton("Delete"));
        env.runUntilIdle();
        EXPECT_FALSE(fs::exists(dropboxStore(pathDown(depth + 1) + "/same.txt"))) << "the file tapped is deleted";
        EXPECT_TRUE(fs::exists(dropboxStore(pathDown(depth) + "/same.txt"))) << "the covered level's file stays";
        while (ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(0));
        if (auto popover = ui().shownPopover()) popover->dismissPopoverAnimated(false);

        // Shown again, the covered level lists what its answer changed.
        nav->popViewController(false);
        env.runUntilIdle();
        ASSERT_EQ(shown(), covered);
        EXPECT_TRUE(listed(late.listedAfter));
        EXPECT_EQ(AppDelegate::shared().appendPathString(), pathDown(depth).empty() ? "" : pathDown(depth).substr(1));
        nav->popToRootViewController(false);
        env.runUntilIdle();
    }
}

INSTANTIATE_TEST_SUITE_P(RootAndLevels, CoveredScreenTest, ::testing::Values(0, 1, 2, 3, 4, 7, 9),
                         [](const auto& info) { return "depth" + std::to_string(info.param); });

}  // namespace
}  // namespace velt::testing
