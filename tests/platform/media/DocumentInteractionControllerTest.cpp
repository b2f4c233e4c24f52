/*
 * Checks the menu that passes a file to another application, with a handler standing in for the
 * user's choice. The handler receives the path and a callback for the answer, and the outcome
 * reaches the delegate as a series of calls. Those calls arrive on a later turn of the event loop,
 * so the tests run the loop with runUntilIdle() before they look at what the spy recorded. The
 * handler is shared by all controllers and has to be set before a menu is presented.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/media/DocumentInteractionController.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::media::DocumentInteractionController;
using platform::media::DocumentInteractionControllerDelegate;
using platform::media::OpenInOutcome;
using platform::ui::Rect;
using platform::ui::View;

// Writes every callback into one list, so a single comparison checks which calls came, with which
// application, and in what order.
class DelegateSpy : public DocumentInteractionControllerDelegate {
public:
    void documentInteractionControllerWillBeginSendingToApplication(DocumentInteractionController&,
                                                                    const std::string& application) override {
        calls.push_back("willBegin:" + application);
    }
    void documentInteractionControllerDidEndSendingToApplication(DocumentInteractionController&,
                                                                 const std::string& application) override {
        calls.push_back("didEnd:" + application);
    }
    void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) override {
        calls.push_back("dismissed");
    }
    std::vector<std::string> calls;
};

class DocumentInteractionControllerTest : public ::testing::Test {
protected:
    // The handler is static and outlives the test, while the lambdas set below refer to the test's
    // local variables. Clearing it here keeps a later test from calling into them.
    ~DocumentInteractionControllerTest() override { DocumentInteractionController::setOpenInHandler({}); }

    velt::testing::TestEnvironment env;
    View anchor;
};

TEST_F(DocumentInteractionControllerTest, MenuOutcomesReachTheDelegate) {
    struct Case {
        const char* name;
        bool withHandler;
        // Empty only in the row without a handler; it is dereferenced only when withHandler is
        // true.
        std::optional<OpenInOutcome> outcome;
        bool expectShown;
        std::vector<std::string> expectedCalls;
    };
    const std::vector<Case> cases = {
        {"no application", false, std::nullopt, false, {}},
        {"sent", true, OpenInOutcome::Sent, true, {"willBegin:Download", "didEnd:Download", "dismissed"}},
        {"dismissed", true, OpenInOutcome::Dismissed, true, {"dismissed"}},
    };
    const fs::path file = env.home().documents() / "report.pdf";
    for (const Case& c : cases) {
        std::vector<fs::path> handed;
        if (c.withHandler) {
            // The outcome is copied into the lambda, while handed is captured by reference and
            // lives for one pass; the next pass sets or clears the handler before presenting
            // again.
            DocumentInteractionController::setOpenInHandler(
                [&, outcome = *c.outcome](const fs::path& path, DocumentInteractionController::Answer answer) {
                    handed.push_back(path);
                    // Answers at once, inside the handler, yet the spy must still be empty until
                    // the loop runs.
                    answer(outcome, outcome == OpenInOutcome::Sent ? "Download" : "");
                });
        } else {
            DocumentInteractionController::setOpenInHandler({});
        }
        auto spy = std::make_shared<DelegateSpy>();
        std::weak_ptr<DocumentInteractionController> weak;
        bool shown = false;
        {
            // This scope holds the test's only owning pointer. After it ends, the controller lives
            // on only if the open menu keeps it.
            auto controller = DocumentInteractionController::interactionControllerWithURL(file);
            controller->setDelegate(spy);
            weak = controller;
            shown = controller->presentOpenInMenuFromRect(Rect{}, anchor, true);
        }
        EXPECT_EQ(shown, c.expectShown) << c.name;
        EXPECT_TRUE(spy->calls.empty()) << c.name << ": answers come on a later turn";
        EXPECT_EQ(!weak.expired(), c.expectShown) << c.name << ": a shown menu keeps its controller";
        env.runUntilIdle();
        EXPECT_EQ(spy->calls, c.expectedCalls) << c.name;
        EXPECT_EQ(handed, c.withHandler ? std::vector<fs::path>{file} : std::vector<fs::path>{}) << c.name;
        // Once the menu is over nothing may own the controller, which also rules out a cycle
        // between it and its callbacks.
        EXPECT_TRUE(weak.expired()) << c.name;
    }
}

TEST_F(DocumentInteractionControllerTest, DismissingFromCodeClosesAPendingMenuOnce) {
    // Keeps the answer instead of giving it, so the menu stays open until the test acts.
    DocumentInteractionController::Answer pending;
    DocumentInteractionController::setOpenInHandler(
        [&](const fs::path&, DocumentInteractionController::Answer answer) { pending = std::move(answer); });
    auto spy = std::make_shared<DelegateSpy>();
    auto controller = DocumentInteractionController::interactionControllerWithURL("/tmp/x");
    controller->setDelegate(spy);
    ASSERT_TRUE(controller->presentOpenInMenuFromRect(Rect{0, 0, 0, 0}, anchor, true));
    EXPECT_TRUE(controller->isMenuVisible());
    EXPECT_FALSE(controller->presentOpenInMenuFromRect(Rect{}, anchor, true)) << "already showing";

    controller->dismissMenu(true);
    env.runUntilIdle();
    // The answer comes after the menu was closed from code. It must be ignored, or the spy would
    // also hold willBegin and didEnd, or a second dismissed.
    pending(OpenInOutcome::Sent, "Download");
    env.runUntilIdle();
    EXPECT_EQ(spy->calls, std::vector<std::string>{"dismissed"});
    EXPECT_FALSE(controller->isMenuVisible());
}

}  // namespace
