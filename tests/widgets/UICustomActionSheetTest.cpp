/*
 * Shows custom action sheets in a test window and checks how their buttons are ordered, painted,
 * laid out and answered. Most tests set attributes by button index first and call showInView
 * afterwards, then read the button views, their labels and their gradient layers. Taps go through
 * UiDriver or touch events sent to a button, and what was chosen is read back from the titles the
 * shared delegate has collected. A test that needs the pad calls startOn again before it makes its
 * sheet, because the call replaces the window that SetUp made.
 */
#include <gtest/gtest.h>

#include "widgets/UICustomActionSheet.h"
#include "platform/foundation/Json.h"
#include "widgets/UICustomActionSheetButton.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiDriver.h"
#include "support/TestEnvironment.h"

using namespace platform::ui;

namespace {

// Keeps the title of each clicked button in click order. The sheet is cast without a check, so
// this delegate may be given only to a UICustomActionSheet.
struct SheetAnswers : ActionSheetDelegate {
    std::vector<std::string> titles;
    void actionSheetClickedButtonAtIndex(ActionSheet& sheet, int index) override {
        // The title is looked up during the callback, while the sheet is at hand, so tests can
        // compare titles instead of indexes.
        titles.push_back(static_cast<UICustomActionSheet&>(sheet).buttonTitleAtIndex(index));
    }
};

class UICustomActionSheetTest : public ::testing::Test {
protected:
    // The profile is set before the application is reset and the window made, so both start under
    // the chosen device. A sheet shown before a second call would belong to the old window.
    void startOn(DeviceProfile profile) {
        Device::setProfile(profile);
        Application::reset();
        window = std::make_shared<Window>();
        window->makeKeyAndVisible();
    }
    void SetUp() override { startOn(DeviceProfile::iPhone()); }
    void TearDown() override { Application::reset(); }

    // An index past the end throws, and a view of another class gives null.
    std::shared_ptr<UICustomActionSheetButton> buttonAt(UICustomActionSheet& sheet, int index) {
        return std::dynamic_pointer_cast<UICustomActionSheetButton>(sheet.buttonViews().at(index));
    }
    // Relies on the title label being the last subview, even when the button also has an image.
    // The button must have been painted already, since back() needs at least one subview.
    std::shared_ptr<Label> labelOf(const std::shared_ptr<UICustomActionSheetButton>& button) {
        return std::dynamic_pointer_cast<Label>(button->subviews().back());
    }

    // Declared first, so it is built before the window and the delegate and destroyed after them.
    velt::testing::TestEnvironment env;
    std::shared_ptr<Window> window;
    // A new fixture is made for each test, so the titles start empty, but they add up over all
    // sheets shown within one test.
    std::shared_ptr<SheetAnswers> answers = std::make_shared<SheetAnswers>();
};

// Both cases have three buttons, so Cancel is at 2 in each. Without a destructive title the order
// is Copy 0, Move 1, Cancel 2. With one it is Delete 0, Copy 1, Cancel 2, and Delete turns white
// as Cancel is, while the other buttons stay black.
TEST_F(UICustomActionSheetTest, OrdersButtonsAndPaintsDefaultTitleColoursByRole) {
    struct Case {
        std::optional<std::string> destructive;
        std::vector<std::string> others;
        std::vector<std::string> expectedTitles;
        std::vector<Color> expectedTextColors;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"Copy", "Move"}, {"Copy", "Move", "Cancel"}, {Color::black(), Color::black(), Color::whiteColor()}},
        {"Delete", {"Copy"}, {"Delete", "Copy", "Cancel"}, {Color::whiteColor(), Color::black(), Color::whiteColor()}},
    };
    for (const auto& c : cases) {
        auto sheet = std::make_shared<UICustomActionSheet>("File", answers, "Cancel", c.destructive, c.others);
        EXPECT_EQ(sheet->cancelButtonIndex(), 2);
        // An index of -1 means the sheet has no destructive button.
        EXPECT_EQ(sheet->destructiveButtonIndex(), c.destructive ? 0 : -1);
        sheet->showInView(window);
        for (int i = 0; i < 3; ++i) {
            auto button = buttonAt(*sheet, i);
            ASSERT_TRUE(button);
            EXPECT_EQ(sheet->buttonTitleAtIndex(i), c.expectedTitles[i]);
            EXPECT_EQ(button->currentTitle(), "") << "only the painted label shows text";
            auto label = labelOf(button);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), c.expectedTitles[i]);
            EXPECT_EQ(label->textColor(), c.expectedTextColors[i]) << c.expectedTitles[i];
            EXPECT_EQ(label->font(), Font::boldSystemFont(20));
            EXPECT_EQ(label->highlightedTextColor(), Color::whiteColor());
            EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
        }
        // Index -1 belongs to no button. The sheet is dismissed here so that the next case does
        // not show its own on top of it in the same window.
        sheet->dismissWithClickedButtonIndex(-1, false);
    }
}

TEST_F(UICustomActionSheetTest, PaintsEachButtonFromItsAttributesAndRepaintsTheSame) {
    // Neither a cancel nor a destructive title is passed, so "Cancel" is an ordinary button at
    // index 1 and gets no attributes below.
    auto sheet = std::make_shared<UICustomActionSheet>("Add Cloud", answers, std::nullopt, std::nullopt,
                                                       std::vector<std::string>{"Add DropBox", "Cancel"});
    ASSERT_TRUE(sheet->setColorForButtonAtIndex(Color::lightGray(), 0));
    ASSERT_TRUE(sheet->setTextColorForButtonAtIndex(Color::whiteColor(), 0));
    ASSERT_TRUE(sheet->setPressedTextColorForButtonAtIndex(Color::blueColor(), 0));
    ASSERT_TRUE(sheet->setFontForButtonAtIndex(Font::named("Helvetica Bold", 20), 0));
    sheet->showInView(window);
    // Paints a second time after showInView. The two size checks below would find 2 instead of 1
    // if painting added to the old label and gradient rather than replacing them.
    sheet->initializeButtons();

    auto button = buttonAt(*sheet, 0);
    ASSERT_EQ(button->subviews().size(), 1u) << "painting twice must not stack labels";
    ASSERT_EQ(button->layer().sublayers().size(), 1u);
    auto gradient = button->gradientLayer();
    ASSERT_TRUE(gradient);
    const Color grey = Color::lightGray();
    // One base colour gives all four stops, at alpha 0.4, 0.7, 1 and 0.85. The location 0.5
    // appears twice, which makes a hard edge: the first half runs from 0.4 to 0.7, then the second
    // half starts at full alpha and fades to 0.85.
    EXPECT_EQ(gradient->colors, (std::vector<Color>{grey.withAlpha(0.4), grey.withAlpha(0.7), grey, grey.withAlpha(0.85)}));
    EXPECT_EQ(gradient->locations, (std::vector<double>{0.0, 0.5, 0.5, 1.0}));
    EXPECT_EQ(gradient->opacity, 1.0);
    EXPECT_EQ(gradient->cornerRadius, 8.5);
    const Rect bounds = button->bounds();
    // The gradient is inset within the button on the phone: a button of 300 by 50 would have a
    // gradient of 294 by 43 at (3.2, 3.0).
    EXPECT_EQ(gradient->frame, (Rect{3.2, 3.0, bounds.width - 6.0, bounds.height - 7.0}));
    auto label = labelOf(button);
    EXPECT_EQ(label->font(), Font::named("Helvetica Bold", 20));
    EXPECT_EQ(label->textColor(), Color::whiteColor());
    EXPECT_EQ(label->highlightedTextColor(), Color::blueColor());

    // The layer exists even for a button without a colour, so it can be read without a null check.
    auto plain = buttonAt(*sheet, 1)->gradientLayer();
    EXPECT_TRUE(plain->colors.empty());
    EXPECT_EQ(plain->opacity, 0.0) << "a button without a colour has a transparent gradient";

    // The page draws the sheet from the tree, so the gradient travels with the button.
    const auto tree = Snapshot::ofView(*button);
    ASSERT_TRUE(tree.dump().find("\"gradient\"") != std::string::npos) << tree.dump();
}

TEST_F(UICustomActionSheetTest, OnThePadTheGradientFillsTheButton) {
    // Replaces the phone window from SetUp. On the pad the frame has no inset and the corner
    // radius is 4.0 instead of 8.5.
    startOn(DeviceProfile::iPad());
    // Cancel is the only button here, so it has index 0.
    auto sheet = std::make_shared<UICustomActionSheet>("", answers, "Cancel", std::nullopt);
    sheet->showInView(window);
    auto gradient = buttonAt(*sheet, 0)->gradientLayer();
    EXPECT_EQ(gradient->frame, buttonAt(*sheet, 0)->bounds());
    EXPECT_EQ(gradient->cornerRadius, 4.0);
}

TEST_F(UICustomActionSheetTest, ATouchShowsThePressedColoursUntilTheFingerLifts) {
    auto sheet = std::make_shared<UICustomActionSheet>("Unlik account", answers, std::nullopt, std::nullopt,
                                                       std::vector<std::string>{"Unlink Dropbox"});
    ASSERT_TRUE(sheet->setColorForButtonAtIndex(Color::redColor(), 0));
    ASSERT_TRUE(sheet->setPressedColorForButtonAtIndex(Color::blueColor(), 0));
    sheet->showInView(window);
    auto button = buttonAt(*sheet, 0);

    // The event goes straight to the button, without the driver, so the pressed state can be
    // examined before the finger lifts.
    button->sendActionsForControlEvents(control_event::kTouchDown);
    // Stop 2 is the one with full alpha, so it equals the base colour and can be compared
    // directly.
    EXPECT_EQ(button->gradientLayer()->colors.at(2), Color::blueColor());
    EXPECT_TRUE(labelOf(button)->isHighlighted());

    button->sendActionsForControlEvents(control_event::kTouchUpOutside);
    EXPECT_EQ(button->gradientLayer()->colors.at(2), Color::redColor());
    EXPECT_FALSE(labelOf(button)->isHighlighted());

    // The pressed colour is removed while the sheet is showing and nothing is repainted by hand,
    // so the next touch has to read the current attribute. The normal red is still set but does
    // not stand in for the missing pressed colour.
    ASSERT_TRUE(sheet->setPressedColorForButtonAtIndex(std::nullopt, 0));
    button->sendActionsForControlEvents(control_event::kTouchDown);
    EXPECT_EQ(button->gradientLayer()->opacity, 0.0) << "no pressed colour: transparent while touched";
}

TEST_F(UICustomActionSheetTest, TheDelegateReadsTheTappedTitle) {
    auto sheet = std::make_shared<UICustomActionSheet>("Add Cloud", answers, std::nullopt, std::nullopt,
                                                       std::vector<std::string>{"Add DropBox", "Add GoogleDrive"});
    sheet->showInView(window);
    platform::ui::testing::UiDriver driver(window);
    ASSERT_TRUE(driver.chooseActionSheetButton("Add GoogleDrive"));
    // Comparing the whole list also proves that one choice calls the delegate once.
    EXPECT_EQ(answers->titles, std::vector<std::string>{"Add GoogleDrive"});
}

// The page taps the painted button itself, not the sheet by index: repainting must not take the
// press away from any of them, the last one included.
TEST_F(UICustomActionSheetTest, ATapOnEachPaintedButtonChoosesIt) {
    // "Cancel" is passed as an ordinary title, so all four buttons take the same path and the last
    // one is a normal button too.
    const std::vector<std::string> titles{"Add DropBox", "Add MS SkyDrive", "Add GoogleDrive", "Cancel"};
    platform::ui::testing::UiDriver driver(window);
    for (const auto& title : titles) {
        // Each tap closes its sheet, so every title needs a new one. The delegate is shared, and
        // its list must end up equal to titles, in the same order.
        auto sheet = std::make_shared<UICustomActionSheet>("Add Cloud", answers, std::nullopt, std::nullopt, titles);
        sheet->showInView(window);
        // Repaints before the tap, so the view that is tapped has been painted twice.
        sheet->initializeButtons();
        ASSERT_TRUE(driver.tapView(sheet->buttonViews().at(sheet->indexOfButtonTitled(title))));
        EXPECT_FALSE(sheet->isVisible()) << title;
    }
    EXPECT_EQ(answers->titles, titles);
}

TEST_F(UICustomActionSheetTest, RefusesAttributesOutsideItsButtons) {
    // Three other titles and Cancel make four buttons, so the valid indexes are 0 to 3 and 4 is
    // the first one outside.
    auto sheet = std::make_shared<UICustomActionSheet>("", answers, "Cancel", std::nullopt,
                                                       std::vector<std::string>{"One", "Two", "Three"});
    auto status = sheet->setColorForButtonAtIndex(Color::redColor(), 4);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().domain, "Index out of range");
    EXPECT_EQ(status.error().message, "Button index 4 is out of range [0...3]");
    EXPECT_FALSE(sheet->setFontForButtonAtIndex(Font::systemFont(12), -1));
    // Reading is range checked in the same way as writing.
    EXPECT_FALSE(sheet->colorForButtonAtIndex(4).ok());

    // Index 3 is Cancel, the last valid index, which shows that the upper limit is included.
    ASSERT_TRUE(sheet->setColorForButtonAtIndex(Color::redColor(), 3));
    ASSERT_TRUE(sheet->setColorForButtonAtIndex(std::nullopt, 3));
    // The read succeeds and holds an empty optional: having no colour is an answer, not an error.
    EXPECT_EQ(sheet->colorForButtonAtIndex(3).value(), std::nullopt) << "a nil colour removes the attribute";
}

// The first title leaves room for the icon. The second, forty wide letters, does not, so its label
// is hidden and the image takes the row alone.
TEST_F(UICustomActionSheetTest, PlacesAnImageBesideTheTitleOrAloneWhenTheTitleIsTooWide) {
    startOn(DeviceProfile::iPad());
    auto sheet = std::make_shared<UICustomActionSheet>("", answers, std::nullopt, std::nullopt,
                                                       std::vector<std::string>{"Go", std::string(40, 'W')});
    // The image has no data. Only its size of 20 by 20 matters to the layout.
    const Image icon = Image::withData("icon", nullptr, {20, 20});
    ASSERT_TRUE(sheet->setImageForButtonAtIndex(icon, 0));
    ASSERT_TRUE(sheet->setImageForButtonAtIndex(icon, 1));
    sheet->showInView(window);

    auto fits = buttonAt(*sheet, 0);
    const double w = fits->bounds().width, h = fits->bounds().height;
    auto imageView = std::dynamic_pointer_cast<ImageView>(fits->viewWithTag(UICustomActionSheet::kImageViewTag));
    ASSERT_TRUE(imageView);
    // Measured with the font a title has by default, as no font is set on these buttons.
    const double titleWidth = Font::boldSystemFont(20).widthOfText("Go");
    // Image width, gap and title width form one group that is centred and moved 3 to the right.
    // With w 300 and a title 30 wide the total is 60, the image starts at 123 and the label at
    // 153, which is 123 + 20 + 10.
    const double total = 20 + 10 + titleWidth;
    EXPECT_EQ(imageView->frame(), (Rect{std::round((w - total) / 2 + 3), (h - 20) / 2, 20, 20}));
    EXPECT_EQ(labelOf(fits)->frame().x, std::round((w + total) / 2 + 3 - titleWidth));
    EXPECT_EQ(labelOf(fits)->frame().width, titleWidth);
    EXPECT_EQ(fits->subviews().front(), imageView) << "the label stays the last subview";

    auto tooWide = buttonAt(*sheet, 1);
    auto alone = tooWide->viewWithTag(UICustomActionSheet::kImageViewTag);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(labelOf(tooWide)->isHidden());
    // The lone image is stretched to the button's width less 10 on each side and keeps its height
    // of 20. The width and height measured on the first button are used here too, so both buttons
    // must be the same size.
    EXPECT_EQ(alone->frame(), (Rect{10, (h - 20) / 2, w - 20, 20}));
}

}  // namespace

namespace {

TEST_F(UICustomActionSheetTest, AnyAttributeIsReachedByItsKeyAndBadRequestsAreErrors) {
    auto sheet = std::make_shared<UICustomActionSheet>("", answers, "Cancel", std::nullopt, std::vector<std::string>{"Copy"});
    // The key "color" and the typed colour methods reach the same stored value, so a write through
    // one is seen by the other.
    ASSERT_TRUE(sheet->setValueOfAttributeForButtonAtIndex(Color::redColor(), "color", 0).ok());
    EXPECT_EQ(sheet->colorForButtonAtIndex(0).value(), Color::redColor());
    // Button 1 is Cancel. Its title is an attribute as well, stored as a string under "text".
    EXPECT_EQ(std::get<std::string>(*sheet->valueOfAttributeForButtonAtIndex("text", 1).value()), "Cancel");
    ASSERT_TRUE(sheet->setValueOfAttributeForButtonAtIndex(std::nullopt, "color", 0).ok());
    // Removing the value leaves a successful read with an empty optional, unlike the unknown key
    // below, which is an error.
    EXPECT_FALSE(sheet->valueOfAttributeForButtonAtIndex("color", 0).value());

    // Copy and Cancel are the only buttons, so index 2 is just outside.
    const auto outside = sheet->setValueOfAttributeForButtonAtIndex(Color::redColor(), "color", 2);
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().domain, "Index out of range");
    EXPECT_EQ(outside.error().message, "Button index 2 is out of range [0...1]");
    EXPECT_FALSE(sheet->setValueOfAttributeForButtonAtIndex(std::string("red"), "color", 0).ok()) << "wrong kind";
    EXPECT_FALSE(sheet->valueOfAttributeForButtonAtIndex("colour", 0).ok()) << "unknown key";
    // The colour was removed above, so it would be present again only if the refused string had
    // been stored.
    EXPECT_FALSE(sheet->colorForButtonAtIndex(0).value()) << "nothing stored by a refused write";
}

// Delete is button 0, the twelve clouds are 1 to 12 and Cancel is 13. Only the clouds become rows,
// so row r shows button r + 1.
TEST_F(UICustomActionSheetTest, TooManyButtonsBecomeDressedTableRowsThatSkipTheDestructiveAndCancelButtons) {
    std::vector<std::string> others;
    for (int i = 1; i <= 12; ++i) others.push_back("Cloud " + std::to_string(i));
    auto sheet = std::make_shared<UICustomActionSheet>("", answers, "Cancel", "Delete", others);
    // Attributes still go by button index, not by row, so index 1 dresses row 0.
    ASSERT_TRUE(sheet->setColorForButtonAtIndex(Color::blueColor(), 1).ok());
    ASSERT_TRUE(sheet->setTextColorForButtonAtIndex(Color::redColor(), 1).ok());
    sheet->showInView(window);

    ASSERT_TRUE(sheet->isTableMode());
    EXPECT_LE(sheet->frame().maxY(), window->bounds().height);
    auto& table = *sheet->buttonTable();
    EXPECT_EQ(table.numberOfRowsInSection(0), 12);
    auto first = table.cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->textLabel()->text(), "Cloud 1") << "row 0 is button 1: the destructive button is outside";
    EXPECT_EQ(first->textLabel()->textColor(), Color::redColor());
    ASSERT_TRUE(first->backgroundView());
    EXPECT_EQ(first->backgroundView()->backgroundColor(), Color::blueColor());
    EXPECT_EQ(table.cellForRowAtIndexPath(IndexPath::forRow(11, 0))->textLabel()->text(), "Cloud 12");
    EXPECT_FALSE(sheet->buttonViews()[0]->isHidden()) << "Delete stays a button";
    EXPECT_FALSE(sheet->buttonViews()[13]->isHidden()) << "Cancel stays a button";
    // A button that has become a row keeps its view and its index, but the view is hidden.
    EXPECT_TRUE(sheet->buttonViews()[1]->isHidden());

    platform::ui::testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapRow("Cloud 3"));
    // Lets pending work finish before the answer is read, so a row tap may reach the delegate
    // later than the tap itself.
    env.runUntilIdle();
    // "Cloud 3" is in row 2. Passing the row on as a button index would have given "Cloud 2".
    EXPECT_EQ(answers->titles, std::vector<std::string>{"Cloud 3"});
}

TEST_F(UICustomActionSheetTest, AFewButtonsStayButtons) {
    auto sheet = std::make_shared<UICustomActionSheet>("", answers, "Cancel", "Delete", std::vector<std::string>{"Copy"});
    sheet->showInView(window);
    EXPECT_FALSE(sheet->isTableMode());
    // The mapping from row to button skips Delete even when the sheet shows no table.
    EXPECT_EQ(sheet->buttonIndexForRow(0), 1);
}

}  // namespace
