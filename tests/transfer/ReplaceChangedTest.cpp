#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "state/ReplaceJournal.h"

namespace velt::testing {
namespace {

// What another device does to the listed folder "alpha" between the listing and the "YES".
enum class FolderChange { MovedAway, Deleted, FileTookItsName };

struct ChangeCase {
    Storage destination;
    FolderChange change;
    const char* what;
    // A device folder copied, unless the service's own move of a folder of the destination's storage.
    bool moveWithin = false;
};

constexpr ChangeCase kChanges[] = {
    {Storage::SkyDrive, FolderChange::MovedAway, "moved into another folder"},
    {Storage::GoogleDrive, FolderChange::MovedAway, "moved into another folder"},
    {Storage::Device, FolderChange::Deleted, "deleted"},
    {Storage::Dropbox, FolderChange::Deleted, "deleted"},
    {Storage::SkyDrive, FolderChange::Deleted, "deleted"},
    {Storage::GoogleDrive, FolderChange::Deleted, "deleted"},
    {Storage::Device, FolderChange::FileTookItsName, "a file took its name"},
    {Storage::Dropbox, FolderChange::FileTookItsName, "a file took its name"},
    {Storage::SkyDrive, FolderChange::Deleted, "deleted, a move within", true},
    {Storage::Dropbox, FolderChange::MovedAway, "moved into another folder, a move within", true},
    {Storage::GoogleDrive, FolderChange::Deleted, "deleted, a move within", true},
};

class ReplaceChangedTest : public FolderCopyScreenFixture {};

// The folder the person agreed to replace is no longer the one listed when the replace comes to it:
// nothing of the new folder stays in its place, the item now there (or elsewhere) is untouched, a move's
// source stays, and the person is told which folder was not replaced, whichever storage refused it.
TEST_F(ReplaceChangedTest, AFolderThatChangedSinceTheListingIsNotReplaced) {
    const std::vector<Node> oldNodes{{"old.txt", "the old alpha"}};
    const std::vector<Node> newNodes{{"a1.txt", "the new alpha"}};
    int n = 0;
    for (const auto& c : kChanges) {
        SCOPED_TRACE(std::string(storageTitle(c.destination)) + ": " + c.what);
        const std::string tag = "c" + std::to_string(++n);
        const Storage source = c.moveWithin ? c.destination : Storage::Device;
        const Place from = makeFolderIn(root(source), "src" + tag);
        const Place to = makeFolderIn(root(c.destination), "dst" + tag);
        const Place away = makeFolderIn(root(c.destination), "away" + tag);
        putTreeIn(to, "alpha", oldNodes);
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = c.moveWithin;
        handOver.items.push_back(putTreeIn(from, "alpha", newNodes));
        open(handOver);
        browseTo(c.destination, {"dst" + tag});

        auto elsewhere = StorageRequests::create();
        bool changed = false;
        if (c.change == FolderChange::MovedAway) {
            elsewhere->relocate(listedNow({c.destination, to.ref}, "alpha"), {c.destination, away.ref}, true,
                                [&](auto moved) { changed = moved.ok(); });
        } else {
            elsewhere->remove(listedNow({c.destination, to.ref}, "alpha"), [&](auto removed) { changed = removed.ok(); });
        }
        env.advanceBy(60);
        env.runUntilIdle();
        ASSERT_TRUE(changed);
        if (c.change == FolderChange::FileTookItsName) putFileIn(to, "alpha", "a file now");

        ASSERT_TRUE(ui().tapButton(c.moveWithin ? "Move Here" : "Copy Here"));
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(300);
        env.runUntilIdle();
        const std::string told = dismissAlerts();
        EXPECT_NE(told.find("\"alpha\": This folder was changed on " + std::string(storageTitle(c.destination)) +
                            " after the folder was listed, so it was not replaced."),
                  std::string::npos)
            << told;
        if (c.change == FolderChange::FileTookItsName) {
            EXPECT_EQ(namesIn(to), std::vector<std::string>{"alpha"});
            EXPECT_EQ(fileAt(to, "alpha"), "a file now") << "the file that took the name was touched";
        } else {
            EXPECT_EQ(namesIn(to), std::vector<std::string>{}) << "the new folder stayed where the listed one was";
        }
        if (c.change == FolderChange::MovedAway) {
            EXPECT_EQ(fileAt(away, "alpha/old.txt"), "the old alpha") << "the folder moved away was touched";
            EXPECT_EQ(namesIn(away), std::vector<std::string>{"alpha"});
        }
        if (c.moveWithin) { EXPECT_EQ(fileAt(from, "alpha/a1.txt"), "the new alpha") << "the refused move took its source"; }
        EXPECT_TRUE(ReplaceJournal::pending().empty());
        EXPECT_FALSE(screen->isRunning());
    }
}

}  // namespace
}  // namespace velt::testing
