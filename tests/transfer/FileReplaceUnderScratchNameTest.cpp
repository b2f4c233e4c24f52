#include <gtest/gtest.h>

#include <optional>

#include "FolderCopyScreenFixture.h"
#include "state/ReplaceJournal.h"
#include "transfer/InterruptedReplaces.h"

namespace velt::testing {
namespace {

// The destinations whose one-step replace would keep damaged bytes in the old file's place, and the
// request that carries a new file's bytes there.
struct ScratchDestination {
    Storage storage;
    const char* upload;
};

constexpr ScratchDestination kScratchDestinations[] = {
    {Storage::SkyDrive, ":/content"},
    {Storage::GoogleDrive, "/upload/drive/v3/files"},
};

// Far beyond any wait of a run: a request held this long is never answered while the test looks.
constexpr double kHeldForever = 1e7;

class FileReplaceUnderScratchNameTest : public FolderCopyScreenFixture {
protected:
    const std::string fresh = sampleBytes(64 * 1024);
    const std::string old = "the old pdf";

    struct Folders {
        Place from;
        Place to;
    };
    // The old file in a new destination folder, the new one in a new source folder, the screen open
    // on the destination and the copy or move confirmed up to its replace question.
    Folders askToReplace(Storage source, Storage destination, bool move, const std::string& tag) {
        const Folders folders{makeFolderIn(root(source), "src" + tag), makeFolderIn(root(destination), "dst" + tag)};
        putFileIn(folders.to, "one.pdf", old);
        TransferHandOver handOver;
        handOver.source = source;
        handOver.sourceFolder = folders.from.ref;
        handOver.isForMoveOperation = move;
        handOver.items.push_back(putFileIn(folders.from, "one.pdf", fresh));
        open(handOver);
        browseTo(destination, {"dst" + tag});
        EXPECT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
        return folders;
    }
    // Every request after the first `answered` ones is held: the run stands still there, as one
    // killed at that moment would.
    void holdAfter(int answered) {
        for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
        emulator->faults().delayNext("", 1, kHeldForever);
    }
    void answerEveryAlert() {
        for (auto shown = ui().visibleAlert(); shown; shown = ui().visibleAlert())
            ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
    }
};

// The new file's bytes are damaged on their way up. The service has them checked before they could
// stand under the name: the old file stays whole and alone, the person is told so, and a move keeps
// its source.
TEST_F(FileReplaceUnderScratchNameTest, ADamagedUploadLeavesTheOldFileWholeAndSaysSo) {
    int n = 0;
    for (const auto& destination : kScratchDestinations) {
        for (Storage source : {Storage::Device, Storage::Dropbox}) {
            for (bool move : {false, true}) {
                SCOPED_TRACE(std::string(storageTitle(source)) + " -> " + std::string(storageTitle(destination.storage)) +
                             (move ? " move" : " copy"));
                const Folders folders = askToReplace(source, destination.storage, move, std::to_string(++n));
                emulator->faults().corruptNext(destination.upload, 1, 1000);
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();

                const auto notice = ui().visibleAlert();
                ASSERT_TRUE(notice) << "the failure went unreported";
                EXPECT_NE(notice->message.find("The old \"one.pdf\" is kept as it was."), std::string::npos) << notice->message;
                EXPECT_EQ(namesIn(folders.to), std::vector<std::string>{"one.pdf"});
                EXPECT_EQ(fileAt(folders.to, "one.pdf"), old) << "the damaged bytes took the old file's place";
                EXPECT_EQ(fileAt(folders.from, "one.pdf"), fresh) << "the source went";
                EXPECT_TRUE(ReplaceJournal::pending().empty());
                answerEveryAlert();
                EXPECT_FALSE(screen->isRunning());
            }
        }
    }
}

// The run is stopped outright before each of its requests in turn (the upload under the scratch
// name, the check, the old file stepping aside, the new one taking its name, the old one's removal,
// a move's source going) and the program started again: after each, the folder holds exactly the old
// file or the new one under the name and nothing beside it, no record is left, a move's source is
// gone only where the new file won, and what the start did is said in its own words.
TEST_F(FileReplaceUnderScratchNameTest, AStopAtEachStepLeavesTheOldOrTheNewFileAfterTheNextStart) {
    int n = 0;
    for (const auto& destination : kScratchDestinations) {
        for (bool move : {false, true}) {
            bool oldWon = false;
            bool newWon = false;
            bool ranToTheEnd = false;
            for (int answered = 0; answered < 60 && !ranToTheEnd; ++answered) {
                SCOPED_TRACE(std::string(storageTitle(destination.storage)) + (move ? " move" : " copy") + ", stopped after " +
                             std::to_string(answered) + " answers");
                const Folders folders = askToReplace(Storage::Device, destination.storage, move, std::to_string(++n));
                holdAfter(answered);
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();
                ranToTheEnd = !screen->isRunning();

                std::vector<std::string> told;
                InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
                env.advanceBy(300);
                env.runUntilIdle();

                EXPECT_EQ(namesIn(folders.to), std::vector<std::string>{"one.pdf"}) << "something was left beside the file";
                const auto now = fileAt(folders.to, "one.pdf");
                ASSERT_TRUE(now == old || now == fresh) << "the file under the name is neither the old nor the new one";
                EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for a later start";
                ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
                if (now == old) {
                    oldWon = true;
                    EXPECT_EQ(fileAt(folders.from, "one.pdf"), fresh) << "the source went, and the new file did not stay";
                    if (!told.empty()) { EXPECT_NE(told[0].find("has been put back"), std::string::npos) << told[0]; }
                } else {
                    newWon = true;
                    EXPECT_TRUE(!fileAt(folders.from, "one.pdf") || fileAt(folders.from, "one.pdf") == fresh);
                    if (!told.empty()) { EXPECT_NE(told[0].find("now stands in the old one's place"), std::string::npos) << told[0]; }
                }
                if (ranToTheEnd) {
                    EXPECT_EQ(now, fresh) << "a run that ended left the old file";
                    EXPECT_TRUE(told.empty()) << "a finished run left work for the start";
                    EXPECT_EQ(!move, fileAt(folders.from, "one.pdf").has_value()) << "a finished move kept, or a copy lost, its source";
                }
                answerEveryAlert();
            }
            EXPECT_TRUE(ranToTheEnd) << "the run never ended";
            EXPECT_TRUE(oldWon && newWon) << "the stops did not reach both sides of the replace";
        }
    }
    // The stopped runs are let go at last, so that nothing of them outlives the test.
    env.advanceBy(kHeldForever);
    env.runUntilIdle();
    answerEveryAlert();
}

}  // namespace
}  // namespace velt::testing
