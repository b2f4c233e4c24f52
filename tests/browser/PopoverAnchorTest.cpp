#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "RootBrowserFixture.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Window.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// The iPad file actions popover of a row at the root and at a level of each group of levels.
class PopoverAnchorTest : public RootBrowserFixture, public ::testing::WithParamInterface<int> {
protected:
    // Documents/d1/.../d10, each dN holding fN.txt; the root holds f0.txt.
    void seedAndOpen(int depth) {
        fs::path folder = documents();
        writeFile(folder / "f0.txt", "root file");
        for (int n = 1; n <= 10; ++n) {
            folder /= "d" + std::to_string(n);
            fs::create_directories(folder);
            writeFile(folder / ("f" + std::to_string(n) + ".txt"), "level file");
        }
        show();
        for (int n = 1; n <= depth; ++n) {
            ASSERT_TRUE(ui().tapRow("d" + std::to_string(n))) << "level " << n;
            env.runUntilIdle();
        }
    }
    // The detail button of the row lies 30 points in from the table's right edge: the popover points
    // at it and lies to its left, beside the row.
    void expectAtDetailButton(const std::string& file, const std::string& when) {
        SCOPED_TRACE(when);
        auto popover = ui().shownPopover();
        ASSERT_TRUE(popover);
        auto table = shown()->listTable();
        const ui::Rect shownTable = table->convertRectToWindow(table->bounds());
        const ui::Rect cell = shown()->thisCell()->convertRectToWindow(shown()->thisCell()->bounds());
        EXPECT_NE(rowTitle(file), "");
        EXPECT_DOUBLE_EQ(popover->anchorRect().x, shownTable.maxX() - 30);
        EXPECT_DOUBLE_EQ(popover->anchorRect().y, cell.y);
        const ui::Rect panel = popover->popoverView()->frame();
        EXPECT_LE(panel.maxX(), popover->anchorRect().x);
        EXPECT_LE(panel.maxX(), ui().window().bounds().width);
    }
};

TEST_P(PopoverAnchorTest, TheFileActionsPopoverTurnsWithItsRowsDetailButton) {
    const int depth = GetParam();
    ASSERT_NO_FATAL_FAILURE(seedAndOpen(depth));
    const std::string file = "f" + std::to_string(depth) + ".txt";
    AppDelegate::shared().setStrOrientation("Portrait");
    ASSERT_TRUE(ui().tapAccessory(rowTitle(file)));
    expectAtDetailButton(file, "upright");
    const double upright = ui().shownPopover()->anchorRect().x;

    // The container turns the panes and tells the screens, as the device turns.
    ASSERT_TRUE(ui().window().rotate(ui::DeviceOrientation::LandscapeLeft));
    AppDelegate::shared().setStrOrientation("Landscape");
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kRotateDevice);
    expectAtDetailButton(file, "landscape");
    EXPECT_GT(ui().shownPopover()->anchorRect().x, upright + 200) << "the button moved right with the wider list";
}

INSTANTIATE_TEST_SUITE_P(RootAndEachGroupOfLevels, PopoverAnchorTest, ::testing::Values(0, 2, 3, 7),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

class PopoverRelistTest : public RootBrowserFixture {
protected:
    // Where, in the window, the row showing `name` lies now.
    std::optional<ui::Rect> rowInWindow(const std::string& name) {
        const auto names = rowNames();
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return std::nullopt;
        auto cell = shown()->listTable()->cellForRowAtIndexPath({0, static_cast<int>(found - names.begin())});
        if (!cell) return std::nullopt;
        return cell->convertRectToWindow(cell->bounds());
    }
};

// A list listed again while the file actions popover is up: the popover points at its own file's row
// where that row now lies, and closes once its file is no longer listed.
TEST_F(PopoverRelistTest, ThePopoverFollowsItsOwnRowAndClosesWhenTheRowIsGone) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(documents() / name, name);
    show();
    ASSERT_TRUE(ui().tapAccessory(rowTitle("b.txt")));
    ASSERT_TRUE(ui().shownPopover());
    const auto before = rowInWindow("b.txt");
    ASSERT_TRUE(before);
    EXPECT_DOUBLE_EQ(ui().shownPopover()->anchorRect().y, before->y);

    fs::remove(documents() / "a.txt");
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    env.runUntilIdle();
    const auto after = rowInWindow("b.txt");
    ASSERT_TRUE(after);
    ASSERT_LT(after->y, before->y) << "b.txt did not move up a row";
    ASSERT_TRUE(ui().shownPopover()) << "the popover closed while its file is still listed";
    EXPECT_DOUBLE_EQ(ui().shownPopover()->anchorRect().y, after->y) << "the popover points at another row";

    fs::remove(documents() / "b.txt");
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    env.runUntilIdle();
    EXPECT_FALSE(rowInWindow("b.txt"));
    EXPECT_FALSE(ui().shownPopover()) << "the popover stayed for a file no longer listed";
}

}  // namespace
}  // namespace velt::testing
