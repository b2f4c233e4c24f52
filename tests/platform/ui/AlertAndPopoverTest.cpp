/*
 * Drives alert boxes, action sheets and popovers through a window the way the page does, and
 * checks who is told about a press, a dismissal or a touch outside. Touches go in through the
 * driver or applyAction, answers come back to small recording delegates, and env.runUntilIdle()
 * runs the callbacks still queued, so a check that nothing was reported means something only after
 * it. The other half is geometry: boxes and panels must hold their contents without overlap, stay
 * on the screen and follow their anchors. Several tests also release their own pointers to see
 * what a shown box or popover keeps alive.
 */
#include "UiTestSupport.h"

#include <cmath>

#include "platform/foundation/Json.h"
#include "platform/ui/Action.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

namespace {
// Records the index together with the title the alert gives for it, so a press that reports the
// right number for the wrong button still fails.
struct AlertAnswers : AlertViewDelegate {
    std::vector<std::pair<int, std::string>> clicks;
    void alertViewClickedButtonAtIndex(AlertView& alert, int index) override {
        clicks.emplace_back(index, alert.buttonTitleAtIndex(index));
    }
};

// Where the page's alert text ends: 10 points of padding, the title in bold 17, the message in 15 with
// 6 points above and below it. Lines are counted by the caller; 1.2 is above the faces' own line height.
double textBottom(int titleLines, int messageLines) {
    // One title line alone ends at 10 + 20.4 = 30.4; one message line under it adds 12 + 18 and
    // ends at 60.4. Without a message its 12 points of spacing go as well.
    return 10 + titleLines * 17 * 1.2 + (messageLines > 0 ? 12 + messageLines * 15 * 1.2 : 0);
}

// Text, then the box's own views, then the buttons, all inside the box and none over another.
void expectStacked(const AlertView& alert, double textEnd, const std::vector<std::shared_ptr<View>>& content,
                   const std::string& what) {
    // Starts at the text's end, so that a box without views of its own still has its buttons
    // checked against the text. With views, it becomes the bottom of the lowest one, whatever
    // their order in the list.
    double contentEnd = textEnd;
    for (const auto& view : content) {
        EXPECT_GE(view->frame().y, textEnd) << what << ": a view lies over the text";
        contentEnd = std::max(contentEnd, view->frame().maxY());
    }
    for (const auto& button : alert.buttonViews()) {
        EXPECT_GE(button->frame().y, contentEnd) << what << ": button " << button->currentTitle();
        // Button frames are in the box's own coordinates, so the bottom edge is compared with the
        // box's height and not with its maxY on the screen.
        EXPECT_LE(button->frame().maxY(), alert.frame().height)
            << what << ": button " << button->currentTitle();
    }
}

// Counts the calls instead of setting a flag, so that a dismissal reported twice is noticed.
struct PopoverAnswers : PopoverControllerDelegate {
    int dismissals = 0;
    void popoverControllerDidDismissPopover(PopoverController&) override { ++dismissals; }
};
}  // namespace

TEST_F(UiTest, AlertAnswersByTitleAndByIndexOnTheNextLoopTurn) {
    auto answers = std::make_shared<AlertAnswers>();
    testing::UiDriver driver(window);
    // Both rounds must press the same button: "Cancel" has index 0 and "Delete" index 1, so
    // looking up the title gives the index the second round passes directly.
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
        // The box is already off the screen at this point, but the answer is still queued; this
        // turn of the loop delivers it.
        env.runUntilIdle();
        EXPECT_EQ(answers->clicks, (std::vector<std::pair<int, std::string>>{{1, "Delete"}}));
    }
    // A first button that is not a cancel in meaning still gets index 0, because the index follows
    // the place in the constructor's arguments and not the title. The driver returns with the
    // answer already delivered, so no turn of the loop is needed before the check.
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
    // Gives a wrongly queued answer the chance to arrive; without it the list would be empty even
    // if the dismissal had scheduled a call.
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
        // The only local pointer to the alert ends with this block, so from here on the window
        // alone has to keep the box alive.
        auto alert = std::make_shared<AlertView>("Box", "", answers, "OK");
        alert->show();
    }
    answers.reset();
    // The test has let go of the delegate, so what still holds it is the alert on the screen. An
    // assertion, because the press below needs a delegate to answer to.
    ASSERT_FALSE(weak.expired());

    // The button lies under the box: the tap is refused with an error, and its handler must not
    // run either.
    EXPECT_FALSE(applyAction(*window, {Action::Kind::Tap, below->objectId()}).ok());
    EXPECT_EQ(taps, 0);
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.pressAlertButton("OK"));
    // Once answered, the box leaves the window and is freed, and its hold on the delegate goes
    // with it. A pointer left behind in either would keep the delegate alive here.
    EXPECT_EQ(weak.lock(), nullptr);
}

// A screen holds the box or sheet it shows, which holds the screen back while shown. The application's
// end closes both without a word to the screen, so that neither keeps the other beyond it.
TEST_F(UiTest, AnEndingApplicationLetsGoOfTheScreensItsBoxesAndSheetsAnswer) {
    // Holds its box and sheet while they hold it, which makes a cycle as long as they are shown.
    // The callbacks count every kind of answer, clicks and dismissals alike.
    struct Screen : AlertViewDelegate, ActionSheetDelegate {
        std::shared_ptr<AlertView> box;
        std::shared_ptr<ActionSheet> sheet;
        // Kept in a separate shared counter so that the test can read it after the screen itself
        // has been destroyed.
        std::shared_ptr<int> answers = std::make_shared<int>(0);
        void alertViewClickedButtonAtIndex(AlertView&, int) override { ++*answers; }
        void alertViewDidDismissWithButtonIndex(AlertView&, int) override { ++*answers; }
        void actionSheetDidDismissWithButtonIndex(ActionSheet&, int) override { ++*answers; }
    };
    auto shown = std::make_shared<Screen>();
    const auto answers = shown->answers;
    shown->box = std::make_shared<AlertView>("Zipping files...", "", shown, "Cancel");
    shown->box->show();
    shown->sheet = std::make_shared<ActionSheet>("", shown, "Cancel", std::nullopt, std::vector<std::string>{"Copy"});
    shown->sheet->showInView(window);
    const std::weak_ptr<Screen> watched = shown;
    shown.reset();
    // Proves that the cycle really exists: the test has dropped its pointer and the screen lives
    // on. Without this the later check would pass even if nothing had ever held it.
    ASSERT_FALSE(watched.expired());

    // The test's own window pointer goes first, so that it cannot be what keeps the box and the
    // sheet, and through them the screen, alive after the reset.
    window.reset();
    Application::reset();
    env.runUntilIdle();
    EXPECT_TRUE(watched.expired()) << "the screen outlived its application";
    EXPECT_EQ(*answers, 0) << "an ending application answers nothing";
}

// A prompt opens ready for typing: its field has the focus, and the page is told so; a box without a
// field takes none.
TEST_F(UiTest, APromptOpensWithItsFieldTakingTheTyping) {
    auto prompt = std::make_shared<AlertView>("Enter New Folder Name", "Enter New Folder Name", std::weak_ptr<AlertViewDelegate>(),
                                              std::nullopt, std::vector<std::string>{"Cancel", "OK"});
    // The style is set before the box is shown, since it is what gives the box the text field that
    // takes the focus on opening.
    prompt->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    prompt->show();
    const auto field = prompt->textFieldAtIndex(0);
    EXPECT_TRUE(field->isFirstResponder());
    nlohmann::json described;
    field->describe(described);
    // A description without the key reads as false through the default, so a missing "editing"
    // fails the check like a wrong one.
    EXPECT_EQ(described.value("editing", false), true);
    prompt->dismissWithClickedButtonIndex(0, false);
    EXPECT_FALSE(field->isFirstResponder());

    auto message = std::make_shared<AlertView>("Message", "Done", std::weak_ptr<AlertViewDelegate>(), "OK");
    message->show();
    // Also shows that the focus of the prompt closed above has not been handed on to anything else
    // in the window.
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(UiTest, PromptFieldPlacedOverTheMessageGoesBelowItAndStaysThere) {
    auto alert =
        std::make_shared<AlertView>("Enter New Name", "Enter New Name", std::weak_ptr<AlertViewDelegate>(),
                                    std::nullopt, std::vector<std::string>{"Rename", "Cancel"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    auto field = alert->textFieldAtIndex(0);
    // The text ends at 60.4, so a field at y = 42 would cover the message. It must be pushed down,
    // while its x and its size stay as they were set.
    field->setFrame({16, 42, 250, 32});
    alert->show();

    expectStacked(*alert, textBottom(1, 1), {field}, "rename prompt");
    EXPECT_EQ(field->frame().x, 16);
    EXPECT_EQ(field->frame().size(), (Size{250, 32}));
    EXPECT_EQ(alert->buttonViews()[0]->frame().y, alert->buttonViews()[1]->frame().y)
        << "two buttons share a row";

    // The field now stands below the text, so a second layout has nothing to correct. If each
    // showing added the shift again, field and box would creep downwards every time the same alert
    // was reused.
    const Rect placed = field->frame();
    const Rect box = alert->frame();
    alert->dismissWithClickedButtonIndex(1, false);
    alert->show();
    EXPECT_EQ(field->frame(), placed) << "laying out again moves nothing further";
    EXPECT_EQ(alert->frame(), box);
}

TEST_F(UiTest, AlertBoxGrowsToHoldItsTextViewsAndButtonsWithoutOverlap) {
    {
        // 30 times 21 characters make 630. The seven lines are a lower bound: 10 + 20.4 + 12 + 126
        // = 168.4 is the least height at which a button may begin.
        std::string words;
        for (int i = 0; i < 30; ++i) words += "Something went wrong ";
        auto alert = std::make_shared<AlertView>("Error", words, std::weak_ptr<AlertViewDelegate>(), "OK");
        alert->show();
        // Thirty times 21 characters of 15-point text need at least seven lines of 264 points.
        expectStacked(*alert, textBottom(1, 7), {}, "long message");
        // Each box but the last is closed before the next block, so that they do not pile up in
        // the window.
        alert->dismissWithClickedButtonIndex(0, false);
    }
    {
        // The cause added on a line of its own after the screen's words takes a line of its own.
        auto alert = std::make_shared<AlertView>("Error", "Failed\nThe device is full.", std::weak_ptr<AlertViewDelegate>(), "OK");
        alert->show();
        expectStacked(*alert, textBottom(1, 2), {}, "words and cause");
        alert->dismissWithClickedButtonIndex(0, false);
    }
    {
        auto alert =
            std::make_shared<AlertView>("Sign in", "Your account", std::weak_ptr<AlertViewDelegate>(),
                                        "Cancel", std::vector<std::string>{"OK", "Later"});
        alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
        alert->show();
        auto login = alert->textFieldAtIndex(0), password = alert->textFieldAtIndex(1);
        expectStacked(*alert, textBottom(1, 1), {login, password}, "login box");
        // expectStacked compares views with the text and the buttons but not with one another, so
        // the order of the two fields needs its own check.
        EXPECT_GE(password->frame().y, login->frame().maxY()) << "the fields keep their order, one below the other";
        alert->dismissWithClickedButtonIndex(0, false);
    }
    {
        // A spinner placed clear of the text, under a message that is only a line break, stays put.
        auto alert = std::make_shared<AlertView>("UnZipping files...", "\n",
                                                 std::weak_ptr<AlertViewDelegate>(), "Cancel");
        auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
        spinner->setFrame({140, 50, 16, 16});
        alert->addSubview(spinner);
        alert->show();
        // With no message line counted the text ends at 30.4 and y = 50 is clear of it. Counting
        // even one line would put the end at 60.4 and push the spinner down.
        EXPECT_EQ(spinner->frame(), (Rect{140, 50, 16, 16}));
        expectStacked(*alert, textBottom(1, 0), {spinner}, "spinner box");
    }
}

// A message longer than the screen holds scrolls in the box, which stays whole on the screen, clear of
// the status bar, on every device; one that fits is shown whole.
TEST_F(UiTest, AlertMessageTooLongForTheScreenScrollsInABoxThatFits) {
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "\"item " + std::to_string(i) + ".txt\": permission was refused\n";
    for (const auto& profile : {DeviceProfile::iPad(), DeviceProfile::iPhone(), DeviceProfile::iPhone5()}) {
        // The profile is set before the application is reset and the window is made, so that the
        // height read from the new window is that of the device being tested.
        Device::setProfile(profile);
        Application::reset();
        auto screenWindow = std::make_shared<Window>();
        screenWindow->makeKeyAndVisible();
        const double height = screenWindow->bounds().height;
        SCOPED_TRACE("a screen " + std::to_string(height) + " points high");
        // The long text must scroll on every profile and the short one on none, so both branches
        // of the layout run on each screen.
        for (const std::string& message : {lines, std::string("Failed\nThe device is full.")}) {
            auto alert = std::make_shared<AlertView>("Error", message, std::weak_ptr<AlertViewDelegate>(), "OK");
            alert->show();
            nlohmann::json described;
            alert->describe(described);
            // The long message is far above 100 characters and the short one has 26, so the length
            // tells them apart without measuring any text.
            const bool scrolls = message.size() > 100;
            EXPECT_EQ(described.contains("messageHeight"), scrolls);
            EXPECT_GE(alert->frame().y, Window::kStatusBarHeight) << "the box goes under the status bar";
            EXPECT_LE(alert->frame().maxY(), height - Window::kStatusBarHeight);
            // Turns the height of the visible part into lines, 180 points giving 10, so that both
            // cases share the sum below. There the division cancels out, and a scrolling message
            // counts with exactly the height the box reported, not with its full length.
            const double shownLines = scrolls ? described["messageHeight"].get<double>() / (15 * 1.2) : 2;
            // Rounding down leaves less than a point of slack: two lines end at 78.4, and a button
            // from 78 on is accepted.
            expectStacked(*alert, std::floor(textBottom(1, 0) + 12 + shownLines * 15 * 1.2), {}, "message");
            alert->dismissWithClickedButtonIndex(0, false);
        }
    }
}

TEST_F(UiTest, ActionSheetOrdersButtonsAndAnswersThroughItsDelegate) {
    struct Answers : ActionSheetDelegate {
        // Starts at -1, which is no button of this sheet, so an answer that never came cannot be
        // taken for a press of button 0.
        int clicked = -1;
        void actionSheetClickedButtonAtIndex(ActionSheet&, int index) override { clicked = index; }
    };
    auto answers = std::make_shared<Answers>();
    // Indices run destructive first, then the other titles, then cancel: Delete 0, Copy 1, Move 2,
    // Cancel 3. The constructor takes cancel before destructive, so the order of the arguments is
    // not the order on the screen.
    auto sheet = std::make_shared<ActionSheet>("File", answers, "Cancel", "Delete", std::vector<std::string>{"Copy", "Move"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    sheet->showInView(window);
    EXPECT_EQ(sheet->subviews().front(), sheet->titleLabel());
    // The title label is the first subview, so each button sits one place later there than in
    // buttonViews(): button 2 is subview 3.
    EXPECT_EQ(sheet->subviews().at(3), sheet->buttonViews().at(2));
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.chooseActionSheetButton("Move"));
    EXPECT_EQ(answers->clicked, 2);
    EXPECT_TRUE(window->visibleActionSheets().empty());
}

// On the iPad a sheet anchored at a bar item or a rectangle is in a popover: a touch outside it, or on
// anything underneath, closes it as its cancel. A sheet shown over a view, or any sheet on the
// iPhone, stays until one of its buttons is pressed.
TEST_F(UiTest, ATouchOutsideASheetInAPopoverClosesItAsItsCancel) {
    struct Answers : ActionSheetDelegate {
        // Lists and not single values, so that a callback made twice for one touch shows up as an
        // extra entry.
        std::vector<int> clicked, dismissed;
        void actionSheetClickedButtonAtIndex(ActionSheet&, int index) override { clicked.push_back(index); }
        void actionSheetDidDismissWithButtonIndex(ActionSheet&, int index) override { dismissed.push_back(index); }
    };
    struct Case {
        const char* what;
        bool pad;
        bool fromBarItem;
        std::optional<std::string> cancel;
        bool closes;
        // Index expected in both callbacks. It is read only where closes is true, so the 0 in the
        // other rows has no effect.
        int reported;
    };
    // Without a cancel button a touch outside reports -1. With one it reports that button's index,
    // which is 2 because the two other titles take 0 and 1.
    const std::vector<Case> cases = {
        {"iPad, bar item, no cancel button", true, true, std::nullopt, true, -1},
        {"iPad, bar item, cancel button", true, true, "Cancel", true, 2},
        {"iPad, over a view", true, false, "Cancel", false, 0},
        {"iPhone, bar item", false, true, "Cancel", false, 0},
    };
    for (const auto& c : cases) {
        // Each case is tried with a touch on empty space and with a tap aimed at a button under
        // the sheet, which must have the same outcome.
        for (const bool onUnderneath : {false, true}) {
            const std::string what = std::string(c.what) + (onUnderneath ? ": a tap underneath" : ": a touch outside");
            Device::setProfile(c.pad ? DeviceProfile::iPad() : DeviceProfile::iPhone());
            auto underneath = std::make_shared<Button>(Rect{0, 0, 50, 50});
            int underneathTaps = 0;
            underneath->addTarget(control_event::kTouchUpInside, [&](Control&) { ++underneathTaps; });
            window->addSubview(underneath);
            auto answers = std::make_shared<Answers>();
            auto sheet = std::make_shared<ActionSheet>("", answers, c.cancel, std::nullopt,
                                                       std::vector<std::string>{"Report a problem", "Share some love!"});
            auto item = BarButtonItem::withTitle("?", BarButtonItemStyle::Plain);
            item->setFrameInWindow({700, 20, 30, 30});
            if (c.fromBarItem) sheet->showFromBarButtonItem(item, true);
            else sheet->showInView(window);

            // As the page sends it; a refusal is no test failure here.
            const Action touch = onUnderneath ? Action{Action::Kind::Tap, underneath->objectId()}
                                              : Action{Action::Kind::TouchOutside, sheet->objectId()};
            // Accepted means that the sheet was closed. A tap on the button underneath counts as
            // accepted too, although the button itself never receives it.
            EXPECT_EQ(static_cast<bool>(applyAction(*window, touch)), c.closes) << what;
            env.runUntilIdle();
            EXPECT_EQ(underneathTaps, 0) << what << ": the touch reaches nothing underneath";
            EXPECT_EQ(sheet->isVisible(), !c.closes) << what;
            if (c.closes) {
                EXPECT_EQ(answers->clicked, std::vector<int>{c.reported}) << what;
                EXPECT_EQ(answers->dismissed, std::vector<int>{c.reported}) << what;
            } else {
                EXPECT_TRUE(answers->clicked.empty()) << what;
                // A sheet that rightly stayed open is closed from code, or it would still be in
                // the window and take the touches of the next round.
                sheet->dismissWithClickedButtonIndex(-1, false);
            }
            underneath->removeFromSuperview();
        }
    }
    // The last case leaves the iPhone profile set, and the profile belongs to Device and not to
    // this test, so it is put back.
    Device::setProfile(DeviceProfile::iPad());
}

// Content taller than the screen, anchored high or low: the panel stays below the status bar and
// within the screen, so its own bar (Back, Cancel) can always be pressed.
TEST_F(UiTest, ATallPopoverFitsBelowTheStatusBar) {
    auto content = screen("Destination");
    // 1100 points are more than the window offers, so the panel has to shrink. The two anchors,
    // one at the top edge and one far down, test the limit from both sides.
    content->setContentSizeForViewInPopover({320, 1100});
    for (const Rect& anchor : {Rect{60, 0, 50, 20}, Rect{60, 900, 50, 50}}) {
        auto popover = std::make_shared<PopoverController>(content);
        popover->presentPopoverFromRect(anchor, window, popover_arrow::kUp, true);
        const Rect panel = popover->popoverView()->frame();
        EXPECT_GE(panel.y, Window::kStatusBarHeight);
        EXPECT_LE(panel.maxY(), window->bounds().height);
        // The content must take the shortened height; at its own 1100 points its lower part would
        // run out of the panel.
        EXPECT_EQ(content->view()->frame().height, panel.height);
        popover->dismissPopoverAnimated(false);
    }
}

TEST_F(UiTest, PopoverClosesOnOutsideTouchAndOnlyThenTellsItsDelegate) {
    auto answers = std::make_shared<PopoverAnswers>();
    auto content = screen("Menu");
    content->setContentSizeForViewInPopover({320, 162});
    std::weak_ptr<PopoverController> weak;
    {
        auto popover = std::make_shared<PopoverController>(content);
        popover->setDelegate(answers);
        // The first presentation, the move, the dismissal from code and the second presentation
        // all happen without a turn of the loop between them, so leftovers of one step could
        // disturb the next.
        popover->presentPopoverFromRect({60, 300, 50, 50}, window, 0, true);
        // Presenting again only moves it.
        popover->presentPopoverFromRect({100, 300, 50, 50}, window, popover_arrow::kDown, true);
        weak = popover;
        popover->dismissPopoverAnimated(true);
        popover->presentPopoverFromRect({100, 300, 50, 50}, window, popover_arrow::kDown, true);
    }
    ASSERT_FALSE(weak.expired()) << "the window holds a shown popover";
    EXPECT_EQ(weak.lock()->popoverView()->frame().size(), (Size{320, 162}));
    // Runs what the dismissal from code may have queued before the count is checked, so that the
    // single dismissal found later must come from the touch.
    env.runUntilIdle();
    EXPECT_EQ(answers->dismissals, 0);

    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapOutsidePopover());
    EXPECT_EQ(answers->dismissals, 1);
    EXPECT_EQ(driver.shownPopover(), nullptr);
    // Loading happens once. Then there is one pair of appear events per showing and one pair of
    // disappear events per closing, two rounds in total; the second call, which only moved the
    // popover, adds nothing to the log.
    EXPECT_EQ(*log, (std::vector<std::string>{"Menu.didLoad", "Menu.willAppear", "Menu.didAppear", "Menu.willDisappear",
                                              "Menu.didDisappear", "Menu.willAppear", "Menu.didAppear", "Menu.willDisappear",
                                              "Menu.didDisappear"}));
}

TEST_F(UiTest, APromptOverAPopoverTakesTypingAndTapsWhileThePopoverStaysOpen) {
    auto answers = std::make_shared<PopoverAnswers>();
    auto content = screen("Picker");
    content->setContentSizeForViewInPopover({320, 162});
    auto popover = std::make_shared<PopoverController>(content);
    popover->setDelegate(answers);
    popover->presentPopoverFromRect({100, 300, 50, 50}, window, popover_arrow::kDown, true);
    auto alertAnswers = std::make_shared<AlertAnswers>();
    auto prompt = std::make_shared<AlertView>("Enter New Folder Name", "", alertAnswers, std::nullopt,
                                              std::vector<std::string>{"OK", "Cancel"});
    prompt->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    prompt->show();

    // The prompt lies outside the popover's panel, so this tap could be mistaken for a touch
    // beside the popover. It must reach the field instead.
    ASSERT_TRUE(applyAction(*window, {Action::Kind::Tap, prompt->textFieldAtIndex(0)->objectId()}).ok());
    Action typing{Action::Kind::TypeText, prompt->textFieldAtIndex(0)->objectId()};
    typing.text = "Moved here";
    ASSERT_TRUE(applyAction(*window, typing).ok());
    // The prompt has no cancel title, so its list starts at index 0 with "OK", the front button.
    ASSERT_TRUE(applyAction(*window, {Action::Kind::Tap, prompt->buttonViews().front()->objectId()}).ok());
    env.runUntilIdle();

    // The text is read after the prompt has closed, which works because the test still holds the
    // alert and its field.
    EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), "Moved here");
    EXPECT_EQ(alertAnswers->clicks, (std::vector<std::pair<int, std::string>>{{0, "OK"}}));
    EXPECT_EQ(answers->dismissals, 0);
    EXPECT_TRUE(popover->isPopoverVisible());
}

// A popover points at what it belongs to: a view that moves takes it along, a rotation places it
// again, and once its anchor view has left the window, or a full screen is presented, it is closed
// without a word to its delegate.
TEST_F(UiTest, APopoverFollowsItsAnchorViewAndClosesWhenTheAnchorOrItsScreenGoes) {
    auto root = screen("List");
    window->setRootViewController(root);
    auto row = std::make_shared<View>(Rect{0, 300, 768, 44});
    root->view()->addSubview(row);
    auto answers = std::make_shared<PopoverAnswers>();
    auto content = screen("Actions");
    content->setContentSizeForViewInPopover({320, 162});
    auto popover = std::make_shared<PopoverController>(content);
    popover->setDelegate(answers);
    // The rectangle is given in the row's coordinates: its y of 0 is the row's top edge, which is
    // why the popover can move with the row at all.
    popover->presentPopoverFromRect({700, 0, 30, 44}, row, popover_arrow::kRight, true);
    const Rect before = popover->anchorRect();

    row->setFrame({0, 200, 768, 44});
    // Places the popover again from the row's present position. Moved from y = 300 to 200, the row
    // takes the anchor up by 100.
    window->followPopoverAnchors();
    EXPECT_EQ(popover->anchorRect().y, before.y - 100) << "the popover moved with its row";
    // With the arrow to the side the panel stands beside its anchor, so their vertical centres
    // should agree; one point is left for rounding.
    EXPECT_NEAR(popover->popoverView()->frame().midY(), popover->anchorRect().midY(), 1);

    ASSERT_TRUE(window->rotate(DeviceOrientation::LandscapeLeft));
    EXPECT_TRUE(popover->isPopoverVisible()) << "a turn keeps a popover whose anchor is still shown";
    // The turned screen is 1024 by 768. Checking the panel's centre is enough to catch one left at
    // its portrait position off the screen.
    EXPECT_TRUE(Rect({0, 0, 1024, 768}).contains({popover->popoverView()->frame().midX(), popover->popoverView()->frame().midY()}));

    row->removeFromSuperview();
    window->followPopoverAnchors();
    EXPECT_FALSE(popover->isPopoverVisible()) << "its row has gone";

    // The same controller is shown again once its row is back, so closing it for a lost anchor
    // must not leave it unusable.
    root->view()->addSubview(row);
    popover->presentPopoverFromRect({700, 0, 30, 44}, row, popover_arrow::kRight, true);
    ASSERT_TRUE(popover->isPopoverVisible());
    root->presentViewController(screen("Preview"), false, nullptr);
    EXPECT_FALSE(popover->isPopoverVisible()) << "a full screen took over";
    // The popover has closed twice by now, once for the row and once for the full screen. Anything
    // queued for the delegate by either would be counted here.
    env.runUntilIdle();
    EXPECT_EQ(answers->dismissals, 0);
}


// A stack in a popover asks for its top screen's size and its bar; the popover takes a new size the
// screen asks for while shown, and the screen's own when another is pushed.
TEST_F(UiTest, APopoverOfAStackTakesTheSizeItsTopScreenAsksFor) {
    auto chooser = screen("Chooser");
    chooser->setContentSizeForViewInPopover({320, 221});
    auto stack = NavigationController::create(chooser);
    auto popover = std::make_shared<PopoverController>(stack);
    popover->presentPopoverFromRect({60, 300, 50, 50}, window, 0, true);
    // The screen's height is that of its content alone, so the popover adds the navigation bar on
    // top of it.
    EXPECT_EQ(popover->popoverView()->frame().size(), (Size{320, 221 + NavigationBar::kHeight}));

    // Set on the screen inside the stack and not on the popover, so the change has to travel up
    // through the stack: 132 + 44 = 176, plus the bar.
    chooser->setContentSizeForViewInPopover({320, 132 + 44});
    EXPECT_EQ(popover->popoverView()->frame().size(), (Size{320, 176 + NavigationBar::kHeight})) << "the listing's size was not taken";

    auto folder = screen("Folder");
    // Given before the push, so that the size is there to be taken as soon as this screen is on
    // top.
    folder->setContentSizeForViewInPopover({320, 300});
    stack->pushViewController(folder, false);
    EXPECT_EQ(popover->popoverView()->frame().size(), (Size{320, 300 + NavigationBar::kHeight}));
    popover->dismissPopoverAnimated(false);
}

// A popover kept clear of a view moves sideways just past it when it would lie over it, and stays
// where its anchor puts it when it would not.
TEST_F(UiTest, APopoverKeptClearOfAViewMovesAsideOnlyWhenItWouldCoverIt) {
    auto root = screen("Menu");
    window->setRootViewController(root);
    auto banner = std::make_shared<View>(Rect{0, 764, 291, 60});
    // Fully transparent but still in the window: the popover has to respect the place the view
    // takes up, even while nothing can be seen there.
    banner->setAlpha(0);
    root->view()->addSubview(banner);
    auto content = screen("Destination");
    const struct {
        const char* what;
        double height;
        bool covers;
    } rows[] = {{"short", 300, false}, {"tall", 900, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        content->setContentSizeForViewInPopover({320, row.height});
        auto popover = std::make_shared<PopoverController>(content);
        popover->presentPopoverFromRect({352, 500, 50, 50}, window, 0, true);
        // Read before the view is named, as the place the anchor alone would give; both outcomes
        // below are measured against it.
        const Rect anchored = popover->popoverView()->frame();
        popover->setKeptClearOf(banner);
        const Rect kept = popover->popoverView()->frame();
        // The popover's frame is in window coordinates, so the banner's bounds are converted
        // before the two are compared.
        const Rect place = banner->convertRectToWindow(banner->bounds());
        // Strict comparisons: a popover whose edge just touches the banner does not cover it.
        const bool covered = kept.x < place.maxX() && place.x < kept.maxX() && kept.y < place.maxY() && place.y < kept.maxY();
        EXPECT_FALSE(covered) << "the popover lies over the view's place";
        if (row.covers) {
            // The banner ends at x = 291, so the panel has to start between 291 and 301. Its
            // height on the screen may not change, or it would no longer fit its anchor.
            EXPECT_GE(kept.x, place.maxX());
            EXPECT_LE(kept.x - place.maxX(), 10) << "the popover moved further than past the view";
            EXPECT_EQ(kept.y, anchored.y) << "the popover moved off its anchor's height";
        } else {
            EXPECT_EQ(kept, anchored) << "a popover clear of the view moved";
        }
        popover->dismissPopoverAnimated(false);
    }
}

// A view let through a popover (the status banner beside a chooser) takes its own taps while the
// popover stays open, and the page's touch beside the popover leaves its place out; a tap anywhere
// else beside the popover still closes it. A passthrough view not shown leaves no place out.
TEST_F(UiTest, APassthroughViewTakesItsTapsWhileThePopoverStaysOpen) {
    auto root = screen("Menu");
    window->setRootViewController(root);
    auto banner = std::make_shared<View>(Rect{0, 764, 291, 60});
    root->view()->addSubview(banner);
    auto cancel = std::make_shared<Button>(Rect{200, 10, 80, 40}, ButtonType::RoundedRect);
    cancel->setTitle("Stop");
    int stops = 0;
    cancel->addTarget(control_event::kTouchUpInside, [&](Control&) { ++stops; });
    // The button sits inside the banner, so letting the banner through must let its subviews
    // through as well.
    banner->addSubview(cancel);
    auto beside = std::make_shared<Button>(Rect{0, 100, 80, 40}, ButtonType::RoundedRect);
    beside->setTitle("Beside");
    int besideTaps = 0;
    beside->addTarget(control_event::kTouchUpInside, [&](Control&) { ++besideTaps; });
    root->view()->addSubview(beside);

    auto answers = std::make_shared<PopoverAnswers>();
    auto content = screen("Destination");
    content->setContentSizeForViewInPopover({320, 300});
    auto popover = std::make_shared<PopoverController>(content);
    popover->setDelegate(answers);
    // Named before the popover is shown, so the place is already left out when the page first
    // receives the description.
    popover->setPassthroughViews({banner});
    popover->presentPopoverFromRect({352, 500, 50, 50}, window, 0, true);
    nlohmann::json described;
    popover->popoverView()->describe(described);
    const Rect place = banner->convertRectToWindow(banner->bounds());
    // One entry of x, y, width and height for each view let through, in window coordinates, hence
    // an array within an array.
    EXPECT_EQ(described["passthrough"], nlohmann::json::array({{place.x, place.y, place.width, place.height}}));

    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapButton("Stop"));
    env.runUntilIdle();
    EXPECT_EQ(stops, 1) << "the tap on the banner closed the popover instead";
    EXPECT_TRUE(popover->isPopoverVisible());

    banner->setHidden(true);
    // Starts from an empty object, because describe() writes into the one it is given and the
    // earlier "passthrough" entry could otherwise still be there.
    described = nlohmann::json();
    popover->popoverView()->describe(described);
    EXPECT_FALSE(described.contains("passthrough")) << "a hidden banner's place was left out of the touch beside";

    // The driver reports success because the tap was accepted, but it is spent on closing the
    // popover: the button's own handler does not run, and the delegate hears of one dismissal.
    ASSERT_TRUE(driver.tapButton("Beside"));
    env.runUntilIdle();
    EXPECT_EQ(besideTaps, 0);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(answers->dismissals, 1);
}

}  // namespace platform::ui
