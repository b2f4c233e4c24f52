/*
 * Checks that file actions opened on one Google Drive row still act on that file after the rows
 * beneath them have moved. Each test builds a folder chain in the emulated Drive, taps the
 * accessory of b.txt, lists the folder again without a.txt, and then picks an action. The deletion
 * is judged by what Drive still holds, the copy by the identifier given to the picker. Item
 * identifiers saved during setup link these steps, so the folder has to be opened first.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FolderLevelFixture.h"
#include "actions/AccessoryScreen.h"
#include "state/NotificationNames.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"

namespace velt::testing {
namespace {

namespace ui = platform::ui;

struct DetailCase {
    int depth;
    bool phone;
};

// A Google Drive folder `depth` levels down holding a.txt, b.txt and c.txt, listed again while the
// file actions of b.txt are up.
class DetailButtonTest : public FolderLevelFixture, public ::testing::WithParamInterface<DetailCase> {
protected:
    // Gives the identifier of the folder shown.
    std::string openDriveFolderDown(int depth) {
        // The items are inserted before the listing is shown, so the first listing already has
        // them. With depth 0 the loop is skipped and the files go into "root"; with depth 2, d2 is
        // made inside d1 and its identifier is returned.
        linkGoogleDrive();
        std::string parent = "root";
        for (int n = 1; n <= depth; ++n) parent = insertDriveItem(folderName(n), true, {}, parent);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) ids[name] = insertDriveItem(name, false, name, parent);
        show("fromGoogleDrive");
        openDown(depth);
        return parent;
    }
    std::shared_ptr<AccessoryScreen> popoverScreen() {
        auto popover = ui().shownPopover();
        if (!popover) return nullptr;
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
        return stack ? std::dynamic_pointer_cast<AccessoryScreen>(stack->topViewController()) : nullptr;
    }
    // Another device removes a.txt, and the banner's "Hide" lists the folder again.
    void listAgainWithoutA() {
        // b.txt moves from row 1 to row 0 and c.txt takes row 1, so an action that had kept only
        // the row number would hit c.txt.
        removeDriveItem(ids["a.txt"]);
        env.center().post(notification_names::kreloadTableForSubFolders);
        env.runUntilIdle();
        // Without this check a reload that changed nothing would let the tests pass without
        // proving anything.
        ASSERT_EQ(rowNames(), (std::vector<std::string>{"b.txt", "c.txt"}));
    }
    std::map<std::string, std::string> ids;
};

TEST_P(DetailButtonTest, TheFileActionsActOnTheFileTappedAfterTheListChanged) {
    const auto [depth, phone] = GetParam();
    // The device is chosen before the screen is shown, since it decides between sheet and popover.
    if (phone) useDevice(ui::DeviceProfile::iPhone());
    const std::string folder = openDriveFolderDown(depth);
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    ASSERT_TRUE(ui().tapAccessory(rowTitle("b.txt")));
    ASSERT_NO_FATAL_FAILURE(listAgainWithoutA());
    if (phone) {
        ASSERT_TRUE(ui().chooseActionSheetButton("Delete"));
    } else {
        const auto actions = popoverScreen();
        ASSERT_TRUE(actions);
        actions->allFileOperationWithViewController(AccessoryScreen::Delete, actions);
    }
    // Both routes end in the same confirmation, so the checks below serve both devices.
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    EXPECT_EQ(driveTitlesIn(folder), std::vector<std::string>{"c.txt"}) << "b.txt is gone, c.txt stays";
}

// The iPhone sheet's Copy hands the picker the file tapped, not the one now at its row (the iPad
// popover's screen is made at the tap).
class PhoneDetailButtonTest : public DetailButtonTest {};

// The `phone` field is not read here; the iPhone is set for each case.
TEST_P(PhoneDetailButtonTest, CopyHandsOverTheFileTapped) {
    useDevice(ui::DeviceProfile::iPhone());
    openDriveFolderDown(GetParam().depth);
    ASSERT_TRUE(ui().tapAccessory(rowTitle("b.txt")));
    ASSERT_NO_FATAL_FAILURE(listAgainWithoutA());
    ASSERT_TRUE(ui().chooseActionSheetButton("Copy"));
    const auto panel = shown()->navControllerForPopOver();
    ASSERT_TRUE(panel);
    const auto picker = std::dynamic_pointer_cast<AccessoryScreen>(panel->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->googleDiveFileID(), ids["b.txt"]);
}

INSTANTIATE_TEST_SUITE_P(RootAndLevelsOnBothIdioms, DetailButtonTest,
                         ::testing::Values(DetailCase{0, true}, DetailCase{0, false}, DetailCase{2, true}, DetailCase{2, false},
                                           DetailCase{5, true}, DetailCase{5, false}, DetailCase{10, true},
                                           DetailCase{10, false}),
                         [](const auto& info) {
                             // DetailCase{2, false} becomes "iPadDepth2"; the device is part of
                             // the name because each depth occurs twice and test names must be
                             // unique.
                             return std::string(info.param.phone ? "iPhone" : "iPad") + "Depth" + std::to_string(info.param.depth);
                         });

INSTANTIATE_TEST_SUITE_P(RootAndLevels, PhoneDetailButtonTest,
                         ::testing::Values(DetailCase{0, true}, DetailCase{3, true}, DetailCase{8, true}),
                         [](const auto& info) { return "Depth" + std::to_string(info.param.depth); });

}  // namespace
}  // namespace velt::testing
