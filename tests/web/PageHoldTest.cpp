/*
 * Posts long presses to the page server and checks when the label's recogniser reports them. Its
 * handler notes each state with the test clock's time, and the test then steps that clock and
 * compares those times with the moment of sending. The clock runs on from case to case, so each
 * one clears the reports and takes its own sending time.
 */
#include "platform/ui/LongPressGestureRecognizer.h"
#include "web/PageFixture.h"

namespace velt::web::testing {
namespace {

using platform::ui::GestureState;

// A press the page reports after the person has held it: the screen's recogniser must see it as begun
// from the moment the finger went down, not wait its own minimum again.
class PageHoldTest : public PageFixture {
protected:
    struct Report {
        GestureState state;
        double at;
    };

    PageHoldTest() {
        auto recognizer = std::make_shared<platform::ui::LongPressGestureRecognizer>([this](platform::ui::GestureRecognizer& g) {
            reports.push_back({g.state(), secondsSinceStart()});
        });
        label->setUserInteractionEnabled(true);
        label->addGestureRecognizer(recognizer);
        m_start = env.clock().now();
    }

    double secondsSinceStart() { return std::chrono::duration<double>(env.clock().now() - m_start).count(); }

    std::vector<Report> reports;

private:
    platform::foundation::WallTime m_start;
};

TEST_F(PageHoldTest, BeginsOnceTheMinimumHasPassedSinceTheFingerWentDown) {
    // Times count from sending. With a 2 s minimum the press begins at 2 - held, never below 0,
    // and ends at duration - held: 1.5 held of 2.5 gives 0.5 and 1.0, while no held leaves 2.0 and
    // 2.5.
    const struct {
        const char* what;
        nlohmann::json fields;
        double began;
        double ended;
    } cases[] = {
        {"held 2 s at the page, as the page sends it", {{"duration", 2.0}, {"held", 2.0}}, 0.0, 0.0},
        {"a page that measured its timer a little late", {{"duration", 2.04}, {"held", 2.04}}, 0.0, 0.0},
        {"a press reported while still down", {{"duration", 2.5}, {"held", 1.5}}, 0.5, 1.0},
        {"a press reported when the finger went down, as UiDriver does", {{"duration", 2.5}}, 2.0, 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        const double sent = secondsSinceStart();
        nlohmann::json action = c.fields;
        action["type"] = "longPress";
        action["target"] = label->objectId();
        auto answer = fromPage("POST", "/api/action", action.dump());
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
        env.runUntilIdle();
        // Fifty steps make 5 s, twice the longest press, so a surplus report would also show in
        // the count.
        for (int tenth = 0; tenth < 50; ++tenth) env.advanceBy(0.1);

        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].state, GestureState::Began);
        EXPECT_NEAR(reports[0].at - sent, c.began, 1e-6);
        EXPECT_EQ(reports[1].state, GestureState::Ended);
        EXPECT_NEAR(reports[1].at - sent, c.ended, 1e-6);
    }
}

}  // namespace
}  // namespace velt::web::testing
