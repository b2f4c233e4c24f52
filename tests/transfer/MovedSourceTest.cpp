#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "actions/DestinationFolders.h"
#include "state/ReplaceJournal.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

// A folder moved between two storages, and the request that carries its files' content there.
struct Trip {
    Storage source;
    Storage destination;
    const char* carries;
};

constexpr Trip kTrips[] = {
    {Storage::Device, Storage::Dropbox, "files/upload"},
    {Storage::Dropbox, Storage::Device, "files/download"},
    {Storage::SkyDrive, Storage::Device, "/graph/download/"},
    {Storage::GoogleDrive, Storage::Device, "alt=media"},
};

class MovedSourceTest : public FolderCopyScreenFixture {
protected:
    // Opens the screen with `item` of `from`, browses to `folder` of `destination`, holds the next
    // request that names `held` and confirms: the run is left waiting on the service.
    void confirmHeld(const Place& from, TransferItem item, bool move, Storage destination, const std::string& folder,
                     const std::string& held) {
        TransferHandOver handOver = moveOutOf(from);
        handOver.isForMoveOperation = move;
        handOver.items.push_back(std::move(item));
        open(handOver);
        browseTo(destination, {folder});
        emulator->faults().holdNext(held, 1, 30);
        ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning());
    }
};

// While a folder is moved, another device saves a new file into it. The move removes from the source
// only what it copied: the new file stays, with the folders that hold it, the person is told which
// item stayed, and the destination holds the whole folder as it was read.
TEST_F(MovedSourceTest, AMoveRemovesOnlyWhatItCopiedAndSaysWhatStayed) {
    const std::vector<Node> tree{{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(40 * 1024)}};
    int n = 0;
    for (const auto& trip : kTrips) {
        SCOPED_TRACE(std::string(storageTitle(trip.source)) + " to " + std::string(storageTitle(trip.destination)));
        const std::string tag = "m" + std::to_string(++n);
        const Place from = makeFolderIn(root(trip.source), "src" + tag);
        const Place to = makeFolderIn(root(trip.destination), "dst" + tag);
        TransferHandOver handOver = moveOutOf(from);
        handOver.items.push_back(putTreeIn(from, "alpha", tree));
        open(handOver);
        browseTo(trip.destination, {"dst" + tag});

        emulator->faults().delayNext(trip.carries, 1, 30);
        ASSERT_TRUE(ui().tapButton("Move Here"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning());
        const auto deep = folderAt(from, "alpha/deep");
        ASSERT_TRUE(deep);
        putFileIn(*deep, "late.txt", "saved while the folder moved");
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();

        for (const auto& node : tree) EXPECT_EQ(fileAt(to, "alpha/" + node.path), node.bytes) << node.path;
        EXPECT_FALSE(fileAt(to, "alpha/deep/late.txt")) << "a file not read was copied";
        EXPECT_EQ(fileAt(from, "alpha/deep/late.txt"), "saved while the folder moved") << "a file the move never read was removed";
        EXPECT_FALSE(fileAt(from, "alpha/a1.txt")) << "a copied file stayed";
        EXPECT_FALSE(fileAt(from, "alpha/deep/d.bin")) << "a copied file stayed";
        const std::string told = dismissAlerts();
        EXPECT_NE(told.find("\"late.txt\""), std::string::npos) << "the person was not told what stayed: " << told;
        EXPECT_FALSE(screen->isRunning());
    }
}

// Two files moved from the transfer screen; another device edits the first once it is copied. The
// first arrives as it was read and its source stays with the edit, the person is told which file
// stayed, and the run goes on: the second, unchanged, is moved. The record each file's row listed
// travels with it from the hand-over to the removal of its source.
TEST_F(MovedSourceTest, AMovedFileEditedDuringItsCopyStaysAndTheRunGoesOn) {
    // The destination's answer to the first file's upload is held back: the file was read whole and
    // stored, and the source is edited before the move comes to remove it.
    const std::vector<Trip> trips{
        {Storage::Device, Storage::Dropbox, "files/upload"},
        {Storage::Dropbox, Storage::SkyDrive, ":/content"},
        {Storage::SkyDrive, Storage::Dropbox, "files/upload"},
        {Storage::GoogleDrive, Storage::Dropbox, "files/upload"},
    };
    OtherDevice other{env};
    int n = 0;
    for (const auto& trip : trips) {
        SCOPED_TRACE(std::string(storageTitle(trip.source)) + " to " + std::string(storageTitle(trip.destination)));
        const std::string tag = "f" + std::to_string(++n);
        const Place from = makeFolderIn(root(trip.source), "src" + tag);
        const Place to = makeFolderIn(root(trip.destination), "dst" + tag);
        TransferHandOver handOver = moveOutOf(from);
        handOver.items.push_back(putFileIn(from, "edited.txt", "as read"));
        handOver.items.push_back(putFileIn(from, "plain.txt", "unchanged"));
        const ListedItem edited = listedNow({trip.source, from.ref}, "edited.txt");
        open(handOver);
        browseTo(trip.destination, {"dst" + tag});

        emulator->faults().delayNext(trip.carries, 1, 30);
        ASSERT_TRUE(ui().tapButton("Move Here"));
        env.runUntilIdle();
        ASSERT_TRUE(screen->isRunning());
        other.make(edited, Change::Edited);
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();

        EXPECT_EQ(fileAt(to, "edited.txt"), "as read");
        EXPECT_EQ(fileAt(to, "plain.txt"), "unchanged");
        const auto kept = fileAt(from, "edited.txt");
        ASSERT_TRUE(kept) << "a source saved during the copy was removed";
        EXPECT_NE(kept->find(OtherDevice::kEditedBytes), std::string::npos);
        EXPECT_FALSE(fileAt(from, "plain.txt")) << "an unchanged source stayed";
        const std::string told = dismissAlerts();
        EXPECT_NE(told.find("\"edited.txt\" was changed after this folder was listed, so it was not removed from " +
                            std::string(storageTitle(trip.source)) + "."),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find("plain.txt"), std::string::npos) << told;
        EXPECT_FALSE(screen->isRunning());
    }
}

// While a folder is moved, another device reshapes what lies below it: a subfolder renamed, a file
// saved in it and an empty folder made under its old name; or a subfolder moved out of the moved
// folder. The clean-up reads the emptiness of the very folder it would remove, and removes no file
// that no longer lies in the moved folder: both stay whole where the other device put them.
TEST_F(MovedSourceTest, AMoveRemovesNothingAnotherDeviceReshapedBelowTheMovedFolder) {
    enum class Reshape { RenamedAndMadeAgainEmpty, MovedOutOfTheMovedFolder };
    // The request held while the other device acts: one the run sends once it has read the file whole
    // (a Dropbox download reads the file as it answers, so the answer to its source's removal is held).
    struct Case {
        Trip trip;
        Reshape reshape;
    };
    const Case cases[] = {
        {{Storage::Device, Storage::Dropbox, "files/upload"}, Reshape::RenamedAndMadeAgainEmpty},
        {{Storage::Dropbox, Storage::Device, "files/delete_v2"}, Reshape::RenamedAndMadeAgainEmpty},
        {{Storage::SkyDrive, Storage::Device, "/graph/download/"}, Reshape::MovedOutOfTheMovedFolder},
        {{Storage::GoogleDrive, Storage::Device, "alt=media"}, Reshape::MovedOutOfTheMovedFolder},
    };
    const std::string bytes = sampleBytes(3000);
    OtherDevice other{env};
    int n = 0;
    for (const auto& c : cases) {
        const Trip& trip = c.trip;
        SCOPED_TRACE(std::string(storageTitle(trip.source)) + " to " + std::string(storageTitle(trip.destination)));
        const std::string tag = "r" + std::to_string(++n);
        const Place from = makeFolderIn(root(trip.source), "src" + tag);
        const Place to = makeFolderIn(root(trip.destination), "dst" + tag);
        ASSERT_NO_FATAL_FAILURE(confirmHeld(from, putTreeIn(from, "alpha", {{"deep/d.bin", bytes}}), true, trip.destination,
                                            "dst" + tag, trip.carries));

        const auto alpha = folderAt(from, "alpha");
        ASSERT_TRUE(alpha);
        const FolderAddress alphaAddress{trip.source, alpha->ref};
        const ListedItem deep = listedNow(alphaAddress, "deep");
        std::string keptAt;
        if (c.reshape == Reshape::RenamedAndMadeAgainEmpty) {
            other.rename(deep, "deep2");
            const auto renamed = folderAt(from, "alpha/deep2");
            ASSERT_TRUE(renamed);
            putFileIn(*renamed, "late.txt", "saved in the renamed folder");
            makeFolderIn(*alpha, "deep");
            keptAt = "alpha/deep2/";
        } else {
            std::optional<platform::foundation::Result<std::string>> moved;
            StorageRequests::create()->relocate(deep, {trip.source, from.ref}, true, [&](auto result) { moved = result; });
            env.runUntilIdle();
            ASSERT_TRUE(moved && moved->ok()) << (moved && !moved->ok() ? moved->error().message : "no answer");
            keptAt = "deep/";
        }
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();

        EXPECT_EQ(fileAt(to, "alpha/deep/d.bin"), bytes) << "the file read did not arrive";
        const bool renamed = c.reshape == Reshape::RenamedAndMadeAgainEmpty;
        if (renamed)
            EXPECT_EQ(fileAt(from, keptAt + "late.txt"), "saved in the renamed folder") << "the renamed folder was removed";
        else
            EXPECT_EQ(fileAt(from, keptAt + "d.bin"), bytes) << "a file no longer in the moved folder was removed";
        const std::string told = dismissAlerts();
        EXPECT_NE(told.find(renamed ? "late.txt" : "d.bin"), std::string::npos) << "the person was not told what stayed: " << told;
        EXPECT_FALSE(screen->isRunning());
    }
}

// A device folder moved into a Dropbox folder, which another device moves away, deletes or renames
// (the folder above, or the folder the move made) while the files go: Dropbox would take each later file
// into a folder made again at the old path. The move is not reported done, and no source file is
// removed, so every file is still where the person had it.
TEST_F(MovedSourceTest, AMoveIntoADropboxFolderMovedOrDeletedMeanwhileRemovesNoSourceAndSaysWhy) {
    std::vector<Node> tree;
    for (int i = 0; i < 8; ++i) tree.push_back({"f" + std::to_string(i) + ".txt", sampleBytes(1000 + i)});
    enum class Made { DestinationMovedAway, DestinationRenamed, DestinationDeleted, MadeFolderRenamed };
    struct Case {
        const char* what;
        Made made;
    };
    int n = 0;
    for (const Case c : {Case{"moved away", Made::DestinationMovedAway}, Case{"renamed", Made::DestinationRenamed},
                         Case{"deleted", Made::DestinationDeleted}, Case{"the made folder renamed", Made::MadeFolderRenamed}}) {
        SCOPED_TRACE(c.what);
        const std::string tag = "d" + std::to_string(++n);
        const Place from = makeFolderIn(root(Storage::Device), "src" + tag);
        makeFolderIn(root(Storage::Dropbox), "dst" + tag);
        TransferHandOver handOver = moveOutOf(from);
        handOver.items.push_back(putTreeIn(from, "alpha", tree));
        open(handOver);
        browseTo(Storage::Dropbox, {"dst" + tag});

        // The first files' answers are held, so the others go only once the folder has moved.
        emulator->faults().delayNext("files/upload", 4, 30);
        ASSERT_TRUE(ui().tapButton("Move Here"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning());
        // The folder grows under a scratch name of its own until it is whole.
        const auto arriving = ReplaceJournal::pending();
        ASSERT_EQ(arriving.size(), 1u);
        const std::string madeName = arriving[0].arrivingName();
        OtherDevice other(env);
        const FolderAddress dropboxRoot{Storage::Dropbox, ""};
        const auto destination = other.find(dropboxRoot, "dst" + tag);
        ASSERT_TRUE(destination);
        const ListedItem listedDestination = StorageRequests::listedItem(dropboxRoot, *destination);
        // Where the destination lies once changed, when it still does.
        std::optional<std::string> nowAt;
        switch (c.made) {
            case Made::DestinationMovedAway:
                other.make(listedDestination, Change::MovedAway);
                nowAt = std::string(OtherDevice::kAway) + "/dst" + tag;
                break;
            case Made::DestinationRenamed:
                other.rename(listedDestination, "dst" + tag + " renamed");
                nowAt = "dst" + tag + " renamed";
                break;
            case Made::DestinationDeleted: other.make(listedDestination, Change::Deleted); break;
            case Made::MadeFolderRenamed: {
                const FolderAddress into{Storage::Dropbox, "dst" + tag};
                const auto made = other.find(into, madeName);
                ASSERT_TRUE(made);
                other.rename(StorageRequests::listedItem(into, *made), "alpha renamed");
                break;
            }
        }
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();

        EXPECT_TRUE(folderAt(root(Storage::Dropbox), "dst" + tag + "/" + madeName)) << "the later files did not go to the old place";
        EXPECT_FALSE(folderAt(root(Storage::Dropbox), "dst" + tag + "/alpha")) << "a partial folder stands under the name";
        if (nowAt) { EXPECT_FALSE(folderAt(root(Storage::Dropbox), *nowAt + "/" + madeName)) << "a hidden partial folder stayed where the folder went"; }
        for (const auto& node : tree)
            EXPECT_TRUE(fileAt(from, "alpha/" + node.path) == node.bytes) << node.path << " is no longer where the person had it";
        const std::string told = dismissAlerts();
        EXPECT_NE(told.find("\"alpha\" was not moved: the folder it was going into was moved, renamed or deleted on Dropbox"), std::string::npos) << told;
        EXPECT_FALSE(screen->isRunning());
    }
}

// A file copied or moved into a Dropbox folder that another device renames, moves away or deletes
// while the file goes (the service takes the request up only then): Dropbox puts the file into a folder
// it makes again at the old path, not into the folder the person chose. The run is not reported done,
// and a move keeps its source, so the file is still where the person had it. Sent up from the device,
// relayed from Google Drive, and moved or copied by Dropbox itself, whose move takes the file in one
// step: the person is told where it lies.
TEST_F(MovedSourceTest, AFileSentIntoADropboxFolderChangedMeanwhileIsNotDoneAndKeepsItsSource) {
    enum class Made { MovedAway, Renamed, Deleted };
    struct Case {
        const char* what;
        Made made;
    };
    struct Way {
        Storage source;
        const char* carries;  // "" for the service's own move or copy, whose request is named by the kind
    };
    OtherDevice other(env);
    const FolderAddress dropboxRoot{Storage::Dropbox, ""};
    int n = 0;
    for (const Way way : {Way{Storage::Device, "files/upload"}, Way{Storage::GoogleDrive, "files/upload"}, Way{Storage::Dropbox, ""}}) {
        for (const Case c : {Case{"moved away", Made::MovedAway}, Case{"renamed", Made::Renamed}, Case{"deleted", Made::Deleted}}) {
            for (const bool move : {false, true}) {
                SCOPED_TRACE(std::string(storageTitle(way.source)) + ", destination " + c.what + (move ? ", move" : ", copy"));
                const std::string tag = "s" + std::to_string(++n);
                const Place from = makeFolderIn(root(way.source), "src" + tag);
                makeFolderIn(root(Storage::Dropbox), "dst" + tag);
                ASSERT_NO_FATAL_FAILURE(confirmHeld(from, putFileIn(from, "a.txt", "the person's file"), move, Storage::Dropbox,
                                                    "dst" + tag, *way.carries ? way.carries : (move ? "files/move" : "files/copy")));
                const auto destination = other.find(dropboxRoot, "dst" + tag);
                ASSERT_TRUE(destination);
                const ListedItem listedDestination = StorageRequests::listedItem(dropboxRoot, *destination);
                switch (c.made) {
                    case Made::MovedAway: other.make(listedDestination, Change::MovedAway); break;
                    case Made::Renamed: other.rename(listedDestination, "dst" + tag + " renamed"); break;
                    case Made::Deleted: other.make(listedDestination, Change::Deleted); break;
                }
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();

                // Dropbox's own move took the file in one step: the person is told where it lies now.
                const bool movedByTheService = move && way.source == Storage::Dropbox;
                if (movedByTheService) {
                    EXPECT_EQ(fileAt(root(Storage::Dropbox), "dst" + tag + "/a.txt"), "the person's file")
                        << "the moved file is not where the person is told it lies";
                } else {
                    EXPECT_EQ(fileAt(from, "a.txt"), "the person's file") << "the file is no longer where the person had it";
                }
                const std::string changed = "the folder it was going into was moved, renamed or deleted on Dropbox meanwhile";
                const std::string expected = movedByTheService ? "\"a.txt\" was moved, but " + changed + ", so it may lie in a folder of the old name made again there."
                                                               : "\"a.txt\" was not " + std::string(move ? "moved" : "copied") + ": " + changed;
                const std::string told = dismissAlerts();
                EXPECT_NE(told.find(expected), std::string::npos) << told;
                EXPECT_FALSE(screen->isRunning());
            }
        }
    }
}

// A file or a folder copied or moved into a cloud folder that another device puts in the trash
// (Google Drive) or deletes (SkyDrive) while it goes. Google Drive takes what comes into a trashed
// folder: the run is not reported done and a move keeps its source, so the only copy never lies in the
// trash. SkyDrive refuses what comes into a deleted folder, and the run fails in its own words.
TEST_F(MovedSourceTest, ASendIntoACloudFolderTrashedOrDeletedMeanwhileKeepsItsSourceAndSaysSo) {
    struct Case {
        Storage destination;
        const char* upload;
    };
    OtherDevice other(env);
    const std::vector<Node> tree{{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(4000)}};
    int n = 0;
    for (const Case c : {Case{Storage::GoogleDrive, "/upload/drive/v3/files"}, Case{Storage::SkyDrive, "/content"}}) {
        for (const bool folder : {false, true}) {
            for (const bool move : {false, true}) {
                SCOPED_TRACE(std::string(storageTitle(c.destination)) + (folder ? ", a folder" : ", a file") +
                             (move ? ", move" : ", copy"));
                const std::string tag = "t" + std::to_string(++n);
                const Place from = makeFolderIn(root(Storage::Device), "src" + tag);
                makeFolderIn(root(c.destination), "dst" + tag);
                const std::string name = folder ? "alpha" : "a.txt";
                ASSERT_NO_FATAL_FAILURE(confirmHeld(from, folder ? putTreeIn(from, name, tree) : putFileIn(from, name, "the person's file"),
                                                    move, c.destination, "dst" + tag, c.upload));
                const FolderAddress top = DestinationFolders::rootOf(c.destination);
                const auto destination = other.find(top, "dst" + tag);
                ASSERT_TRUE(destination);
                const ListedItem listedDestination = StorageRequests::listedItem(top, *destination);
                if (c.destination == Storage::GoogleDrive) other.trash(listedDestination);
                else other.make(listedDestination, Change::Deleted);
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();

                if (folder) {
                    for (const auto& node : tree)
                        EXPECT_EQ(fileAt(from, "alpha/" + node.path), node.bytes) << node.path << " is no longer where the person had it";
                } else {
                    EXPECT_EQ(fileAt(from, name), "the person's file") << "the file is no longer where the person had it";
                }
                const std::string told = dismissAlerts();
                const std::string expected = c.destination == Storage::SkyDrive
                                                 ? "Operation failed.Please Try again latet."
                                                 : "\"" + name + "\" was not " + (move ? "moved" : "copied") +
                                                       ": the folder it was going into was put in the trash or deleted on Google Drive meanwhile";
                EXPECT_NE(told.find(expected), std::string::npos) << told;
                EXPECT_FALSE(screen->isRunning());
            }
        }
    }
}

}  // namespace
}  // namespace velt::testing
