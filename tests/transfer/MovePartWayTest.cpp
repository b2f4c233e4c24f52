#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "actions/SingleFileTransfer.h"
#include "state/MovedSourceJournal.h"

namespace velt::testing {
namespace {

// How the start's messages name a storage, as where a move went and as where it came from.
std::string movePlaceTo(Storage storage) {
    if (storage == Storage::Device) return "the device";
    if (storage == Storage::GoogleDrive) return "Google Drive";
    return std::string(storageTitle(storage));
}
std::string movePlaceFrom(Storage storage) {
    return storage == Storage::Device ? "this device" : movePlaceTo(storage);
}

struct MoveTrip {
    Storage source;
    Storage destination;
};

class MovePartWayTest : public FolderCopyScreenFixture {
protected:
    const std::string bytes = sampleBytes(40 * 1024);
    const std::vector<Node> tree{{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(5000)}};

    // Lets the runs held as stopped go at last, so that nothing of them outlives the test.
    void letStoppedRunsGo() {
        env.advanceBy(kStoppedRunHeld);
        env.runUntilIdle();
        dismissAlerts();
    }
};

// A single file moved between two storages, by the transfer screen's run and on its own (as the file's
// actions move it), the program stopped outright before each of its requests' answers in turn and
// started again. Wherever the file may be in both places, the start says so once, each place as it
// finds it then, and removes nothing; a run that ended leaves nothing to say.
TEST_F(MovePartWayTest, AFileMovedAndStoppedAtEachRequestIsExplainedOnceAtTheNextStart) {
    constexpr MoveTrip kTrips[] = {
        {Storage::Device, Storage::Dropbox}, {Storage::Dropbox, Storage::Device}, {Storage::SkyDrive, Storage::GoogleDrive}};
    std::vector<std::shared_ptr<SingleFileTransfer>> stoppedOnTheirOwn;
    bool toldSending = false;
    bool toldArrived = false;
    bool toldInBothPlaces = false;
    int n = 0;
    for (const auto& trip : kTrips) {
        for (const bool byTheRun : {true, false}) {
            SCOPED_TRACE(std::string(storageTitle(trip.source)) + " to " + std::string(storageTitle(trip.destination)) +
                         (byTheRun ? " by the run" : " on its own"));
            const std::string moving = "Moving \"a.txt\" to " + movePlaceTo(trip.destination) + " was stopped ";
            const std::string inOldPlace = "in its old place on " + movePlaceFrom(trip.source);
            const std::string newPlace = "on " + movePlaceTo(trip.destination);
            bool toldOfIt = false;
            bool ranToTheEnd = false;
            for (int answered = 0; answered < 40 && !ranToTheEnd; ++answered) {
                SCOPED_TRACE("stopped after " + std::to_string(answered) + " answers");
                const std::string tag = std::to_string(++n);
                const Place from = makeFolderIn(root(trip.source), "src" + tag);
                const Place to = makeFolderIn(root(trip.destination), "dst" + tag);
                TransferHandOver handOver = moveOutOf(from);
                handOver.items.push_back(putFileIn(from, "a.txt", bytes));
                // Listed before the stop is set: the file as the person's row showed it.
                const ListedItem listed = listedNow({trip.source, from.ref}, "a.txt");
                if (byTheRun) {
                    open(handOver);
                    browseTo(trip.destination, {"dst" + tag});
                }
                for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
                emulator->faults().delayNext("", 1, kStoppedRunHeld);
                const auto answer = std::make_shared<bool>(false);
                if (byTheRun) {
                    ASSERT_TRUE(ui().tapButton("Move Here"));
                } else {
                    auto transfer =
                        SingleFileTransfer::create(listed, FolderAddress{trip.destination, to.ref}, SingleFileTransfer::Kind::Move);
                    transfer->start({}, [answer](const SingleFileTransfer::Outcome&) { *answer = true; });
                    stoppedOnTheirOwn.push_back(transfer);
                }
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();
                ranToTheEnd = byTheRun ? !screen->isRunning() : *answer;
                const bool sourceAtTheStop = fileAt(from, "a.txt") == bytes;
                const bool arrivedAtTheStop = fileAt(to, "a.txt") == bytes;

                const std::vector<std::string> told = settleAtNextStart();

                EXPECT_EQ(fileAt(from, "a.txt") == bytes, sourceAtTheStop) << "the start touched the source";
                EXPECT_EQ(fileAt(to, "a.txt") == bytes, arrivedAtTheStop) << "the start touched the destination";
                EXPECT_TRUE(MovedSourceJournal::pending().empty()) << "the move was left for a later start";
                ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
                if (ranToTheEnd) {
                    EXPECT_TRUE(told.empty()) << "a finished move left work for the start: " << told[0];
                    EXPECT_TRUE(arrivedAtTheStop && !sourceAtTheStop) << "a finished move is not in its new place alone";
                } else if (told.empty()) {
                    EXPECT_FALSE(arrivedAtTheStop) << "a file in both places went unexplained";
                    EXPECT_TRUE(sourceAtTheStop);
                } else if (told[0].starts_with(moving + "before it was known to have arrived; ")) {
                    // Each place as the start found it.
                    toldOfIt = toldSending = true;
                    toldInBothPlaces = toldInBothPlaces || arrivedAtTheStop;
                    EXPECT_EQ(told[0], moving + "before it was known to have arrived; it is still " + inOldPlace +
                                           (arrivedAtTheStop ? ", and is " + newPlace + " too." : ", and is not " + newPlace + "."));
                    EXPECT_TRUE(sourceAtTheStop) << "said to be in its old place, but it is not";
                } else {
                    toldOfIt = toldArrived = true;
                    toldInBothPlaces = toldInBothPlaces || sourceAtTheStop;
                    EXPECT_EQ(told[0], moving + "after it had arrived whole; " +
                                           (sourceAtTheStop ? "it is still " + inOldPlace + ", as a copy." : "it is no longer " + inOldPlace + "."));
                    EXPECT_TRUE(arrivedAtTheStop) << "said to have arrived, but it has not";
                }
                EXPECT_TRUE(settleAtNextStart().empty()) << "the move was told again";
                dismissAlerts();
            }
            EXPECT_TRUE(ranToTheEnd) << "the move never ended";
            EXPECT_TRUE(toldOfIt) << "no stop was explained";
        }
    }
    EXPECT_TRUE(toldSending && toldArrived) << "the stops did not reach both sides of the arrival";
    EXPECT_TRUE(toldInBothPlaces) << "no stop left the file in both places";
    letStoppedRunsGo();
}

// Cancel is pressed while a move's source is being removed: of a folder moved file by file (while its
// files go, once they have gone and its emptied folders go, as its last folder goes), of a file moved
// on its own, and of a file that replaced one under a scratch name first. The item stays whole in its
// new place, the run's answer says what is left in the old one as a look then finds it (a removal
// the service took up before the Cancel is done), the record of the removal ends with the Cancel, and
// the next start has nothing to say of a stop the person never had.
TEST_F(MovePartWayTest, ACancelWhileAMovesSourceGoesSaysWhatIsLeftWhereAndLeavesTheStartNothingToTell) {
    enum class What { Folder, File, FileReplacing };
    struct Case {
        const char* what;
        What item;
        MoveTrip trip;
        const char* told;
        // Removals served before the one the Cancel comes during.
        int passing = 0;
    };
    const Case kCases[] = {
        {"a folder",
         What::Folder,
         {Storage::Dropbox, Storage::Device},
         "Moving \"Shared\" to the device was cancelled after it had arrived whole; some of it is still in "
         "its old place on "
         "Dropbox, as a copy."},
        {"a file",
         What::File,
         {Storage::Dropbox, Storage::Device},
         "Moving \"a.txt\" to the device was cancelled after it had arrived whole; it is no longer in its old "
         "place on Dropbox."},
        {"a folder whose files have gone",
         What::Folder,
         {Storage::Dropbox, Storage::Device},
         "Moving \"Shared\" to the device was cancelled after it had arrived whole; only its emptied folder is "
         "still in its old place on Dropbox.",
         2},
        {"a folder whose last folder goes",
         What::Folder,
         {Storage::Dropbox, Storage::Device},
         "Moving \"Shared\" to the device was cancelled after it had arrived whole; nothing of it is left in its "
         "old place on Dropbox.",
         3},
        {"a file replacing one",
         What::FileReplacing,
         {Storage::Dropbox, Storage::SkyDrive},
         "Moving \"a.txt\" to SkyDrive was cancelled after it had arrived whole; it is no longer in its old "
         "place on Dropbox."},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string tag = "c" + std::to_string(++n);
        const Place from = makeFolderIn(root(c.trip.source), "src" + tag);
        const Place to = makeFolderIn(root(c.trip.destination), "dst" + tag);
        const std::string name = c.item == What::Folder ? "Shared" : "a.txt";
        if (c.item == What::FileReplacing) putFileIn(to, name, "the old one");
        TransferHandOver handOver = moveOutOf(from);
        handOver.items.push_back(c.item == What::Folder ? putTreeIn(from, name, tree)
                                                        : putFileIn(from, name, bytes));
        open(handOver);
        browseTo(c.trip.destination, {"dst" + tag});
        if (c.passing > 0) emulator->faults().passNext("files/delete", c.passing);
        emulator->faults().delayNext("files/delete", 1, 60);
        ASSERT_TRUE(ui().tapButton("Move Here"));
        env.runUntilIdle();
        if (c.item == What::FileReplacing) {
            ASSERT_TRUE(ui().pressAlertButton("YES"));
        }
        env.advanceBy(5);
        env.runUntilIdle();
        ASSERT_TRUE(screen->isRunning()) << "the move ended before the Cancel";
        ASSERT_EQ(MovedSourceJournal::pending().size(), 1u) << "the source's removal had not begun";

        ASSERT_TRUE(ui().tapButton("Cancel"));
        env.advanceBy(120);
        env.runUntilIdle();
        emulator->faults().clear();

        EXPECT_FALSE(screen->isRunning());
        EXPECT_TRUE(MovedSourceJournal::pending().empty()) << "the cancelled removal kept its record";
        if (c.item == What::Folder) {
            for (const auto& node : tree)
                EXPECT_EQ(fileAt(to, name + "/" + node.path), node.bytes) << node.path;
        } else {
            EXPECT_EQ(fileAt(to, name), bytes);
        }
        const std::string said = dismissAlerts();
        EXPECT_NE(said.find(c.told), std::string::npos) << said;
        EXPECT_TRUE(settleAtNextStart().empty()) << "the start told of a stop the person never had";
    }
}

}  // namespace
}  // namespace velt::testing
