#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "RootBrowserFixture.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

// The page addresses a touch to a row's views by their id. On the iPhone the list is built again a
// tenth of a second after it appears; a touch that began before that must still reach its row.
class RowsAcrossRelistTest : public RootBrowserFixture {
protected:
    RowsAcrossRelistTest() : RootBrowserFixture(ui::DeviceProfile::iPhone()) {}

    std::uint64_t rowId(const std::string& name) const {
        const auto names = rowNames();
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return 0;
        return rowCell(static_cast<int>(found - names.begin()))->objectId();
    }
    platform::foundation::Status send(ui::Action action) {
        auto status = ui::applyAction(*ui::Application::shared().presentationWindow(), action);
        env.runUntilIdle();
        return status;
    }
    // What the page sends when a finger has been held on the row for two seconds.
    platform::foundation::Status holdTwoSeconds(std::uint64_t row) {
        ui::Action press{ui::Action::Kind::LongPress, row};
        press.duration = 2.0;
        press.held = 2.0;
        return send(press);
    }
};

TEST_F(RowsAcrossRelistTest, AHoldStartedRightAfterTheListAppearsOpensTheRenamePrompt) {
    writeFile(documents() / "a.txt", "a");
    show();
    const auto pressed = rowId("a.txt");
    ASSERT_NE(pressed, 0u);
    // The finger goes down now; the after-appearing pass rebuilds the list while it is held.
    env.advanceBy(0.1);
    env.runUntilIdle();
    env.advanceBy(1.9);
    env.runUntilIdle();
    ASSERT_TRUE(holdTwoSeconds(pressed).ok()) << ui().screenTree();
    const auto prompt = ui().visibleAlert();
    ASSERT_TRUE(prompt) << "the hold was lost with the rebuilt row";
    EXPECT_EQ(prompt->title, "Enter New Name");
}

TEST_F(RowsAcrossRelistTest, ARowKeepsItsViewsAcrossARelistWhileItShowsTheSameItem) {
    writeFile(documents() / "a.txt", "a");
    fs::create_directories(documents() / "F");
    show();
    env.advanceBy(0.1);
    env.runUntilIdle();
    const auto file = rowId("a.txt");
    const auto folder = rowId("F");
    screen->relist();
    env.runUntilIdle();
    EXPECT_EQ(rowId("a.txt"), file);
    ASSERT_EQ(rowId("F"), folder);
    // A tap that went down before the relist opens the folder it went down on.
    ASSERT_TRUE(send({ui::Action::Kind::Tap, folder}).ok()) << ui().screenTree();
    EXPECT_EQ(shown()->className(), "FolderItemList");
}

TEST_F(RowsAcrossRelistTest, ARowShowingAnotherItemOrStateIsBuiltAfresh) {
    writeFile(documents() / "a.txt", "a");
    show();
    const auto before = rowId("a.txt");
    fs::rename(documents() / "a.txt", documents() / "b.txt");
    screen->relist();
    env.runUntilIdle();
    EXPECT_NE(rowId("b.txt"), before);
    EXPECT_FALSE(send({ui::Action::Kind::Tap, before}).ok()) << "the old row left the list";

    const auto plain = rowId("b.txt");
    screen->edit();
    env.runUntilIdle();
    EXPECT_NE(rowId("b.txt"), plain) << "edit mode adds a check button to the row";
}

}  // namespace
}  // namespace velt::testing
