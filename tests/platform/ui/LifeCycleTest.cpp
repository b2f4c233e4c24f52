/*
 * Checks the order in which screens are told that they load, appear and disappear when they are
 * pushed, popped, presented or simply added and removed as views. The screens made by screen()
 * write "Name.event" entries into one shared log. Most tests clear it just before the step they
 * look at, so the expected list covers that step alone; the last test reads the captured program
 * log instead.
 */
#include "UiTestSupport.h"

#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"

namespace platform::ui {

using Log = std::vector<std::string>;

TEST_F(UiTest, PushAndPopMakeAppearanceCallsInPlatformOrder) {
    auto list = screen("List");
    auto nav = NavigationController::create(list);
    window->setRootViewController(nav);
    EXPECT_EQ(*log, (Log{"List.didLoad", "List.willAppear", "List.didAppear"}));

    log->clear();
    auto detail = screen("Detail");
    nav->pushViewController(detail, true);
    // The new view loads first; then both "will" calls come before both "did" calls, with the
    // leaving screen ahead of the arriving one in each pair.
    EXPECT_EQ(*log, (Log{"Detail.didLoad", "List.willDisappear", "Detail.willAppear", "List.didDisappear", "Detail.didAppear"}));
    EXPECT_EQ(detail->navigationController(), nav);
    EXPECT_TRUE(nav->lastTransitionAnimated());

    log->clear();
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapBack());
    // List has no didLoad here because its view stayed loaded beneath Detail.
    EXPECT_EQ(*log, (Log{"Detail.willDisappear", "List.willAppear", "Detail.didDisappear", "List.didAppear"}));
    EXPECT_EQ(driver.navigationStack(), (std::vector<std::string>{"List"}));
    // The test's own pointer keeps the popped screen alive, so it can be asked whether it has let
    // go of its container.
    EXPECT_EQ(detail->navigationController(), nullptr);
}

TEST_F(UiTest, ModalPresentAndDismissHideAndReshowThePresenter) {
    auto nav = NavigationController::create(screen("List"));
    window->setRootViewController(nav);
    log->clear();

    auto sheet = screen("Sheet");
    nav->topViewController()->presentViewController(sheet, true);
    // Unlike a push, the presenter hears willDisappear before the sheet's view is loaded.
    EXPECT_EQ(*log, (Log{"List.willDisappear", "Sheet.didLoad", "Sheet.willAppear", "List.didDisappear", "Sheet.didAppear"}));
    testing::UiDriver driver(window);
    EXPECT_EQ(driver.topControllerClassName(), "Sheet");

    log->clear();
    sheet->dismissViewController(true);
    EXPECT_EQ(*log, (Log{"Sheet.willDisappear", "List.willAppear", "Sheet.didDisappear", "List.didAppear"}));
    EXPECT_EQ(driver.topControllerClassName(), "List");
    EXPECT_EQ(sheet->view()->superview(), nullptr);
}

// The phone's embedded panel and its tab switches only add and remove views; the screens inside must
// still hear about it.
TEST_F(UiTest, NavigationViewAddedAsPlainSubviewGivesItsRootAppearanceCalls) {
    auto host = screen("Host");
    window->setRootViewController(host);
    auto panel = NavigationController::create(screen("Panel"));
    // Cleared after the panel is created, so the didLoad expected below shows that the root's view
    // is loaded only once the panel is put to use.
    log->clear();

    host->view()->addSubview(panel->view());
    EXPECT_EQ(*log, (Log{"Panel.didLoad", "Panel.willAppear", "Panel.didAppear"}));

    log->clear();
    panel->pushViewController(screen("Inner"), false);
    // Removal concerns only the screen on top: Inner gets both calls, while Panel, already covered
    // by the push, gets none.
    panel->view()->removeFromSuperview();
    EXPECT_EQ(*log, (Log{"Inner.didLoad", "Panel.willDisappear", "Inner.willAppear", "Panel.didDisappear",
                         "Inner.didAppear", "Inner.willDisappear", "Inner.didDisappear"}));
}

TEST_F(UiTest, TabSwitchBySwappingViewsMovesAppearanceBetweenTabs) {
    auto host = screen("Host");
    window->setRootViewController(host);
    auto first = NavigationController::create(screen("First"));
    auto second = NavigationController::create(screen("Second"));
    host->view()->addSubview(first->view());
    log->clear();

    first->view()->removeFromSuperview();
    host->view()->addSubview(second->view());
    // Removing and adding are separate steps, so First has fully disappeared before Second even
    // loads, without the interleaving of a push.
    EXPECT_EQ(*log, (Log{"First.willDisappear", "First.didDisappear", "Second.didLoad", "Second.willAppear", "Second.didAppear"}));
}

TEST_F(UiTest, EachScreenShownIsWrittenToTheLogByNameAndTitleOnce) {
    // The capture has to exist before the first screen is shown, or its line would be missed.
    foundation::LogCapture lines;
    auto list = screen("List");
    auto nav = NavigationController::create(list);
    window->setRootViewController(nav);
    auto detail = screen("Detail");
    // The newline must come out as the visible text \x0A. List has no title, so its lines carry
    // the name alone, and returning to it counts as a new showing.
    detail->setTitle("Trip\nfake line");
    nav->pushViewController(detail, true);
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapBack());
    // The container names no screen of its own, and a title cannot start a line of its own.
    EXPECT_EQ(lines.lines(), (Log{"Screen shown: List", "Screen shown: Detail \"Trip\\x0Afake line\"", "Screen shown: List"}));
}

}  // namespace platform::ui
