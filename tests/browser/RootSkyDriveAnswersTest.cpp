/*
 * Runs the root screen over an emulated SkyDrive account and checks how it handles the answers to
 * deletions and to a created folder. The fixture fills the account, shows the screen and puts up a
 * wait box, which each test takes down before it acts. Tests then press alert buttons or post a
 * notification, move the environment's clock on, and compare what the service stores with the rows
 * shown.
 */
#include <gtest/gtest.h>

#include "RootBrowserFixture.h"
#include "platform/ui/AlertView.h"

namespace velt::testing {
namespace {

class RootSkyDriveAnswersTest : public RootBrowserFixture {
protected:
    void SetUp() override {
        signInToSkyDrive();
        for (const char* name : {"a.txt", "b.txt", "c.txt", "keep.txt"}) {
            auto id = graph->addFile(graph->rootId(), name, name);
            ASSERT_TRUE(id.ok());
            ids[name] = id.value();
        }
        // The four files are added first, so that this listing already holds them.
        show("fromSkyDrive");
        box = std::make_shared<platform::ui::AlertView>("Please wait...", "\n", std::weak_ptr<platform::ui::AlertViewDelegate>(),
                                                        std::nullopt);
        box->show();
        screen->setAlertProgress(box);
    }
    bool stored(const char* name) { return graph->childId(graph->rootId(), name).has_value(); }
    // Ticks `names` and asks to delete them; the question waits for its answer.
    void deleteTicked(const std::vector<std::string>& names) {
        // The box from SetUp goes first, so a box found later belongs to the deletion.
        screen->setAlertProgress(nullptr);
        box->dismissWithClickedButtonIndex(0, false);
        screen->edit();
        env.runUntilIdle();
        // A failed tap returns from this helper before the deletion is asked for.
        for (const auto& name : names) ASSERT_TRUE(ui().tapRow(rowTitle(name))) << name;
        screen->deleteOperation();
    }

    std::map<std::string, std::string> ids;
    std::shared_ptr<platform::ui::AlertView> box;
};

TEST_F(RootSkyDriveAnswersTest, DeletionsGoOneAtATimeFromTheEndAndOnlyTheLastClosesTheBoxAndRelists) {
    deleteTicked({"a.txt", "b.txt", "c.txt"});
    // The emulated service acts on a request at once and answers a second later: each item is read,
    // then deleted bound to its listed version, and only then is the next one read.
    emulator->faults().delayNext("/graph", 6, 1.0);
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    const auto waitBox = screen->alertProgress();
    ASSERT_TRUE(waitBox);
    EXPECT_EQ(waitBox->title(), "Please wait...");
    // At 0 s c.txt is read; at 1 s that answer arrives and its delete is sent, which takes effect
    // at once.
    env.advanceBy(1.0);
    EXPECT_FALSE(stored("c.txt"));
    EXPECT_TRUE(stored("b.txt"));
    EXPECT_TRUE(stored("a.txt"));

    // Now at 3 s: c.txt's delete was answered at 2 s, b.txt was read, and its delete has just gone
    // out.
    env.advanceBy(2.0);
    EXPECT_FALSE(stored("b.txt"));
    EXPECT_TRUE(stored("a.txt"));
    EXPECT_TRUE(waitBox->isVisible());
    // Two files are gone from the service, yet all four rows stay until the run ends.
    EXPECT_EQ(rowNames().size(), 4u);

    // At 5 s a.txt is deleted, and at 6 s the sixth and last delayed answer ends the run.
    env.advanceBy(3.0);
    EXPECT_FALSE(stored("a.txt"));
    EXPECT_FALSE(waitBox->isVisible());
    EXPECT_FALSE(screen->alertProgress());
    EXPECT_EQ(rowNames(), std::vector<std::string>{"keep.txt"});
}

TEST_F(RootSkyDriveAnswersTest, AFailureEndsTheRunWithItsNoticeAndSendsNothingMore) {
    deleteTicked({"a.txt", "b.txt"});
    // Work starts from the end, so the one failing request is the read of b.txt, before any delete
    // is sent.
    emulator->faults().failNext("/graph", 1, 403);
    ASSERT_TRUE(ui().pressAlertButton("Delete"));
    env.runUntilIdle();
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Message");
    EXPECT_EQ(notice->message, "Deleting operation failed\nThe request failed with status 403.");
    EXPECT_FALSE(screen->alertProgress());
    EXPECT_TRUE(stored("a.txt"));
    EXPECT_TRUE(stored("b.txt"));
    EXPECT_EQ(rowNames().size(), 4u);
}

TEST_F(RootSkyDriveAnswersTest, ACreatedFolderIsAppendedAsTheLastRowWithItsIdentifier) {
    screen->setAlertProgress(nullptr);
    box->dismissWithClickedButtonIndex(0, false);
    // A copy, because the listing is compared with its earlier state after the new row is added.
    const auto before = screen->shownListing();
    ASSERT_TRUE(env.defaults().setString("Trip", "folderNameField").ok());
    env.center().post("reloadTableForSubFolders", "SkyDrive");
    env.runUntilIdle();
    const auto& after = screen->shownListing();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    // Row keys count from zero: with four rows before, the new one is at index 4.
    EXPECT_EQ(after.back().at(folderKey(static_cast<int>(before.size()))).asString(), "Trip");
    EXPECT_EQ(after.back().at("objectId").asString(), graph->childId(graph->rootId(), "Trip").value_or("missing"));
    EXPECT_EQ(rowNames().back(), "Trip");
}

}  // namespace
}  // namespace velt::testing
