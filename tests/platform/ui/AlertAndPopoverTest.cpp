#include "UiTestSupport.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopoverController.h"

namespace platform::ui {

namespace {
struct AlertAnswers : AlertViewDelegate {
    std::vector<std::pair<int, std::string>> clicks;
    void alertViewClickedButtonAtIndex(AlertView& alert, int index) override {
        clicks.emplace_back(index, alert.buttonTitleAtIndex(index));
    }
};

struct PopoverAnswers : PopoverControllerDelegate {
    int dismissals = 0;
    void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissals; }
};
}  // namespace

TEST_F(UiTest, AlertAnswersByTitleAndByIndexOnTheNextLoopTurn) {
    auto answers = std::make_shared<AlertAnswers>();
    testing::UiDriver driver(window);
    for (bool byTitle : {true, false}) {
        answers->clicks.clear();
        auto alert = std::make_shared<AlertView>("Delete?", "Really?", answers, "Cancel", std::vector<std::string>{"Delete"});
        alert->show();
        auto shown = driver.visibleAlert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->buttons, (std::vector<std::string>{"Cancel", "Delete"}));

        // The press itself never calls the delegate synchronously.
        ASSERT_TRUE(alert->pressButtonAtIndex(byTitle ? alert->indexOfButtonTitled("Delete") : 1));
        EXPECT_TRUE(answers->clicks.empty());
        EXPECT_FALSE(alert->isVisible());
        env.runUntilIdle();
        EXPECT_EQ(answers->clicks, (std::vector<std::pair<int, std::string>>{{1, "Delete"}}));
    }
    auto alert = std::make_shared<AlertView>("Rename", "", answers, "Rename", std::vector<std::string>{"Cancel"});
    alert->show();
    answers->clicks.clear();
    ASSERT_TRUE(driver.pressAlertButton("Rename"));
    EXPECT_EQ(answers->clicks, (std::vector<std::pair<int, std::string>>{{0, "Rename"}}));
}

TEST_F(UiTest, AlertClosedFromCodeNeverReachesItsDelegate) {
    auto answers = std::make_shared<AlertAnswers>();
    auto alert = std::make_shared<AlertView>("Working", "", answers, "Cancel");
    alert->show();
    alert->dismissWithClickedButtonIndex(0, true);
    env.runUntilIdle();
    EXPECT_TRUE(answers->clicks.empty());
    EXPECT_TRUE(window->visibleAlerts().empty());
}

TEST_F(UiTest, ShownAlertKeepsDelegateAliveAndBlocksTapsBeneath) {
    auto answers = std::make_shared<AlertAnswers>();
    std::weak_ptr<AlertAnswers> weak = answers;
    auto below = std::make_shared<Button>(Rect{0, 0, 50, 50});
    int taps = 0;
    below->addTarget(control_event::kTouchUpInside, [&](Control&) { ++taps; });
    window->addSubview(below);
    {
        auto alert = std::make_shared<AlertView>("Box", "", answers, "OK");
        alert->show();
    }
    answers.reset();
    ASSERT_FALSE(weak.expired());

    EXPECT_FALSE(applyAction(*window, {Action::Kind::Tap, below->objectId()}).ok());
    EXPECT_EQ(taps, 0);
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    EXPECT_EQ(weak.lock(), nullptr);
}

TEST_F(UiTest, ActionSheetOrdersButtonsAndAnswersThroughItsDelegate) {
    struct Answers : ActionSheetDelegate {
        int clicked = -1;
        void actionSheetClickedButtonAtIndex(ActionSheet&, int index) override { clicked = index; }
    };
    auto answers = std::make_shared<Answers>();
    auto sheet = std::make_shared<ActionSheet>("File", answers, "Cancel", "Delete", std::vector<std::string>{"Copy", "Move"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(window);
    EXPECT_EQ(sheet->subviews().front(), sheet->titleLabel());
    EXPECT_EQ(sheet->subviews().at(3), sheet->buttonViews().at(2));
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.chooseActionSheetButton("Move"));
    EXPECT_EQ(answers->clicked, 2);
    EXPECT_TRUE(window->visibleActionSheets().empty());
}

TEST_F(UiTest, PopoverClosesOnOutsideTouchAndOnlyThenTellsItsDelegate) {
    auto answers = std::make_shared<PopoverAnswers>();
    auto content = screen("Menu");
    content->setContentSizeForViewInPopover({320, 162});
    std::weak_ptr<PopoverController> weak;
    {
        auto popover = std::make_shared<PopoverController>(content);
        popover->setDelegate(answers);
        popover->presentPopoverFromRect({60, 300, 50, 50}, window, 0, true);
        // Presenting again only moves it.
        popover->presentPopoverFromRect({100, 300, 50, 50}, window, popover_arrow::kDown, true);
        weak = popover;
        popover->dismissPopoverAnimated(true);
        popover->presentPopoverFromRect({100, 300, 50, 50}, window, popover_arrow::kDown, true);
    }
    ASSERT_FALSE(weak.expired()) << "the window holds a shown popover";
    EXPECT_EQ(weak.lock()->popoverView()->frame().size(), (Size{320, 162}));
    env.runUntilIdle();
    EXPECT_EQ(answers->dismissals, 0);

    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapOutsidePopover());
    EXPECT_EQ(answers->dismissals, 1);
    EXPECT_EQ(driver.shownPopover(), nullptr);
    EXPECT_EQ(*log, (std::vector<std::string>{"Menu.didLoad", "Menu.willAppear", "Menu.didAppear", "Menu.willDisappear",
                                              "Menu.didDisappear", "Menu.willAppear", "Menu.didAppear", "Menu.willDisappear",
                                              "Menu.didDisappear"}));
}

}  // namespace platform::ui
