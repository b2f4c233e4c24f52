/*
 * Registers observers with a notification centre, posts names with or without a sender object, and
 * compares who was reached. Handlers built by record append "who:name" to seen, so one vector
 * shows the receivers, their number and their order. Delivery happens inside post, which is why
 * seen can be checked right after it without running a loop.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::foundation;

class NotificationCenterTest : public ::testing::Test {
protected:
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    std::vector<std::string> seen;
    // The handler keeps its own copy of who but writes to seen through the fixture, so it must not
    // be called after the fixture is gone.
    NotificationCenter::Handler record(std::string who) {
        return [this, who](const Notification& n) { seen.push_back(who + ":" + n.name); };
    }
    // Their addresses serve as observer identities for adding, counting and removing; the values
    // are not read.
    int screen = 0, menu = 0;
};

TEST_F(NotificationCenterTest, FiltersByNameAndObject) {
    int popoverContent = 0;
    center->addObserver(&screen, "reloadTableForSubFolders", record("any"));
    center->addObserver(&menu, "reloadTableForSubFolders", record("dropbox"), "DropBox");
    center->addObserver(&menu, "dismissPopOverViewHome", record("filtered"),
                        NotificationObject::identity(&popoverContent));

    center->post("reloadTableForSubFolders");
    center->post("reloadTableForSubFolders", "DropBox");
    center->post("reloadTableForSubFolders", 0.5);
    center->post("dismissPopOverViewHome");  // nobody posts with the popover as sender
    center->post("dismissPopOverViewHome", NotificationObject::identity(&popoverContent));

    // "any" has no object filter and hears all three reload posts. "dropbox" hears the one sent
    // with "DropBox", not the one without a sender or the one with 0.5. "filtered" hears the
    // second dismiss post, whose sender is the same address.
    EXPECT_EQ(seen, (std::vector<std::string>{"any:reloadTableForSubFolders", "any:reloadTableForSubFolders",
                                              "dropbox:reloadTableForSubFolders", "any:reloadTableForSubFolders",
                                              "filtered:dismissPopOverViewHome"}));
}

TEST_F(NotificationCenterTest, DuplicateRegistrationDeliversTwiceButAddOnceReplaces) {
    center->addObserver(&screen, "RotateDevice", record("plain"));
    center->addObserver(&screen, "RotateDevice", record("plain"));
    // A match on observer and name replaces the earlier entry, so two calls leave one
    // registration, whereas the two plain calls above leave two.
    center->addObserverOnce(&menu, "RotateDevice", record("once"));
    center->addObserverOnce(&menu, "RotateDevice", record("once"));
    EXPECT_EQ(center->registrationCount(&screen, "RotateDevice"), 2u);
    EXPECT_EQ(center->registrationCount(&menu, "RotateDevice"), 1u);

    center->post("RotateDevice");
    EXPECT_EQ(seen, (std::vector<std::string>{"plain:RotateDevice", "plain:RotateDevice", "once:RotateDevice"}));
}

TEST_F(NotificationCenterTest, RemovalByNameAllAndToken) {
    center->addObserver(&screen, "EditButtonOperation", record("screen"));
    center->addObserver(&screen, "RotateDevice", record("screen"));
    center->addObserver(&menu, "RotateDevice", record("menu"));
    {
        // The token owns its registration and ends it on leaving this block, so "token" hears the
        // first RotateDevice and not the second.
        auto token = center->observe("RotateDevice", record("token"));
        // Naming the notification removes that registration alone; screen still hears both
        // RotateDevice posts.
        center->removeObserver(&screen, "EditButtonOperation");
        center->post("EditButtonOperation");
        center->post("RotateDevice");
    }
    // Without a name, every registration of this observer goes.
    center->removeObserver(&menu);
    center->post("RotateDevice");
    EXPECT_EQ(seen, (std::vector<std::string>{"screen:RotateDevice", "menu:RotateDevice", "token:RotateDevice",
                                              "screen:RotateDevice"}));
}

TEST_F(NotificationCenterTest, ObserverRemovedDuringAPostIsNotReached) {
    // The centre has to check that a registration still stands just before calling it. Running
    // through a list copied at the start of the post would still reach "torn down".
    center->addObserver(&screen, "UnLinkAccount", [&](const Notification&) {
        seen.push_back("first");
        center->removeObserver(&menu);
    });
    center->addObserver(&menu, "UnLinkAccount", record("torn down"));
    center->post("UnLinkAccount");
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

TEST_F(NotificationCenterTest, WeakObserverIsSkippedOnceGone) {
    struct Screen {
        int reloads = 0;
    };
    auto alive = std::make_shared<Screen>();
    // The handler gets the screen as an argument instead of capturing the shared pointer; a
    // captured one would keep the screen alive after alive.reset().
    center->addWeakObserver<Screen>(alive, "loadFilesAndFolders", [](Screen& s, const Notification&) { ++s.reloads; });
    center->post("loadFilesAndFolders");
    EXPECT_EQ(alive->reloads, 1);
    alive.reset();
    center->post("loadFilesAndFolders");  // must not touch freed memory (checked under ASan)
}

}  // namespace
