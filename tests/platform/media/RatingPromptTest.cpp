/*
 * Checks when a RatingPrompt asks for a rating and how each answer affects later launches. A
 * launch is simulated by countUse, which is also the point where an alert can appear, so the tests
 * advance the clock and then count one more use. Counts, dates and answers live in the standard
 * UserDefaults, which the fixture points at a file in the test home. A new prompt object therefore
 * carries on from what an earlier one stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/ui/Application.h"
#include "support/TestEnvironment.h"

namespace {

using platform::foundation::UserDefaults;
using platform::rating::RatingPrompt;
using platform::rating::RatingPromptSettings;
using platform::ui::Application;

// Seconds in a day, 86400, because the clock is advanced in seconds.
constexpr double kDay = 24 * 60 * 60;

class RatingPromptTest : public ::testing::Test {
protected:
    RatingPromptTest() {
        Application::reset();
        // Must be in place before any prompt counts a use, since the state is kept in these
        // defaults.
        UserDefaults::setStandard(
            std::make_shared<UserDefaults>(env.home().preferences() / UserDefaults::kFileName));
        settings.usesUntilPrompt = 3;
        settings.daysUntilPrompt = 2;
        settings.daysBeforeReminding = 1;
        settings.storeURL = "https://store.example.com/review/velt";
    }
    ~RatingPromptTest() override {
        // These are process-wide objects, so they are cleared for the next test. This body runs
        // before env is destroyed, while the test home still exists.
        RatingPrompt::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
        Application::reset();
    }

    void launch(RatingPrompt& prompt, int times = 1) {
        for (int i = 0; i < times; ++i) prompt.countUse();
    }

    // The ASSERT macros return from this helper only, so a failed press marks the test as failed
    // but the caller carries on.
    void press(RatingPrompt& prompt, const std::string& title) {
        auto alert = prompt.visibleAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->pressButtonAtIndex(alert->indexOfButtonTitled(title)));
        env.runUntilIdle();
    }

    velt::testing::TestEnvironment env;
    RatingPromptSettings settings;
};

TEST_F(RatingPromptTest, AsksOnlyAfterEnoughUsesAndDays) {
    auto prompt = std::make_shared<RatingPrompt>(settings);
    // Five uses pass the limit of 3, but no time has gone by since the first, so the 2-day limit
    // still holds the alert back.
    launch(*prompt, 5);
    EXPECT_FALSE(prompt->visibleAlert()) << "enough uses, too early";

    env.clock().advance(std::chrono::seconds(static_cast<long>(2 * kDay)));
    // Advancing the clock shows nothing by itself; the alert comes with the next counted use.
    launch(*prompt);
    auto alert = prompt->visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Rate Velt Files");
    EXPECT_FALSE(alert->message().empty());
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Rate It Now");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Remind Me Later");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "No, Thanks");
    EXPECT_TRUE(alert->isDescendantOfView(*Application::shared().keyWindow()));
}

TEST_F(RatingPromptTest, WaitsForEnoughUsesHoweverManyDaysPass) {
    auto prompt = std::make_shared<RatingPrompt>(settings);
    // One use short of the limit of 3, so even 30 days are not enough until the next launch.
    launch(*prompt, 2);
    env.clock().advance(std::chrono::seconds(static_cast<long>(30 * kDay)));
    EXPECT_FALSE(prompt->isDue());
    launch(*prompt);
    EXPECT_TRUE(prompt->visibleAlert());
}

TEST_F(RatingPromptTest, AnswersDecideWhetherItAsksAgain) {
    struct Case {
        std::string button;
        bool opensStore;
        bool asksNextDay;
    };
    const std::vector<Case> cases = {
        {"Rate It Now", true, false},
        {"Remind Me Later", false, true},
        {"No, Thanks", false, false},
    };
    for (const Case& c : cases) {
        Application::reset();
        // The cases share one defaults file, so the previous answer, counts and dates must go or
        // they would decide this case too.
        for (const char* key : {RatingPrompt::kUseCountKey, RatingPrompt::kFirstUseDateKey,
                                RatingPrompt::kReminderDateKey, RatingPrompt::kRatedKey, RatingPrompt::kDeclinedKey}) {
            UserDefaults::standardUserDefaults().removeObjectForKey(key);
        }
        auto prompt = std::make_shared<RatingPrompt>(settings);
        // These uses set the first-use date. Two days later both limits are met, and the fourth
        // use brings up the alert.
        launch(*prompt, 3);
        env.clock().advance(std::chrono::seconds(static_cast<long>(2 * kDay)));
        launch(*prompt);
        press(*prompt, c.button);
        EXPECT_FALSE(prompt->visibleAlert()) << c.button;
        EXPECT_EQ(Application::shared().openedURLs(),
                  c.opensStore ? std::vector<std::string>{settings.storeURL} : std::vector<std::string>{})
            << c.button;

        // The count and the days are still past their limits, so only the recorded answer can keep
        // the alert away.
        launch(*prompt);
        EXPECT_FALSE(prompt->visibleAlert()) << c.button << ": not again at once";
        // One day matches daysBeforeReminding, so "Remind Me Later" falls due again while the
        // other two answers stay final.
        env.clock().advance(std::chrono::seconds(static_cast<long>(kDay)));
        // A new object has no memory of the press, so its behaviour must come from the stored
        // answer.
        auto fresh = std::make_shared<RatingPrompt>(settings);
        launch(*fresh);
        EXPECT_EQ(static_cast<bool>(fresh->visibleAlert()), c.asksNextDay) << c.button << ": answer kept across launches";
        if (auto alert = fresh->visibleAlert()) alert->dismissWithClickedButtonIndex(0, false);
    }
}

TEST_F(RatingPromptTest, LaunchHookUsesTheSharedPromptWithDefaultSettings) {
    const RatingPromptSettings defaults;
    // The fixture's limit of 3 does not reach the shared prompt, which falls back to the default
    // of 10.
    EXPECT_EQ(RatingPrompt::shared()->settings().usesUntilPrompt, 10);
    for (int i = 0; i < 10; ++i) RatingPrompt::appLaunched();
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(RatingPrompt::kUseCountKey), 10);
    // Ten uses meet the count, but the clock has not moved, so the day limit still applies.
    EXPECT_FALSE(RatingPrompt::shared()->visibleAlert());
    env.clock().advance(std::chrono::seconds(static_cast<long>(defaults.daysUntilPrompt * kDay)));
    RatingPrompt::appLaunched();
    EXPECT_TRUE(RatingPrompt::shared()->visibleAlert());
}

}  // namespace
