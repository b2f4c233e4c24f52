/*
 * Drives a ProgressHUD through timed scripts, a background task and layout changes, and checks
 * what it shows at each moment. The fixture makes each HUD on a 320 by 460 host view with a spy as
 * its delegate. The spy counts hide notices and takes the HUD out of its host from inside the
 * callback. Time moves only when a test advances the environment or runs it until idle, so labels
 * and modes can be checked at exact points of a script.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Json.h"
#include "platform/hud/HudScript.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/ImageView.h"
#include "support/TestEnvironment.h"

namespace {

using platform::foundation::Seconds;
using platform::hud::HudScript;
using platform::hud::ProgressHUD;
using platform::hud::ProgressHUDDelegate;
using platform::hud::ProgressHUDMode;
using platform::ui::Image;
using platform::ui::ImageView;
using platform::ui::Rect;
using platform::ui::View;

class HudSpy : public ProgressHUDDelegate {
public:
    void hudWasHidden(ProgressHUD& hud) override {
        // Removal drops the host's hold on the HUD, so a test that reads the HUD after it hides
        // needs a shared pointer of its own.
        ++hidden;
        hud.removeFromSuperview();
    }
    int hidden = 0;
};

class ProgressHUDTest : public ::testing::Test {
protected:
    std::shared_ptr<ProgressHUD> makeHud(const std::string& label) {
        auto hud = ProgressHUD::create(host);
        hud->setDelegate(spy);
        hud->setLabelText(label);
        // The minimum is wider and taller than the short labels used here, so box sizes can be
        // compared with 135 exactly.
        hud->setMinSize({135, 135});
        return hud;
    }

    velt::testing::TestEnvironment env;
    std::shared_ptr<View> host = std::make_shared<View>(Rect{0, 0, 320, 460});
    std::shared_ptr<HudSpy> spy = std::make_shared<HudSpy>();
};

TEST_F(ProgressHUDTest, TimedScriptChangesLabelAndModeThenHidesUnderTheVirtualClock) {
    std::weak_ptr<ProgressHUD> weak;
    {
        auto hud = makeHud("Please wait...");
        // Only a weak pointer leaves the block, which shows that a caller may drop its HUD while
        // the script is still running.
        weak = hud;
        auto checkmark = std::make_shared<ImageView>(Rect{0, 0, 37, 37});
        checkmark->setImage(Image::named("checkmark.png"));
        // All steps between the two waits run together when the first second ends, so "Progress"
        // and Determinate are replaced at once by "Completed" and CustomView. The second wait
        // keeps that final state up until 2 s, when the HUD hides.
        hud->showWhileRunning(HudScript()
                                  .wait(1)
                                  .setMode(ProgressHUDMode::Determinate)
                                  .setLabelText("Progress")
                                  .setCustomView(checkmark)
                                  .setMode(ProgressHUDMode::CustomView)
                                  .setLabelText("Completed")
                                  .wait(1),
                              true);
        ASSERT_EQ(hud->superview(), host);
        EXPECT_EQ(hud->frame(), host->bounds());
        EXPECT_TRUE(hud->isShowing());
        EXPECT_FALSE(hud->isHidden());
        EXPECT_GE(hud->boxFrame().width, 135);
        EXPECT_GE(hud->boxFrame().height, 135);
    }
    // This lock also keeps the HUD alive for the checks made after the spy removes it from the
    // host.
    auto hud = weak.lock();
    ASSERT_TRUE(hud) << "the host keeps the HUD";

    // One millisecond short of the first wait, so no step after it may have run yet.
    env.advanceBy(0.999);
    EXPECT_EQ(hud->labelText(), "Please wait...");
    EXPECT_EQ(hud->mode(), ProgressHUDMode::Indeterminate);

    env.advanceBy(0.001);
    EXPECT_EQ(hud->labelText(), "Completed");
    EXPECT_EQ(hud->mode(), ProgressHUDMode::CustomView);
    ASSERT_TRUE(hud->customView());
    EXPECT_EQ(hud->customView()->superview(), hud);
    EXPECT_TRUE(hud->boxFrame().width >= 135 && hud->boxFrame().height >= 135);
    EXPECT_TRUE(hud->isShowing());
    EXPECT_EQ(spy->hidden, 0);

    // The clock reaches 2 s, the end of the script. The HUD hides, the delegate is told, and the
    // spy's removal leaves no superview.
    env.advanceBy(1.0);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_TRUE(hud->isHidden());
    EXPECT_EQ(spy->hidden, 1);
    EXPECT_EQ(hud->superview(), nullptr);
    // More time must not bring a second hide notice.
    env.advanceBy(5);
    EXPECT_EQ(spy->hidden, 1);
}

TEST_F(ProgressHUDTest, HidingEarlyDropsTheRestOfTheScript) {
    auto hud = makeHud("Zipping...");
    hud->showWhileRunning(HudScript().wait(1).setLabelText("Progress").wait(1), false);
    env.advanceBy(0.5);
    // At 0.5 s the script is still in its first wait. No time passes before the next check, so the
    // delegate has to be told within this call.
    hud->hide(true);
    EXPECT_EQ(spy->hidden, 1);
    // This goes well past the 2 s the script would have taken; a surviving step would have set
    // "Progress" by now.
    env.advanceBy(3);
    EXPECT_EQ(hud->labelText(), "Zipping...");
    EXPECT_EQ(spy->hidden, 1);
    // A cancelled script must also take its timer off the loop, not just ignore it when it fires.
    EXPECT_TRUE(env.loop().pendingTasks().empty()) << env.loop().describePendingTasks();
}

TEST_F(ProgressHUDTest, TaskRunsWhileShownAndItsChangesComeThroughTheMainLoop) {
    auto hud = makeHud("Please wait...");
    bool shownDuringTask = false;
    hud->showWhileExecuting(
        [&] {
            shownDuringTask = hud->isShowing();
            // A real thread, as the program's task thread: its change must wait for the main loop.
            std::thread worker([&] {
                hud->setLabelText("Progress");
                hud->setProgress(1.7);
            });
            // Joining first proves that both setters have returned, so the old label below means
            // the change is queued rather than merely late.
            worker.join();
            EXPECT_EQ(hud->labelText(), "Please wait...");
        },
        true);
    // The task's lambda captures locals by reference, so the loop must finish here, while they
    // still exist.
    env.runUntilIdle();
    EXPECT_TRUE(shownDuringTask);
    EXPECT_EQ(hud->labelText(), "Progress");
    // The worker asked for 1.7; progress is capped at 1.0.
    EXPECT_EQ(hud->progress(), 1.0);
    EXPECT_FALSE(hud->isShowing());
    EXPECT_EQ(spy->hidden, 1);
}

TEST_F(ProgressHUDTest, BoxKeepsItsMinimumSizeAndGrowsForLongLabels) {
    auto hud = makeHud("OK");
    hud->setMode(ProgressHUDMode::Text);
    hud->show(false);
    EXPECT_EQ(hud->boxFrame().width, 135);
    EXPECT_EQ(hud->boxFrame().height, 135);
    // The label changes while the HUD is already showing, so the box has to be laid out again at
    // once. Only the width grows, and the box stays centred on the host's middle, x = 160.
    hud->setLabelText("A label that is much wider than the minimum box");
    EXPECT_GT(hud->boxFrame().width, 135);
    EXPECT_EQ(hud->boxFrame().height, 135);
    EXPECT_DOUBLE_EQ(hud->boxFrame().midX(), host->bounds().midX());
}

TEST_F(ProgressHUDTest, ACustomViewAndItsLabelLieCentredInABoxTallerThanThemWithoutOverlapping) {
    auto hud = makeHud("Completed");
    hud->setCustomView(std::make_shared<ImageView>(Rect{0, 0, 37, 37}));
    hud->setMode(ProgressHUDMode::CustomView);
    hud->show(false);
    nlohmann::json drawn;
    hud->describe(drawn);
    const Rect box = hud->boxFrame();
    const Rect custom = hud->customView()->frame();
    // The page draws the labels below the room it keeps from customTop for customHeight.
    EXPECT_DOUBLE_EQ(drawn["customTop"].get<double>(), custom.y - box.y);
    EXPECT_DOUBLE_EQ(drawn["customHeight"].get<double>(), 37);
    // Room left from the custom view's bottom edge to the box's bottom edge. In a box 135 high
    // with the 37-high view 30 below the top, that is 135 - 30 - 37 = 68.
    const double stackBelowCustom = box.y + box.height - custom.y - custom.height;
    EXPECT_GT(custom.y - box.y, 0);
    EXPECT_GT(stackBelowCustom, custom.y - box.y) << "no room below the custom view for its label";
    // A view centred alone in a 135-high box would start at 67.5 - 18.5 = 49, so a smaller offset
    // shows that it moved up to share the space with the label.
    EXPECT_LT(custom.y - box.y, box.height / 2 - 37 / 2.0) << "the custom view is not above the middle";

    // The custom view is still set here; the mode alone decides whether its position is described.
    hud->setMode(ProgressHUDMode::Text);
    nlohmann::json text;
    hud->describe(text);
    EXPECT_FALSE(text.contains("customTop"));
}

}  // namespace
