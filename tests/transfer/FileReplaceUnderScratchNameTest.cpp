#include <gtest/gtest.h>

#include <optional>

#include "FolderCopyScreenFixture.h"
#include "actions/StorageRequests.h"
#include "state/MovedSourceJournal.h"
#include "state/ReplaceJournal.h"
#include "transfer/InterruptedReplaces.h"

namespace velt::testing {
namespace {

// The destinations whose one-step replace would keep damaged bytes in the old file's place, the
// request that carries a new file's bytes there, and the one that carries its last bytes (after which
// the service makes the file), with the request that lists a folder.
struct ScratchDestination {
    Storage storage;
    const char* upload;
    const char* lastBytes;
    const char* listing;
};

constexpr ScratchDestination kScratchDestinations[] = {
    {Storage::SkyDrive, ":/content", ":/content", "/children"},
    {Storage::GoogleDrive, "/upload/drive/v3/files", "upload_id=", "/drive/v3/files?"},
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
                const TableCell cell(*this);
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
// gone only where the new file won, and what the start did is said in its own words: a move whose new
// file the start put in place says its source is still in its old place.
TEST_F(FileReplaceUnderScratchNameTest, AStopAtEachStepLeavesTheOldOrTheNewFileAfterTheNextStart) {
    int n = 0;
    for (const auto& destination : kScratchDestinations) {
        // A move's source, removed once the new file stands in the old one's place, from the device at
        // once and from a cloud by a request a stop may fall on.
        struct Trip {
            bool move;
            Storage source;
        };
        for (const auto [move, source] : {Trip{false, Storage::Device}, Trip{true, Storage::Device}, Trip{true, Storage::Dropbox}}) {
            bool oldWon = false;
            bool newWon = false;
            bool ranToTheEnd = false;
            bool stoppedWhileSourceWent = false;
            bool stoppedWhileTheNewOneTookItsPlace = false;
            for (int answered = 0; answered < 60 && !ranToTheEnd; ++answered) {
                const TableCell cell(*this);
                SCOPED_TRACE(std::string(storageTitle(destination.storage)) + (move ? " move from " : " copy from ") +
                             std::string(storageTitle(source)) + ", stopped after " + std::to_string(answered) + " answers");
                const Folders folders = askToReplace(source, destination.storage, move, std::to_string(++n));
                holdAfter(answered);
                ASSERT_TRUE(ui().pressAlertButton("YES"));
                env.advanceBy(300);
                env.runUntilIdle();
                emulator->faults().clear();
                ranToTheEnd = !screen->isRunning();
                const bool replaceOverAtTheStop = ReplaceJournal::pending().empty();
                // Once the record says the new file was complete, the start finishes the replace.
                const bool completeAtTheStop =
                    !replaceOverAtTheStop && ReplaceJournal::pending().front().step == ReplaceRecord::Step::Complete;
                const bool sourceAtTheStop = fileAt(folders.from, "one.pdf").has_value();

                const std::vector<std::string> told = settleAtNextStart();
                const std::string sourcePlace = source == Storage::Device ? "this device" : "Dropbox";

                EXPECT_EQ(namesIn(folders.to), std::vector<std::string>{"one.pdf"}) << "something was left beside the file";
                const auto now = fileAt(folders.to, "one.pdf");
                ASSERT_TRUE(now == old || now == fresh) << "the file under the name is neither the old nor the new one";
                EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the replace was left for a later start";
                ASSERT_LE(told.size(), 1u) << "the start spoke more than once";
                if (completeAtTheStop) {
                    EXPECT_EQ(now, fresh) << "a complete new file was taken away";
                    if (!told.empty()) { EXPECT_EQ(told[0].find("before the new one was complete"), std::string::npos) << told[0]; }
                }
                if (now == old) {
                    oldWon = true;
                    EXPECT_EQ(fileAt(folders.from, "one.pdf"), fresh) << "the source went, and the new file did not stay";
                    if (!told.empty()) { EXPECT_NE(told[0].find("has been put back"), std::string::npos) << told[0]; }
                } else {
                    newWon = true;
                    EXPECT_TRUE(!fileAt(folders.from, "one.pdf") || fileAt(folders.from, "one.pdf") == fresh);
                    // The replace was over and the run stood still: only the source's removal was left.
                    if (move && !ranToTheEnd && replaceOverAtTheStop) {
                        stoppedWhileSourceWent = true;
                        ASSERT_EQ(told.size(), 1u) << "a move stopped while its source went was not explained";
                        EXPECT_EQ(told[0], "Moving \"one.pdf\" to " +
                                               std::string(destination.storage == Storage::GoogleDrive ? "Google Drive" : "SkyDrive") +
                                               " was stopped after it had arrived whole; " +
                                               (sourceAtTheStop ? "it is still in its old place on " + sourcePlace + ", as a copy."
                                                                : "it is no longer in its old place on " + sourcePlace + "."));
                        EXPECT_EQ(fileAt(folders.from, "one.pdf").has_value(), sourceAtTheStop) << "the start removed the source";
                        EXPECT_TRUE(MovedSourceJournal::pending().empty()) << "the move is told again at a later start";
                    } else if (move && !ranToTheEnd) {
                        // The start put the new file in place: the source, removed only after that, is untouched.
                        stoppedWhileTheNewOneTookItsPlace = true;
                        EXPECT_EQ(fileAt(folders.from, "one.pdf"), fresh) << "the source went before the new file took its place";
                        ASSERT_EQ(told.size(), 1u) << "a move whose source stayed whole went unexplained";
                        EXPECT_NE(told[0].find("now stands in the old one's place. The moved \"one.pdf\" is still in its old place on " +
                                               sourcePlace + " too, as a copy."),
                                  std::string::npos)
                            << told[0];
                    } else if (!told.empty()) {
                        EXPECT_NE(told[0].find("now stands in the old one's place"), std::string::npos) << told[0];
                    }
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
            EXPECT_EQ(stoppedWhileSourceWent, source != Storage::Device)
                << "no stop fell while the moved file's source was being removed";
            EXPECT_EQ(stoppedWhileTheNewOneTookItsPlace, move) << "no stop fell while a moved file took the old one's place";
        }
    }
    // The stopped runs are let go at last, so that nothing of them outlives the test.
    env.advanceBy(kHeldForever);
    env.runUntilIdle();
    answerEveryAlert();
}

// Cancel is pressed while the new file's last bytes are with the service and its answer has not come:
// the service made the file before the put-back read the folder, or only after it. The Cancel ends at
// once, keeping the replace's record while the answer is out; once the answer comes, the file it made
// is gone, the old file stands whole and alone, the record is forgotten, and the Cancel says nothing was copied.
TEST_F(FileReplaceUnderScratchNameTest, ACancelledUploadThatLandsLateIsTakenAwayWhenItsAnswerComes) {
    enum class Made { BeforeThePutBack, AfterThePutBack };
    int n = 0;
    for (const auto& destination : kScratchDestinations) {
        for (Made made : {Made::BeforeThePutBack, Made::AfterThePutBack}) {
            SCOPED_TRACE(std::string(storageTitle(destination.storage)) +
                         (made == Made::BeforeThePutBack ? ", made before the put-back" : ", made after the put-back"));
            const Folders folders = askToReplace(Storage::Device, destination.storage, false, "late" + std::to_string(++n));
            if (made == Made::BeforeThePutBack) emulator->faults().delayNext(destination.lastBytes, 1, 30);
            else emulator->faults().holdNext(destination.lastBytes, 1, 30);
            ASSERT_TRUE(ui().pressAlertButton("YES"));
            env.advanceBy(1);
            ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
            ASSERT_TRUE(ui().tapButton("Cancel"));
            env.advanceBy(5);
            EXPECT_FALSE(screen->isRunning()) << "the Cancel waited for the upload's answer";
            EXPECT_EQ(ReplaceJournal::pending().size(), 1u) << "the record went while the upload could still land";

            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();
            EXPECT_EQ(namesIn(folders.to), std::vector<std::string>{"one.pdf"}) << "what the upload made was left";
            EXPECT_EQ(fileAt(folders.to, "one.pdf"), old);
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record outlived the answer";
            const auto told = ui().visibleAlert();
            ASSERT_TRUE(told) << "the Cancel said nothing";
            EXPECT_EQ(told->message, "Copy cancelled: nothing was copied.");
            dismissAlerts();
            EXPECT_EQ(fileAt(folders.from, "one.pdf"), fresh);
        }
    }
}

// Cancel is pressed while each request of the replace in turn is on its way, and every answer comes
// in the end: once the run and whatever it left to land have ended, the folder holds the old file or
// the new one under the name and nothing beside it, and no record is left for the next start.
TEST_F(FileReplaceUnderScratchNameTest, ACancelAtEachStepLeavesNoRecordOnceEverythingHasAnswered) {
    int n = 0;
    for (const auto& destination : kScratchDestinations) {
        bool ranToTheEnd = false;
        for (int answered = 0; answered < 60 && !ranToTheEnd; ++answered) {
            const TableCell cell(*this);
            SCOPED_TRACE(std::string(storageTitle(destination.storage)) + ", cancelled after " + std::to_string(answered) + " answers");
            const Folders folders = askToReplace(Storage::Device, destination.storage, false, "cancel" + std::to_string(++n));
            for (int i = 0; i < answered; ++i) emulator->faults().delayNext("", 1, 0);
            emulator->faults().delayNext("", 1, 30);
            ASSERT_TRUE(ui().pressAlertButton("YES"));
            env.advanceBy(1);
            ranToTheEnd = !screen->isRunning();
            if (!ranToTheEnd) ASSERT_TRUE(ui().tapButton("Cancel"));
            env.advanceBy(300);
            env.runUntilIdle();
            emulator->faults().clear();

            EXPECT_EQ(namesIn(folders.to), std::vector<std::string>{"one.pdf"}) << "something was left beside the file";
            const auto now = fileAt(folders.to, "one.pdf");
            EXPECT_TRUE(now == old || now == fresh) << "the file under the name is neither the old nor the new one";
            EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record was left for the next start";
            answerEveryAlert();
        }
        EXPECT_TRUE(ranToTheEnd) << "the run never ended";
    }
}

// The service made the file of a cancelled upload, and someone renamed it (in the service's own pages)
// before the upload's answer came: it is theirs now. The answer's removal leaves it under its new name,
// whether the service's version changed with the rename or not; the old file stands whole and the
// replace's record is forgotten.
TEST_F(FileReplaceUnderScratchNameTest, ACancelledUploadRenamedBeforeItsAnswerComesIsLeftUnderItsNewName) {
    int n = 0;
    for (const auto& destination : kScratchDestinations) {
        SCOPED_TRACE(std::string(storageTitle(destination.storage)));
        const Folders folders = askToReplace(Storage::Device, destination.storage, false, "renamed" + std::to_string(++n));
        emulator->faults().delayNext(destination.lastBytes, 1, 30);
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
        const auto records = ReplaceJournal::pending();
        ASSERT_EQ(records.size(), 1u);
        const ListedItem made = listedNow({destination.storage, folders.to.ref}, records[0].arrivingName());
        ASSERT_FALSE(made.id.empty()) << "the service made no file before its answer";
        bool renamed = false;
        auto someoneElse = StorageRequests::create();
        someoneElse->rename(made, "kept.pdf", [&](platform::foundation::Result<std::string> done) { renamed = done.ok(); });
        env.runUntilIdle();
        ASSERT_TRUE(renamed);

        ASSERT_TRUE(ui().tapButton("Cancel"));
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        EXPECT_EQ(namesIn(folders.to), (std::vector<std::string>{"kept.pdf", "one.pdf"})) << "the renamed file was removed";
        EXPECT_EQ(fileAt(folders.to, "kept.pdf"), fresh);
        EXPECT_EQ(fileAt(folders.to, "one.pdf"), old);
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the record outlived the answer";
        const auto told = ui().visibleAlert();
        ASSERT_TRUE(told) << "the Cancel said nothing";
        EXPECT_EQ(told->message, "Copy cancelled: nothing was copied.");
        dismissAlerts();
    }
}

// Cancel is pressed while the new file's last bytes are with the service, which makes the file only
// after the put-back read the folder, and the answer never comes (the program stops first). The next
// start finds the folder out of reach: the record stays, nothing is touched, and the person is told
// why. The start after that removes every item under the upload's exact scratch name that holds what
// was sent (Google Drive lets two items share one, as a second upload of it would make), leaves the old
// file and a person's item of a name that only resembles it, and forgets the record.
TEST_F(FileReplaceUnderScratchNameTest, AnUploadWhoseAnswerNeverComesIsTakenAwayAtALaterStart) {
    int n = 0;
    for (const auto& destination : kScratchDestinations) {
        SCOPED_TRACE(std::string(storageTitle(destination.storage)));
        const Folders folders = askToReplace(Storage::Device, destination.storage, false, "lost" + std::to_string(++n));
        emulator->faults().holdNext(destination.lastBytes, 1, 30);
        emulator->faults().delayNext(destination.lastBytes, 1, kHeldForever);
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(1);
        ASSERT_TRUE(ui().tapButton("Cancel"));
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        const auto left = ReplaceJournal::pending();
        ASSERT_EQ(left.size(), 1u) << "the record went before the upload's end was known";
        const std::string scratch = left[0].arrivingName();
        ASSERT_EQ(namesIn(folders.to), (std::vector<std::string>{"one.pdf", scratch})) << "the service made no file";
        if (destination.storage == Storage::GoogleDrive) putFileIn(folders.to, scratch, fresh);
        putFileIn(folders.to, scratch + " 1", "the person's own");
        const auto before = namesIn(folders.to);

        std::vector<std::string> told;
        emulator->faults().failNext(destination.listing, 50, 500);
        InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        EXPECT_EQ(ReplaceJournal::pending().size(), 1u) << "a folder out of reach lost the record";
        EXPECT_EQ(namesIn(folders.to), before) << "a folder out of reach was changed";
        ASSERT_EQ(told.size(), 1u) << "a replace left as it was went unexplained";
        EXPECT_NE(told[0].find("Replacing \"one.pdf\" on " + std::string(destination.storage == Storage::SkyDrive ? "SkyDrive" : "Google Drive") +
                               " was stopped and can't be put right now"),
                  std::string::npos) << told[0];

        InterruptedReplaces::settle([&](const std::string& message) { told.push_back(message); });
        env.advanceBy(300);
        env.runUntilIdle();
        EXPECT_EQ(namesIn(folders.to), (std::vector<std::string>{"one.pdf", scratch + " 1"}));
        EXPECT_EQ(fileAt(folders.to, "one.pdf"), old);
        EXPECT_EQ(fileAt(folders.to, scratch + " 1"), "the person's own");
        EXPECT_TRUE(ReplaceJournal::pending().empty());
        ASSERT_EQ(told.size(), 2u);
        EXPECT_NE(told[1].find("\"one.pdf\" has been put back"), std::string::npos) << told[1];
        answerEveryAlert();
    }
    // The answers held are let go at last, so that nothing of the runs outlives the test.
    env.advanceBy(kHeldForever);
    env.runUntilIdle();
    answerEveryAlert();
}

}  // namespace
}  // namespace velt::testing
