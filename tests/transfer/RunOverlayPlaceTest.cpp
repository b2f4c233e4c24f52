#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "state/PhonePanelFrame.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace velt::testing {
namespace {

namespace ui = platform::ui;

struct Idiom {
    const char* name;
    ui::DeviceProfile profile;
};

void PrintTo(const Idiom& idiom, std::ostream* out) { *out << idiom.name; }

bool overlap(const ui::Rect& a, const ui::Rect& b) {
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

ui::Rect inWindow(const ui::View& view) { return view.convertRectToWindow(view.bounds()); }

// The first shown view below `view` (itself included) of the wanted kind that `is` accepts.
template <typename Wanted>
std::shared_ptr<Wanted> firstShown(const std::shared_ptr<ui::View>& view, bool (*is)(const Wanted&) = nullptr) {
    if (view->isHidden()) return nullptr;
    if (auto found = std::dynamic_pointer_cast<Wanted>(view); found && (!is || is(*found))) return found;
    for (const auto& child : view->subviews()) {
        if (auto found = firstShown<Wanted>(child, is)) return found;
    }
    return nullptr;
}

// A run's progress overlay lies at the top of the destination screen while its listing shows: the
// listing's rows, which tell the person what is there and what arrives, lie below it, never under it.
class RunOverlayPlaceTest : public FolderCopyScreenFixture, public ::testing::WithParamInterface<Idiom> {
protected:
    RunOverlayPlaceTest() : FolderCopyScreenFixture(GetParam().profile) {}

    // A copy into Dropbox's "to" (three folders), running with its overlay shown, from the iPhone's
    // chooser panel over a list or the iPad's popover, as a list opens them.
    void startRunShown() {
        const Place from = makeFolderIn(root(Storage::Device), "from");
        const Place to = makeFolderIn(root(Storage::Dropbox), "to");
        for (const char* name : {"first", "second", "third"}) makeFolderIn(to, name);
        TransferHandOver handOver;
        handOver.sourceFolder = from.ref;
        handOver.items = {putFileIn(from, "f.txt", "a file")};
        open(handOver);
        if (!ui::Device::current().isPad()) {
            // Where the phone lays the panel over a list, which starts under the navigation bar: above
            // the place of the status banner, which a run takes while it goes on.
            auto window = ui::Application::shared().presentationWindow();
            const double height = window->bounds().height;
            list = std::make_shared<ui::View>(ui::Rect{0, 64, 320, height - 64});
            banner = std::make_shared<ui::View>(ui::Rect{0, height - 92, 320, 44});
            window->addSubview(list);
            window->addSubview(banner);
            keepPanelsClearOf(banner);
            nav->view()->setFrame(list->convertRectToWindow(phonePanelFrame(*list)));
        } else {
            auto list = std::make_shared<ui::ViewController>();
            ui::Application::shared().presentationWindow()->setRootViewController(list);
            popover = std::make_shared<ui::PopoverController>(nav);
            popover->presentPopoverFromRect({60, 300, 50, 50}, list->view(), 0, true);
            env.runUntilIdle();
        }
        browseTo(Storage::Dropbox, {"to"});
        emulator->faults().delayNext("upload", 1, 30);
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.runUntilIdle();
        ASSERT_TRUE(screen->isRunning());
        ASSERT_FALSE(screen->downloadView()->isHidden()) << "the run shows no overlay";
    }

    std::shared_ptr<ui::PopoverController> popover;
    std::shared_ptr<ui::View> list;
    std::shared_ptr<ui::View> banner;
};

TEST_P(RunOverlayPlaceTest, TheListingsRowsLieBelowTheRunsOverlay) {
    ASSERT_NO_FATAL_FAILURE(startRunShown());
    const ui::Rect overlay = inWindow(*screen->downloadView());
    const auto table = firstShown<ui::TableView>(screen->view());
    ASSERT_TRUE(table);
    const ui::Rect listing = inWindow(*table);
    EXPECT_GE(listing.y, overlay.maxY()) << "the overlay lies over the listing's top";
    const auto firstRow = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(firstRow) << "the first row is not shown";
    const ui::Rect row = inWindow(*firstRow);
    EXPECT_FALSE(overlap(row, overlay)) << "the overlay covers the first row";
    EXPECT_LE(row.maxY(), listing.maxY()) << "the first row is cut off at the listing's foot";
    const ui::Rect screenFrame = inWindow(*screen->view());
    const auto copyHere = firstShown<ui::Button>(screen->view(), [](const ui::Button& b) { return b.currentTitle() == "Copy Here"; });
    ASSERT_TRUE(copyHere);
    EXPECT_LE(inWindow(*copyHere).maxY(), screenFrame.maxY()) << "the confirm button left the screen's frame";
    if (popover) {
        EXPECT_LE(screenFrame.maxY(), popover->popoverView()->frame().maxY()) << "the screen runs out of its popover";
        EXPECT_GE(listing.height, 3 * 44.0) << "the popover leaves no room for every row";
    }

    env.advanceBy(60);
    env.runUntilIdle();
    ASSERT_FALSE(screen->isRunning());
    EXPECT_EQ(inWindow(*table).y, inWindow(*screen->view()).y) << "the listing does not take the top back once the run ends";
}

// Back at the storage chooser while the run goes, its buttons lie below the overlay too, inside the
// screen and clear of the status banner: where the panel is too short for them all, each shows once
// the buttons are scrolled to it.
TEST_P(RunOverlayPlaceTest, TheChoosersStorageButtonsLieBelowTheRunsOverlay) {
    ASSERT_NO_FATAL_FAILURE(startRunShown());
    ASSERT_TRUE(ui().tapBarButton("Cancel"));
    env.runUntilIdle();
    ASSERT_TRUE(screen->isRunning());
    ASSERT_EQ(screen->stringToSetTitle(), FolderCopyScreen::kNoSelection);
    const ui::Rect overlay = inWindow(*screen->downloadView());
    const ui::Rect screenFrame = inWindow(*screen->view());
    int buttons = 0;
    std::function<void(const std::shared_ptr<ui::View>&)> walk = [&](const std::shared_ptr<ui::View>& view) {
        if (view->isHidden() || view == screen->downloadView()) return;
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view); button && button->tag() >= FolderCopyScreen::DropboxTag) {
            ++buttons;
            if (auto scroller = std::dynamic_pointer_cast<ui::ScrollView>(button->superview())) {
                const double furthest = std::max(0.0, scroller->contentSize().height - scroller->bounds().height);
                scroller->setContentOffset({0, std::min(furthest, std::max(0.0, button->frame().maxY() - scroller->bounds().height))});
                EXPECT_LE(button->frame().maxY(), scroller->contentSize().height) << button->currentTitle() << " lies beyond the scrolling";
                EXPECT_LE(inWindow(*scroller).maxY(), screenFrame.maxY()) << "the buttons' room leaves the screen's frame";
                const ui::Rect shown = inWindow(*scroller);
                const ui::Rect frame = inWindow(*button);
                EXPECT_GE(frame.y, shown.y - 0.5) << button->currentTitle() << " cannot be scrolled into view";
                EXPECT_LE(frame.maxY(), shown.maxY() + 0.5) << button->currentTitle() << " cannot be scrolled into view";
            }
            const ui::Rect frame = inWindow(*button);
            if (banner) EXPECT_FALSE(overlap(frame, inWindow(*banner))) << button->currentTitle() << " lies under the status banner";
            EXPECT_FALSE(overlap(frame, overlay)) << button->currentTitle() << " lies under the overlay";
            EXPECT_LE(frame.maxY(), screenFrame.maxY()) << button->currentTitle() << " left the screen's frame";
            if (popover) {
                EXPECT_LE(frame.maxY(), popover->popoverView()->frame().maxY()) << button->currentTitle();
            }
        }
        for (const auto& child : view->subviews()) walk(child);
    };
    walk(screen->view());
    EXPECT_EQ(buttons, 3) << "the chooser shows its cloud buttons";
    env.advanceBy(60);
    env.runUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(EachIdiom, RunOverlayPlaceTest,
                         ::testing::Values(Idiom{"iPad", ui::DeviceProfile::iPad()},
                                           Idiom{"ThreeAndAHalfInch", ui::DeviceProfile::iPhone()},
                                           Idiom{"FourInch", ui::DeviceProfile::iPhone5()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velt::testing
