#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FolderCopyScreenFixture.h"
#include "state/MovedSourceJournal.h"
#include "state/ReplaceJournal.h"
#include "support/OtherDevice.h"

namespace velt::testing {
namespace {

// How the program was stopped: by Ctrl-C (the program ends in order and starts again), or outright
// (the next start finds the run as it stood, never let go).
enum class StoppedBy { CtrlC, Kill };

// What happens between the stop and the next start: nothing, or the person (or another device) takes
// away what stood in the item's old place.
enum class Meanwhile { Nothing, SourceTakenAway };

struct StoppedTransfer {
    const char* what;
    Storage source;
    Storage destination;
    bool folder;
    bool move;
};

// Copies of a file of its own, between storages each way, and moves of a file and of folders (one
// that grows under a scratch name, one whose source is removed file by file).
constexpr StoppedTransfer kTransfers[] = {
    {"a file copied from the device to Dropbox", Storage::Device, Storage::Dropbox, false, false},
    {"a file copied from Dropbox to the device", Storage::Dropbox, Storage::Device, false, false},
    {"a file copied from the device to Google Drive", Storage::Device, Storage::GoogleDrive, false, false},
    {"a file moved from Dropbox to the device", Storage::Dropbox, Storage::Device, false, true},
    {"a folder moved from the device to Dropbox", Storage::Device, Storage::Dropbox, true, true},
    {"a folder moved from Dropbox to the device", Storage::Dropbox, Storage::Device, true, true},
};

bool says(const std::string& told, const std::string& words) { return told.find(words) != std::string::npos; }

class StoppedRunToldTest : public FolderCopyScreenFixture {
protected:
    const std::vector<Node> tree{{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(5000)}};
    const std::string bytes = sampleBytes(3000);

    // The next start after the stop; what it said, a line each.
    std::string startAgain(StoppedBy stop) {
        if (stop == StoppedBy::CtrlC) {
            screen.reset();
            nav.reset();
            // The clients of the new start reach the same emulated services.
            transport = std::make_shared<cloud_emulator::InProcessTransport>(emulator, kBase);
            restartProgram();
            pointDriveAtLoopback();
            linkAll();
        }
        std::string told;
        for (const auto& line : settleAtNextStart()) told += line + "\n";
        return told;
    }
    // The runs held as stopped outright go at last, so that none of them outlives its program. A run
    // truly stopped outright does nothing more: what these go on to record once let go (a removal whose
    // answer then never comes is kept for a start to look at) is no stopped run's, and a start takes
    // it up before the runs stopped by Ctrl-C begin.
    void letStoppedRunsGo() {
        env.advanceBy(kStoppedRunHeld);
        env.runUntilIdle();
        dismissAlerts();
        settleAtNextStart();
    }
    bool stands(const Place& folder, bool isFolder) {
        return isFolder ? folderAt(folder, "alpha").has_value() : fileAt(folder, "alpha").has_value();
    }
};

// A copy or a move stopped outright, then by Ctrl-C, before each of its requests' answers in turn, and
// started again, with the source left as it was or taken away meanwhile. A run stopped on its way is
// told, the same whichever way it was stopped, and every place the message says holds the item (or no
// longer does) holds it (or not) as the message says; nothing is left for a later start.
TEST_F(StoppedRunToldTest, AStoppedCopyOrMoveIsToldAsWhatStandsWhere) {
    int n = 0;
    // What the start said after a stop outright, by transfer and answers before the stop; none once the run ran to its end.
    std::map<std::pair<std::size_t, int>, std::string> toldAfterAKill;
    for (const StoppedBy stop : {StoppedBy::Kill, StoppedBy::CtrlC}) {
        // Those stopped outright go at last, before any program ends by Ctrl-C: in a test's one process a
        // run held past its program's end would hold that program's clients for good.
        if (stop == StoppedBy::CtrlC) letStoppedRunsGo();
        for (std::size_t t = 0; t < std::size(kTransfers); ++t) {
            const StoppedTransfer& transfer = kTransfers[t];
            bool ranToTheEnd = false;
            for (int answered = 0; !ranToTheEnd && answered < 20; ++answered) {
                for (const Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::SourceTakenAway}) {
                    // Taking the source away is the person's, whichever way the program stopped.
                    if (stop == StoppedBy::CtrlC && meanwhile == Meanwhile::SourceTakenAway) continue;
                    SCOPED_TRACE(std::string(transfer.what) + ", stopped after " + std::to_string(answered) + " answers " +
                                 (stop == StoppedBy::CtrlC ? "by Ctrl-C" : "outright") +
                                 (meanwhile == Meanwhile::SourceTakenAway ? ", its source taken away meanwhile" : ""));
                    const std::string tag = std::to_string(++n);
                    const Place from = makeFolderIn(root(transfer.source), "src" + tag);
                    const Place to = makeFolderIn(root(transfer.destination), "dst" + tag);
                    TransferHandOver handOver = transfer.move ? moveOutOf(from) : TransferHandOver{};
                    handOver.source = transfer.source;
                    handOver.sourceFolder = from.ref;
                    handOver.items.push_back(transfer.folder ? putTreeIn(from, "alpha", tree) : putFileIn(from, "alpha", bytes));
                    dismissAlerts();
                    open(handOver);
                    browseTo(transfer.destination, {"dst" + tag});
                    for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
                    // A run stopped outright is never answered; one stopped by Ctrl-C has ended before its answer comes.
                    emulator->faults().delayNext("", 1, stop == StoppedBy::Kill ? kStoppedRunHeld : 1000);
                    ASSERT_TRUE(ui().tapButton(transfer.move ? "Move Here" : "Copy Here"));
                    env.advanceBy(300);
                    env.runUntilIdle();
                    emulator->faults().clear();
                    ranToTheEnd = !screen->isRunning();
                    if (ranToTheEnd) {
                        EXPECT_FALSE(stop == StoppedBy::CtrlC && toldAfterAKill.contains(std::pair(t, answered))) << "ran to its end only now";
                        break;
                    }
                    if (meanwhile == Meanwhile::SourceTakenAway && stands(from, transfer.folder))
                        OtherDevice(env).make(listedNow({from.storage, from.ref}, "alpha"), Change::Deleted);

                    const std::string told = startAgain(stop);
                    if (meanwhile == Meanwhile::Nothing && stop == StoppedBy::Kill) toldAfterAKill[std::pair(t, answered)] = told;
                    if (stop == StoppedBy::CtrlC) EXPECT_EQ(told, toldAfterAKill[std::pair(t, answered)]) << "Ctrl-C and a kill told differently";
                    const bool inOldPlace = stands(from, transfer.folder);
                    const bool inNewPlace = stands(to, transfer.folder);
                    // A file's copy or move is told from the moment it went on its way until it stands whole in
                    // its new place alone.
                    if (!transfer.folder && answered > 0 && (!inNewPlace || (transfer.move && inOldPlace)))
                        EXPECT_FALSE(told.empty()) << "a stopped run went untold";
                    if (says(told, "is still in its old place"))
                        EXPECT_TRUE(inOldPlace) << "said to be in its old place, but it is not: " << told;
                    if (says(told, "no longer in its old place") || says(told, "nothing of it is left"))
                        EXPECT_FALSE(inOldPlace) << "said to be gone from its old place, but it is there: " << told;
                    if (says(told, "it is there now") || says(told, ", and is on") || says(told, ", and is in its new"))
                        EXPECT_TRUE(inNewPlace) << "said to be in its new place, but it is not: " << told;
                    if (says(told, "it is not there") || says(told, ", and is not on") || says(told, "nor on"))
                        EXPECT_FALSE(inNewPlace) << "said not to be in its new place, but it is: " << told;
                    EXPECT_TRUE(ReplaceJournal::pending().empty()) << "left for a later start";
                    EXPECT_TRUE(MovedSourceJournal::pending().empty()) << "left for a later start";
                    EXPECT_TRUE(settleAtNextStart().empty()) << "told again at the start after";
                }
            }
            EXPECT_TRUE(ranToTheEnd) << transfer.what << " never ended";
        }
    }
    // The answers held for the runs stopped by Ctrl-C come at last, to nobody.
    letStoppedRunsGo();
}

}  // namespace
}  // namespace velt::testing
