#include <gtest/gtest.h>

#include <algorithm>

#include "FolderCopyScreenFixture.h"
#include "services/SyncAsideJournal.h"
#include "state/ReplaceJournal.h"

namespace velt::testing {
namespace {

// The request a folder replace into each cloud makes first (the new folder under its scratch name),
// and the one that carries its files' content.
struct Destination {
    Storage storage;
    const char* makesFolder;
    const char* storesFile;
};

constexpr Destination kDestinations[] = {
    {Storage::Dropbox, "files/create_folder", "files/upload"},
    {Storage::SkyDrive, "/children", "/content"},
    {Storage::GoogleDrive, "/drive/v3/files", "/upload/drive/v3/files"},
};

class ReplaceCancelTest : public FolderCopyScreenFixture {
protected:
    const std::vector<Node> oldNodes{{"old.txt", "the old alpha"}, {"deep/old.bin", sampleBytes(3000)}};
    const std::vector<Node> newNodes{{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(40 * 1024)}};

    bool holds(const Place& folder, const std::vector<Node>& nodes) {
        for (const auto& node : nodes)
            if (fileAt(folder, "alpha/" + node.path) != node.bytes) return false;
        return true;
    }
};

// A device folder replacing a cloud folder of its name, and Cancel pressed while a request of the
// replace is held by the service: while the new folder is being made (its answer comes only after the
// Cancel, but the service has made it), and while a file of it is on its way. Each time the
// destination ends exactly as it was before the "YES": the old folder alone, whole, under its name,
// nothing of the new one beside it, no record left for the next start, and the Cancel says so.
TEST_F(ReplaceCancelTest, ACancelAtAnyStepLeavesTheDestinationAsItWas) {
    int n = 0;
    for (const auto& destination : kDestinations) {
        for (const char* held : {destination.makesFolder, destination.storesFile}) {
            SCOPED_TRACE(std::string(storageTitle(destination.storage)) + ", held: " + held);
            const std::string tag = std::to_string(++n);
            const Place from = makeFolderIn(root(Storage::Device), "src" + tag);
            const Place to = makeFolderIn(root(destination.storage), "dst" + tag);
            putTreeIn(to, "alpha", oldNodes);
            TransferHandOver handOver;
            handOver.source = Storage::Device;
            handOver.sourceFolder = from.ref;
            handOver.items.push_back(putTreeIn(from, "alpha", newNodes));
            open(handOver);
            browseTo(destination.storage, {"dst" + tag});

            emulator->faults().delayNext(held, 1, 30);
            ASSERT_TRUE(ui().tapButton("Copy Here"));
            ASSERT_TRUE(ui().pressAlertButton("YES"));
            env.advanceBy(1);
            ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
            ASSERT_TRUE(ui().tapButton("Cancel"));
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();

            EXPECT_EQ(namesIn(to), std::vector<std::string>{"alpha"}) << "something was left beside the old folder";
            EXPECT_TRUE(holds(to, oldNodes)) << "the old folder is not whole";
            EXPECT_FALSE(fileAt(to, "alpha/a1.txt")) << "a part of the new folder was left in the old one";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for the next start";
            const auto told = ui().visibleAlert();
            ASSERT_TRUE(told) << "the Cancel said nothing";
            EXPECT_EQ(told->message, "Copy cancelled: nothing was copied.");
            dismissAlerts();
            EXPECT_FALSE(ui().visibleAlert()) << ui().visibleAlert()->message;
            EXPECT_FALSE(screen->isRunning());
            EXPECT_TRUE(holds(from, newNodes)) << "a copy touched its source";
        }
    }
}

// A Dropbox folder replaced by a copy of another Dropbox folder, which the service makes in one
// request whose answer is slow. Another device saves a file into the new folder: before the Cancel,
// while the Cancel's put-back takes the copy out again, or while the program is stopped outright with
// the copy on its way (the next start settles it); the control saves nothing. Only what the copy
// wrote goes: the file saved stays, with the new folder holding it under the name, the old folder is
// kept beside it and named, and the person reads where each is.
TEST_F(ReplaceCancelTest, ACancelledDropboxCopyTakesOutOnlyWhatItWrote) {
    enum class Saved { Nothing, BeforeTheCancel, WhileItIsTakenOut, AcrossAKill };
    const char* const kSavedNames[] = {"nothing saved", "saved before the Cancel", "saved while the copy is taken out",
                                       "saved while the program was stopped"};
    int n = 0;
    for (const Saved saved : {Saved::Nothing, Saved::BeforeTheCancel, Saved::WhileItIsTakenOut, Saved::AcrossAKill}) {
        SCOPED_TRACE(kSavedNames[static_cast<int>(saved)]);
        const std::string tag = "c" + std::to_string(++n);
        const Place from = makeFolderIn(root(Storage::Dropbox), "src" + tag);
        const Place to = makeFolderIn(root(Storage::Dropbox), "dst" + tag);
        putTreeIn(to, "alpha", oldNodes);
        TransferHandOver handOver;
        handOver.source = Storage::Dropbox;
        handOver.sourceFolder = from.ref;
        handOver.items.push_back(putTreeIn(from, "alpha", newNodes));
        open(handOver);
        browseTo(Storage::Dropbox, {"dst" + tag});

        emulator->faults().delayNext("files/copy", 1, saved == Saved::AcrossAKill ? kStoppedRunHeld : 30);
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
        ASSERT_TRUE(holds(to, newNodes)) << "the service has not made the copy";
        const auto saveLate = [&] { putFileIn({Storage::Dropbox, to.ref + "/alpha"}, "late.txt", "saved by another device"); };
        std::string told;
        if (saved == Saved::AcrossAKill) {
            saveLate();
            for (const auto& line : settleAtNextStart()) told += line + "\n";
        } else {
            if (saved == Saved::BeforeTheCancel) saveLate();
            if (saved == Saved::WhileItIsTakenOut) emulator->faults().holdNext("files/delete", 1, 30);
            ASSERT_TRUE(ui().tapButton("Cancel"));
            if (saved == Saved::WhileItIsTakenOut) {
                // The copy's answer comes, and the put-back's first removal is held by the service.
                env.advanceBy(31);
                ASSERT_TRUE(holds(to, newNodes) || fileAt(to, "alpha/deep/d.bin")) << "the copy was taken out before the save";
                saveLate();
            }
            env.advanceBy(300);
            env.runUntilIdle();
            told = dismissAlerts();
        }
        emulator->faults().clear();

        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for the next start";
        EXPECT_TRUE(holds(from, newNodes)) << "a copy touched its source";
        EXPECT_EQ(told.find(".replacing-"), std::string::npos) << told;
        if (saved == Saved::Nothing) {
            EXPECT_EQ(namesIn(to), std::vector<std::string>{"alpha"});
            EXPECT_TRUE(holds(to, oldNodes)) << "the old folder is not back whole";
            EXPECT_NE(told.find("Copy cancelled: nothing was copied."), std::string::npos) << told;
            continue;
        }
        EXPECT_EQ(fileAt(to, "alpha/late.txt"), "saved by another device") << "the file saved into the new folder is lost";
        if (saved == Saved::AcrossAKill) {
            // No answer named the copy: it stays under the name with the file, and the old folder beside it.
            EXPECT_TRUE(holds(to, newNodes));
            EXPECT_TRUE(fileAt(to, "alpha (old)/old.txt")) << "the old folder is not kept whole";
            EXPECT_NE(told.find("as \"alpha (old)\""), std::string::npos) << "where the old folder is is not told: " << told;
            continue;
        }
        EXPECT_FALSE(fileAt(to, "alpha/a1.txt")) << "what the copy wrote stayed";
        EXPECT_FALSE(fileAt(to, "alpha/deep/d.bin")) << "what the copy wrote stayed";
        EXPECT_EQ(namesIn(to), (std::vector<std::string>{"alpha", "alpha (old)"}));
        EXPECT_TRUE(fileAt(to, "alpha (old)/old.txt")) << "the old folder is not kept whole";
        EXPECT_NE(told.find("\"late.txt\""), std::string::npos) << "what stayed in the new folder is not named: " << told;
        EXPECT_NE(told.find("as \"alpha (old)\""), std::string::npos) << "where the old folder is is not told: " << told;
        EXPECT_EQ(told.find("nothing was copied"), std::string::npos) << told;
    }
    env.advanceBy(kStoppedRunHeld);
    env.runUntilIdle();
    dismissAlerts();
}

// A folder copied file by file where nothing has its name, into each storage (the device's from
// Dropbox, each cloud's from the device), stopped midway by a Cancel while its second file is on its
// way, or by a failure of that file: nothing of it is left, neither under its name, where a partial
// folder would pass for a whole one, nor under a scratch name; no record is left for the next start;
// and the source is whole.
TEST_F(ReplaceCancelTest, AFolderStoppedMidwayWithNothingToReplaceLeavesNothingUnderItsName) {
    int n = 0;
    for (const auto& into : kFolderCopiedInto) {
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(std::string(storageTitle(into.storage)) + (cancel ? ", Cancel" : ", failure"));
            const std::string tag = std::to_string(++n);
            const Place from = makeFolderIn(root(into.source), "src" + tag);
            const Place to = makeFolderIn(root(into.storage), "dst" + tag);
            putFileIn(to, "beside.txt", "not the copy's");
            TransferHandOver handOver;
            handOver.source = into.source;
            handOver.sourceFolder = from.ref;
            handOver.items.push_back(putTreeIn(from, "alpha", newNodes));
            open(handOver);
            browseTo(into.storage, {"dst" + tag});

            // The first file arrives; the second is held, or fails on every try.
            emulator->faults().delayNext(into.carriesFile, 1, 0);
            if (cancel) {
                emulator->faults().delayNext(into.carriesFile, 1, 30);
            } else {
                emulator->faults().failNext(into.carriesFile, 50, 500);
            }
            ASSERT_TRUE(ui().tapButton("Copy Here"));
            env.advanceBy(1);
            if (cancel) {
                ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
                ASSERT_TRUE(ui().tapButton("Cancel"));
            }
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();

            EXPECT_EQ(namesIn(to), std::vector<std::string>{"beside.txt"}) << "a part of the folder was left";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the copy was left for the next start";
            if (!cancel) {
                const auto told = ui().visibleAlert();
                EXPECT_TRUE(told) << "the failure went unreported";
            }
            dismissAlerts();
            EXPECT_FALSE(screen->isRunning());
            EXPECT_TRUE(holds(from, newNodes)) << "a copy touched its source";
        }
    }
}

// A folder copied or moved where nothing had its name, and an item of that name put there by someone
// else while its files were on their way: once the folder is whole it does not take the name. The
// item that came in is left as it is, the copy is taken away, a move's source stays whole, and the
// person is told why.
TEST_F(ReplaceCancelTest, AFolderWhoseNameWasTakenMeanwhileOverwritesNothing) {
    const std::vector<Node> theirs{{"theirs.txt", "came in meanwhile"}};
    int n = 0;
    for (const auto& into : kFolderCopiedInto) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(storageTitle(into.storage)) + (move ? ", move" : ", copy"));
            const std::string tag = std::to_string(++n);
            const Place from = makeFolderIn(root(into.source), "taken" + tag);
            const Place to = makeFolderIn(root(into.storage), "into" + tag);
            TransferHandOver handOver;
            handOver.source = into.source;
            handOver.sourceFolder = from.ref;
            handOver.isForMoveOperation = move;
            handOver.items.push_back(putTreeIn(from, "alpha", newNodes));
            open(handOver);
            browseTo(into.storage, {"into" + tag});

            emulator->faults().delayNext(into.carriesFile, 1, 30);
            ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
            env.advanceBy(1);
            ASSERT_TRUE(screen->isRunning());
            putTreeIn(to, "alpha", theirs);
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();

            EXPECT_EQ(namesIn(to), std::vector<std::string>{"alpha"}) << "the copy was left beside it";
            EXPECT_EQ(fileAt(to, "alpha/theirs.txt"), "came in meanwhile");
            EXPECT_FALSE(fileAt(to, "alpha/" + newNodes[0].path)) << "the copy went into the item that came in";
            EXPECT_TRUE(holds(from, newNodes)) << "the source did not stay whole";
            EXPECT_TRUE(ReplaceJournal::pending().empty());
            const auto told = ui().visibleAlert();
            ASSERT_TRUE(told) << "the person was not told";
            // The program's own refusal says why, into SkyDrive too.
            const std::string why = std::string("\"alpha\" was not ") + (move ? "moved" : "copied") +
                                    ": an item of that name came into the folder on " +
                                    std::string(storageTitle(into.storage)) + " meanwhile";
            EXPECT_NE(told->message.find(why), std::string::npos) << told->message;
            dismissAlerts();
            EXPECT_FALSE(screen->isRunning());
        }
    }
}

// The scratch name a pending replace gives its new item is never shown as a row to choose a destination
// from, in any storage; a folder of such a name that no replace's record names where it stands (the
// record is of another folder, or has no old item set aside) is someone's, and offered as any other.
TEST_F(ReplaceCancelTest, AReplacesScratchItemsAreNotOfferedAsFolders) {
    enum class Record { None, OfAnotherFolder, OfThisFolder };
    for (Storage storage : {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(std::string(storageTitle(storage)));
        const Place to = makeFolderIn(root(storage), "shown");
        const Place other = makeFolderIn(root(storage), "other");
        makeFolderIn(to, "Shared");
        makeFolderIn(to, "Shared.replacing-0123abcd");
        makeFolderIn(to, "Shared.arriving-0123abcd");
        TransferHandOver handOver;
        handOver.source = Storage::Device;
        handOver.items.push_back(putFileIn(root(Storage::Device), "one.txt", "one"));
        for (const Record kept : {Record::None, Record::OfAnotherFolder, Record::OfThisFolder}) {
            ReplaceRecord record = ReplaceRecord::arrival(storage, (kept == Record::OfAnotherFolder ? other : to).ref, "Shared");
            record.tag = "0123abcd";
            if (kept != Record::None) {
                ASSERT_TRUE(ReplaceJournal::record(record).ok());
            }
            open(handOver);
            browseTo(storage, {"shown"});
            auto rows = ui().rowTitles();
            std::sort(rows.begin(), rows.end());
            std::vector<std::string> offered{"Shared", "Shared.arriving-0123abcd", "Shared.replacing-0123abcd"};
            if (kept == Record::OfThisFolder) offered.erase(offered.begin() + 1);
            EXPECT_EQ(rows, offered) << static_cast<int>(kept);
            ReplaceJournal::forget(record.tag);
        }
    }
}

// Nor is a folder the sync holds aside on Dropbox, as its record names it; one of such a name that no
// record names is someone's, and offered as any other.
TEST_F(ReplaceCancelTest, AFolderTheSyncHoldsAsideIsNotOfferedAsAFolder) {
    const Place to = makeFolderIn(root(Storage::Dropbox), "shown");
    makeFolderIn(to, "Album");
    makeFolderIn(to, ".sync deleting Album");
    makeFolderIn(to, ".sync deleting Mine");
    ASSERT_TRUE(SyncAsideJournal::record({SyncAsideJournal::freshTag(), "/shown", "/shown/Album", "/shown/.sync deleting Album"}).ok());
    TransferHandOver handOver;
    handOver.source = Storage::Device;
    handOver.items.push_back(putFileIn(root(Storage::Device), "one.txt", "one"));
    open(handOver);
    browseTo(Storage::Dropbox, {"shown"});
    auto rows = ui().rowTitles();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{".sync deleting Mine", "Album"}));
}

}  // namespace
}  // namespace velt::testing
