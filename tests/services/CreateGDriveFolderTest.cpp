/*
 * Tests the Google Drive item worker against an emulated drive: creating, deleting, renaming,
 * copying, moving and cancelling. A test puts items on the drive, arms a failure or delay if it
 * needs one, starts a job on a worker, and then runs the environment until it is idle or moves its
 * clock. The answers collect in one log that is compared whole, so a stray answer fails a test
 * just as a missing one does. The drive is then read back to see what really happened. Many tests
 * drop their worker while its job is under way, so a job must not depend on the caller's pointer.
 */
#include <gtest/gtest.h>

#include "state/AppDelegate.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/PathSafety.h"
#include "services/CreateGDriveFolderFixture.h"
#include "state/ListedItemText.h"
#include "support/OtherDevice.h"

using velt::testing::Change;
using velt::testing::OtherDevice;

namespace {

// Adds two lookups to the shared fixture: an item as a real listing returns it, which the deletes
// take as their argument, and the parents of a named child.
class CreateGDriveFolderTest : public CreateGDriveFolderFixture {
protected:
    // `name` in the folder as a listing shows it to the person now.
    ListedItem listed(const std::string& name, const std::string& folderId = "root") {
        const FolderAddress folder{Storage::GoogleDrive, folderId};
        // The callback fills this local by reference, so the environment has to run before the
        // function returns. If two entries share the name, the last one wins.
        std::optional<ListedItem> item;
        StorageRequests::create()->list(folder, [&](platform::foundation::Result<std::vector<StorageRequests::Entry>> entries) {
            if (!entries.ok()) return;
            for (const auto& entry : entries.value())
                if (entry.name == name) item = StorageRequests::listedItem(folder, entry);
        });
        env.runUntilIdle();
        EXPECT_TRUE(item) << name << " not listed";
        // A placeholder keeps the test running after the failed expectation instead of reading an
        // empty optional.
        return item.value_or(ListedItem({}, false, {}));
    }
    // Gives an empty list when there is no such child, so comparing with a single expected id
    // catches a missing item, a wrong parent and an extra parent alike.
    std::vector<std::string> parentsOf(const std::string& folderId, const std::string& title) {
        std::vector<std::string> ids;
        if (auto item = childNamed(folderId, title)) {
            for (const auto& parent : item->parents) ids.push_back(parent.identifier);
        }
        return ids;
    }
};

// "root", "0" and an empty parent id all mean the top folder, and any other id is used as it is.
// The worker is a temporary that the test drops as soon as the call returns, and the answer must
// still come, but not from inside the call.
TEST_F(CreateGDriveFolderTest, CreatesAFolderInTheGivenParentOrTheRootAndAnswersOnceLater) {
    const auto docs = makeFolder("Docs");
    const struct {
        std::string parent;
        std::string title;
        std::string expectedParent;
    } cases[] = {{"root", "r", drive->rootId()}, {"0", "zero", drive->rootId()}, {"", "empty", drive->rootId()},
                 {docs.identifier, "Ünï cödé x", docs.identifier}};
    for (const auto& c : cases) {
        answers->log.clear();
        worker()->createFolderInParentFolderWithNewFolderName(c.parent, c.title);
        EXPECT_TRUE(answers->log.empty()) << "answered inside the call";
        env.runUntilIdle();
        EXPECT_EQ(answers->log, std::vector<std::string>{"created:YES"}) << c.title;
        // The lookup addresses the top folder as "root", while the parent it reports is the
        // drive's real root id, so the two are translated here.
        const std::string parentFolder = c.expectedParent == drive->rootId() ? "root" : c.expectedParent;
        EXPECT_EQ(parentsOf(parentFolder, c.title), std::vector<std::string>{c.expectedParent}) << c.title;
    }
}

// The person sees an alert, the delegate hears NO once, and no half-made folder stays on the
// drive. The service's wording is not pinned down, only that there is some.
TEST_F(CreateGDriveFolderTest, AFailedFolderCreationAnswersNoAndShowsTheServiceText) {
    failDrive("/files", 1, 400);
    worker()->createFolderInParentFolderWithNewFolderName("root", "New");
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"created:NO"});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "Message:");
    EXPECT_FALSE(alert()->message.empty());
    EXPECT_TRUE(titlesIn("root").empty());
}

TEST_F(CreateGDriveFolderTest, DeletesAListLastFirstAndStopsAtTheFirstFailureWithOneAnswer) {
    putFile("A", "a"), putFile("B", "b"), putFile("C", "c");
    worker()->deleteItmes({listed("A"), listed("B"), listed("C")});
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"deleted:YES"});
    EXPECT_TRUE(titlesIn("root").empty());

    // F is deleted first, then E fails and ends the job, so D is never tried and D and E remain.
    // Working from the front would have left E and F.
    answers->log.clear();
    putFile("D", "d");
    const auto e = putFile("E", "e");
    putFile("F", "f");
    const std::vector<ListedItem> items{listed("D"), listed("E"), listed("F")};
    // Armed only after the three items were listed, so that the one failure is left for the delete
    // of E.
    failDrive(e.identifier, 1, 400);
    worker()->deleteItmes(items);
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"deleted:NO"});
    EXPECT_EQ(titlesIn("root"), (std::vector<std::string>{"D", "E"}));
    ASSERT_TRUE(alert());
    // The first line of the message is fixed, and the cause follows after the line break.
    EXPECT_EQ(alert()->message.substr(0, alert()->message.find('\n')), "Unable to delete file");
    EXPECT_NE(alert()->message.find('\n'), std::string::npos) << "the cause on a line of its own";
}

// With nothing to delete, the answer is still YES and still comes later, never inside the call, so
// a caller need not treat an empty list specially.
TEST_F(CreateGDriveFolderTest, AnEmptyDeleteListStillEndsWithOneAnswer) {
    worker()->deleteItmes({});
    EXPECT_TRUE(answers->log.empty());
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"deleted:YES"});
}

TEST_F(CreateGDriveFolderTest, AListedFolderGoesWithWhatItHeldWhenListed) {
    const auto folder = makeFolder("Old");
    putFile("in.txt", "i", folder.identifier);
    // Moves the clock on, so the listing below is taken a second after the folder was filled.
    env.advanceBy(1);
    // The folder is listed after in.txt was put in, so the file belongs to what the person saw and
    // may go with it. A file added after the listing keeps the folder, as the next test shows.
    worker()->deleteFileWithFileID(listed("Old"));
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"deleted:YES"});
    EXPECT_TRUE(titlesIn("root").empty());
}

// Whatever another device did to an item after the listing, neither delete touches it: the single
// delete answers NO (its screen tells the person), the list's alert names the item that stayed.
TEST_F(CreateGDriveFolderTest, AnItemChangedSinceItWasListedStaysAndIsNamed) {
    // Five changes to a file and four to a folder, each tried with the single delete and with the
    // list delete, which makes 18 rounds.
    const struct {
        bool isFolder;
        Change change;
    } cases[] = {{false, Change::Edited},    {false, Change::MovedAway},       {false, Change::Deleted},
                 {false, Change::MadeAgain}, {false, Change::ReplacedByOtherKind}, {true, Change::FileAddedInside},
                 {true, Change::MovedAway},  {true, Change::MadeAgain},        {true, Change::ReplacedByOtherKind}};
    OtherDevice other{env};
    // Items from earlier rounds may still be on the drive, so each round takes a new name:
    // item1.txt by the single delete, item2.txt in a list, and so on up to the folder item18.
    int serial = 0;
    for (const auto& c : cases) {
        for (const bool asList : {false, true}) {
            const std::string name = "item" + std::to_string(++serial) + (c.isFolder ? "" : ".txt");
            SCOPED_TRACE(name + (asList ? " in a list: " : ": ") + std::string(changeName(c.change)));
            if (c.isFolder) makeFolder(name);
            else putFile(name, "the listed bytes");
            const ListedItem item = listed(name);
            // Puts a second between the listing and the other device's change, so the two do not
            // fall on the same moment.
            env.advanceBy(1);
            other.make(item, c.change);
            // Counted after the other device has acted, since moving or deleting the item can
            // change the number by itself. From here on, only the worker could lower it.
            const auto before = children("root").size();
            answers->log.clear();
            if (asList) worker()->deleteItmes({item});
            else worker()->deleteFileWithFileID(item);
            env.runUntilIdle();
            EXPECT_EQ(answers->log, std::vector<std::string>{"deleted:NO"});
            EXPECT_EQ(children("root").size(), before) << "something was deleted";
            if (c.change == Change::MovedAway) {
                // The count at the top cannot show whether an item that was moved away survived,
                // so it is looked up in its new folder.
                const auto away = childNamed("root", OtherDevice::kAway);
                EXPECT_TRUE(away && childNamed(away->identifier, name)) << "the item moved away went";
            }
            if (c.change == Change::FileAddedInside) {
                const auto folder = childNamed("root", name);
                EXPECT_TRUE(folder && childNamed(folder->identifier, OtherDevice::kInside)) << "the file added inside went";
            }
            if (asList) {
                // The list's alert has a fixed first line and then the text naming the item. A
                // missing alert becomes a readable string here, so the failure shows what was
                // expected.
                EXPECT_EQ(alert() ? alert()->message : "no alert", "Unable to delete file\n" + changedSinceListedText(name, "deleted"));
                // Closed so that the next round, a single delete that must show no alert, starts
                // without one.
                if (alert()) ui().pressAlertButton("OK");
            } else {
                EXPECT_FALSE(alert());
            }
        }
    }
}

// The extension is what follows the last dot: "report.final.pdf" renamed to "summary" becomes
// "summary.pdf", and "final" is dropped. "notes" has none, so "x" stays "x".
TEST_F(CreateGDriveFolderTest, RenameKeepsTheOldExtensionOnlyWhenThereIsOne) {
    const struct {
        std::string oldName;
        std::string typed;
        std::string expected;
    } cases[] = {{"report.final.pdf", "summary", "summary.pdf"}, {"notes", "x", "x"}, {"", "Folder 2", "Folder 2"}};
    for (const auto& c : cases) {
        answers->log.clear();
        // An empty old name marks the folder case: the worker is given no old name and must take
        // the typed one whole, so "Folder 2" gets no ending.
        const auto item = c.oldName.empty() ? makeFolder("Old folder") : putFile(c.oldName, "z");
        auto renamer = worker();
        renamer->setRenameFileName(c.oldName);
        renamer->setGoogleDriveFileID(item.identifier);
        renamer->renameFileOnGoogleDrive();
        // Dropped before the prompt is even shown, so the pending rename has to survive until the
        // person answers.
        renamer.reset();
        env.runUntilIdle();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, "Enter New Name");
        ASSERT_TRUE(ui().typeIntoAlertField(c.typed));
        ASSERT_TRUE(ui().pressAlertButton("Rename"));
        EXPECT_EQ(answers->log, std::vector<std::string>{"renamed:YES"});
        EXPECT_TRUE(childNamed("root", c.expected)) << c.expected;
    }
}

TEST_F(CreateGDriveFolderTest, NamesThatAreNotOnePlainNameOrThatTheProgramHidesAreRefused) {
    const auto item = putFile("keep.txt", "k");
    for (const std::string typed : {"a/b", "..", ".", ".DS_Store", "textfileForUploadingOnDropBoxTep"}) {
        SCOPED_TRACE(typed);
        answers->log.clear();
        auto renamer = worker();
        // The old name decides what is judged, because its extension is added to the typed text.
        // With "keep.txt", ".." would turn into "...txt", an ordinary name, so four rounds pass no
        // old name. The fifth passes it, and the name refused is the typed one with ".txt" added.
        renamer->setRenameFileName(typed == "textfileForUploadingOnDropBoxTep" ? "keep.txt" : "");
        renamer->setGoogleDriveFileID(item.identifier);
        renamer->renameFileOnGoogleDrive();
        renamer.reset();
        env.runUntilIdle();
        ASSERT_TRUE(ui().typeIntoAlertField(typed));
        ASSERT_TRUE(ui().pressAlertButton("Rename"));
        env.runUntilIdle();
        EXPECT_EQ(answers->log, std::vector<std::string>{"renamed:NO"});
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title, "Message");
        ASSERT_TRUE(ui().pressAlertButton("OK"));

        answers->log.clear();
        // A folder name gets no extension, so the round that relied on ".txt" tries ".DS_Store"
        // here instead.
        worker()->createFolderInParentFolderWithNewFolderName("root", typed == "textfileForUploadingOnDropBoxTep" ? ".DS_Store" : typed);
        EXPECT_TRUE(answers->log.empty()) << "answered inside the call";
        env.runUntilIdle();
        EXPECT_EQ(answers->log, std::vector<std::string>{"created:NO"});
        // Each refusal leaves an alert open, and it has to be closed before the next round's
        // prompt is typed into.
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    // After five refused renames and five refused folders, the drive holds just the untouched
    // file.
    EXPECT_EQ(titlesIn("root"), std::vector<std::string>{"keep.txt"});
}

// Cancelling still produces an answer, so a delegate waiting for the rename is not left hanging.
TEST_F(CreateGDriveFolderTest, CancellingTheNamePromptRenamesNothingAndAnswersNo) {
    const auto item = putFile("keep.txt", "k");
    auto renamer = worker();
    renamer->setRenameFileName("keep.txt");
    renamer->setGoogleDriveFileID(item.identifier);
    renamer->renameFileOnGoogleDrive();
    env.runUntilIdle();
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    EXPECT_EQ(answers->log, std::vector<std::string>{"renamed:NO"});
    EXPECT_EQ(titlesIn("root"), std::vector<std::string>{"keep.txt"});
}

TEST_F(CreateGDriveFolderTest, ACopyIsANewItemInTheTargetAndFoldersAreCopiedWithEverythingBelow) {
    const auto target = makeFolder("Target");
    const auto file = putFile("a b ü.txt", "alpha");
    worker()->copyFileIntoFolder(file.identifier, target.identifier);
    env.runUntilIdle();
    // The log entry is the operation's name, a bar and the path, which is empty because nothing
    // was downloaded.
    EXPECT_EQ(answers->log, std::vector<std::string>{"done:GoogleDriveCopy|"});
    const auto copy = childNamed(target.identifier, "a b ü.txt");
    ASSERT_TRUE(copy);
    // A new identifier shows a real second item. Had the file merely been added to the target, the
    // identifier would be the same and the source would list two parents, which the check below
    // excludes.
    EXPECT_NE(copy->identifier, file.identifier);
    EXPECT_EQ(contentOf(*copy), "alpha");
    EXPECT_EQ(parentsOf("root", "a b ü.txt"), std::vector<std::string>{drive->rootId()}) << "source gained a parent";

    answers->log.clear();
    const auto trip = makeFolder("Trip");
    putFile("one.txt", "1", trip.identifier);
    // The inner call makes "Photos" in "Trip" and the outer one makes "Day 1" inside it, so
    // pic.jpg lies three folders deep and the copy has to descend past the first level.
    const auto deep = makeFolder("Day 1", makeFolder("Photos", trip.identifier).identifier);
    putFile("pic.jpg", "jpeg", deep.identifier, "image/jpeg");
    worker()->copyFileIntoFolder(trip.identifier, target.identifier);
    env.runUntilIdle();
    // One answer for the whole tree, not one for each file or folder copied.
    EXPECT_EQ(answers->log, std::vector<std::string>{"done:GoogleDriveCopy|"});
    const auto tripCopy = childNamed(target.identifier, "Trip");
    ASSERT_TRUE(tripCopy);
    EXPECT_NE(tripCopy->identifier, trip.identifier);
    EXPECT_EQ(titlesIn(tripCopy->identifier), (std::vector<std::string>{"Photos", "one.txt"}));
    const auto photos = childNamed(tripCopy->identifier, "Photos");
    ASSERT_TRUE(photos);
    const auto day = childNamed(photos->identifier, "Day 1");
    ASSERT_TRUE(day);
    const auto pic = childNamed(day->identifier, "pic.jpg");
    ASSERT_TRUE(pic);
    EXPECT_EQ(contentOf(*pic), "jpeg");
    EXPECT_TRUE(childNamed(deep.identifier, "pic.jpg")) << "the original lost its file";
}

// The work list holds A and B while C is passed to the call itself, and all three must arrive. The
// operation name and the list are set before the call, since it starts the job.
TEST_F(CreateGDriveFolderTest, AWorkListCopyGoesThroughEveryItemThenAsksForAReload) {
    const auto target = makeFolder("Target");
    const auto a = putFile("A", "a"), b = putFile("B", "b"), c = putFile("C", "c");
    auto copier = worker();
    copier->setOperationName(CreateGDriveFolder::kFullArrayOperation);
    copier->setArrayOfItemsToUpload({a.identifier, b.identifier});
    copier->copyFileIntoFolder(c.identifier, target.identifier);
    env.runUntilIdle();
    // The name part of the answer is empty here, unlike the "GoogleDriveCopy" of a single copy,
    // and one reload is posted for the whole list.
    EXPECT_EQ(answers->log, std::vector<std::string>{"done:|"});
    EXPECT_EQ(reloadPosts.size(), 1u);
    EXPECT_EQ(titlesIn(target.identifier), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(titlesIn("root"), (std::vector<std::string>{"A", "B", "C", "Target"}));
}

// The same failing request is tried as a copy and as a move. The answer is the same for both, and
// only the alert's wording tells them apart.
TEST_F(CreateGDriveFolderTest, AFailedCopyOrMoveShowsItsAlertAndAnswersFailure) {
    const auto target = makeFolder("Target");
    const auto file = putFile("f.txt", "f");
    const struct {
        bool move;
        std::string message;
    } cases[] = {{false, "Can't copy file"}, {true, "Can't move file"}};
    for (const auto& c : cases) {
        answers->log.clear();
        failDrive(file.identifier, 1, 404);
        auto mover = worker();
        mover->setIsFileMooveOperation(c.move);
        mover->copyFileIntoFolder(file.identifier, target.identifier);
        env.runUntilIdle();
        EXPECT_EQ(answers->log, std::vector<std::string>{"failed:GoogleDriveCopy"});
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->message, c.message);
        // In the second round the flag was set to true, so this shows that the worker clears it
        // after a failure and that a later copy by the same worker would not turn into a move.
        EXPECT_FALSE(mover->isFileMooveOperation());
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    EXPECT_TRUE(children(target.identifier).empty());
}

// A successful move gives two answers: "deleted" for the source as soon as the work is idle, and
// "done" only once the clock has moved on by a second.
TEST_F(CreateGDriveFolderTest, ASingleMoveLeavesTheItemOnlyInTheTargetAndAnswersASecondLater) {
    const auto target = makeFolder("Target");
    const auto file = putFile("m.txt", "m");
    auto mover = worker();
    mover->setIsFileMooveOperation(true);
    mover->copyFileIntoFolder(file.identifier, target.identifier);
    mover.reset();
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"deleted:YES"});
    env.advanceBy(1.0);
    EXPECT_EQ(answers->log, (std::vector<std::string>{"deleted:YES", "done:GoogleDriveCopy|"}));
    // Exactly one parent, so the file was not left in both places.
    EXPECT_EQ(parentsOf(target.identifier, "m.txt"), std::vector<std::string>{target.identifier});
}

TEST_F(CreateGDriveFolderTest, ASingleMoveThatFailsLateAnswersOnlyTheFailure) {
    const auto target = makeFolder("Target");
    const auto file = putFile("m.txt", "m");
    failDrive(file.identifier, 1, 404);
    // The request fails, but only after three seconds, so the failure comes later than the one
    // second after which a quick move reports "done".
    emulator->faults().delayNext(file.identifier, 1, 3.0);
    auto mover = worker();
    mover->setIsFileMooveOperation(true);
    mover->copyFileIntoFolder(file.identifier, target.identifier);
    mover.reset();
    // Ten seconds outlast both the delay and that second, so a "done" sent without waiting for the
    // reply would be in the log by now.
    env.advanceBy(10.0);
    EXPECT_EQ(answers->log, std::vector<std::string>{"failed:GoogleDriveCopy"});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Can't move file");
    EXPECT_EQ(parentsOf("root", "m.txt"), std::vector<std::string>{drive->rootId()});
}

TEST_F(CreateGDriveFolderTest, ASlowSingleMoveAnswersWhenItIsDone) {
    const auto target = makeFolder("Target");
    const auto file = putFile("m.txt", "m");
    emulator->faults().delayNext(file.identifier, 1, 3.0);
    auto mover = worker();
    mover->setIsFileMooveOperation(true);
    mover->copyFileIntoFolder(file.identifier, target.identifier);
    mover.reset();
    // At two seconds the request is still held by its delay of three, so neither answer may have
    // come. By four seconds both are there, in the same order as for a quick move.
    env.advanceBy(2.0);
    EXPECT_TRUE(answers->log.empty());
    env.advanceBy(2.0);
    EXPECT_EQ(answers->log, (std::vector<std::string>{"deleted:YES", "done:GoogleDriveCopy|"}));
}

TEST_F(CreateGDriveFolderTest, CancelStopsOnlyThisWorkersRequestAndEndsItsJobWithOneFailure) {
    const auto target = makeFolder("Target");
    const auto file = putFile("slow.txt", "s");
    // Holds the copy for five seconds, so that it is still under way when it is cancelled.
    emulator->faults().delayNext("/copy", 1, 5.0);
    auto copier = worker();
    copier->copyFileIntoFolder(file.identifier, target.identifier);
    // The second worker answers to a log of its own, so its result cannot be mistaken for the
    // first one's.
    auto otherAnswers = std::make_shared<Answers>();
    auto other = CreateGDriveFolder::create();
    other->setGDriveFolderDelegate(otherAnswers);
    other->createFolderInParentFolderWithNewFolderName("root", "Other");
    // The other worker's folder is finished here, while the copy is still waiting.
    env.runUntilIdle();
    copier->cancelDownloadOperation();
    // Six seconds go past the held reply, so a reply that arrives after the cancel would show up
    // as a second answer.
    env.advanceBy(6.0);
    EXPECT_EQ(answers->log, std::vector<std::string>{"failed:GoogleDriveCopy|cancelled"});
    EXPECT_EQ(otherAnswers->log, std::vector<std::string>{"created:YES"});
}

}  // namespace
