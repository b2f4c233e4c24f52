#include <gtest/gtest.h>

#include <map>

#include "app/ShellClasses.h"
#include "actions/StorageRequests.h"
#include "state/MovedSourceJournal.h"
#include "state/NotificationNames.h"
#include "state/ReplaceJournal.h"
#include "state/ScratchFolder.h"
#include "state/WrittenLog.h"
#include "services/DonloadFolders.h"
#include "services/UploadFolders.h"
#include "support/FolderJobFixture.h"
#include "transfer/TransferRun.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

struct Recorder : ViewProgressValue, ViewProgressValueDownload, velt::testing::FolderJobRecord {
    void valueOfProgressView(float) override {}
    void valueOfProgressViewDownload(float) override {}
    void folderUploadEnded(UploadFolders& sender) override { recordEnd(sender); }
    void folderDownloadEnded(DonloadFolders& sender) override { recordEnd(sender); }
};

// Folder transfers stopped as by Ctrl-C while a request is on its way, then Velt Files started again
// on the same home: what is on disk is whole, nothing is lost, and the same work run again completes.
class StoppedWorkTest : public velt::testing::FolderJobFixture {
protected:
    StoppedWorkTest() {
        registerShellClasses();
        linkDropbox();
    }

    // A replace's new folder laid out by hand under its scratch name on Dropbox, recorded as the run
    // records what it writes there as the service answers: the folder, then each file by its identity
    // and version.
    void recordArrivingAsWritten(const ReplaceRecord& record, const FolderAddress& arriving) {
        ASSERT_TRUE(WrittenLog::wroteInCloud(record.tag, "", true, record.arrivingId, "").ok());
        StorageRequests::create()->list(arriving, [&](auto listed) {
            ASSERT_TRUE(listed.ok());
            for (const auto& entry : listed.value())
                ASSERT_TRUE(WrittenLog::wroteInCloud(record.tag, entry.name, entry.isFolder, entry.id, entry.revision).ok());
        });
        env.runUntilIdle();
    }

    // The program started again after a stop; what its first screen says, once the start's work is done.
    auto alertAfterRestart() {
        restartProgram();
        launch();
        env.runUntilIdle();
        return ui().visibleAlert();
    }

    // Each file found is one of `expected`, whole.
    static void expectOnlyWholeFiles(const Files& found, const Files& expected) {
        for (const auto& [name, bytes] : found) {
            auto wanted = expected.find(name);
            ASSERT_NE(wanted, expected.end()) << "left behind: " << name;
            EXPECT_EQ(bytes, wanted->second) << "half-written: " << name;
        }
    }
    static void put(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        writeFile(file, bytes);
    }
    fs::path dropboxFolder(const std::string& path) {
        return emulator->serviceRoot("dropbox") / "files" / fs::path(path).relative_path();
    }
    // The program ends while the job waits on its request, and starts again (the stop leaves the
    // job's end unannounced: nobody is left to hear it).
    void stopWhileWaitingAndStartAgain(const Recorder& recorder) {
        env.runUntilIdle();
        env.advanceBy(1);
        ASSERT_EQ(recorder.ends, 0) << "the job ended before the stop";
        restartProgram();
        launch();
        EXPECT_FALSE(ui().visibleAlert()) << "a start after a stop has nothing to complain about";
    }

    std::shared_ptr<Recorder> download(const std::string& folder) {
        auto recorder = std::make_shared<Recorder>();
        auto worker = DonloadFolders::create();
        worker->setDelegatePrgoressDownload(recorder);
        worker->createFolderPathToPathIsCopyOperation({}, folder + "/", documents().string() + "/", false);
        return recorder;
    }
    std::shared_ptr<Recorder> upload(const std::string& folder, const std::string& to, bool copy) {
        auto recorder = std::make_shared<Recorder>();
        auto worker = UploadFolders::create();
        worker->setDelegatePrgoress(recorder);
        worker->upLoadFoldersAtToPathWithArrayIsCopyOperation((documents() / folder).string(), to, {}, copy);
        return recorder;
    }
};

TEST_F(StoppedWorkTest, AFolderDownloadStoppedHalfwayLeavesOnlyWholeFilesAndCompletesWhenRunAgain) {
    const Files remote{{"x.txt", "first file"}, {"C/y.txt", "second file"}, {"C/z.txt", "third file"}};
    for (const auto& [name, bytes] : remote) putDropboxFile("/Work/A/" + name, bytes);
    emulator->faults().delayNext("files/download", 1, 0.5);
    emulator->faults().delayNext("files/download", 5, 30);

    stopWhileWaitingAndStartAgain(*download("/Work/A"));
    const auto afterStop = filesUnder(documents() / "A");
    expectOnlyWholeFiles(afterStop, remote);
    EXPECT_LT(afterStop.size(), remote.size()) << "the stop came after the last file";

    const auto again = download("/Work/A");
    afterStart(*again, true);
    EXPECT_TRUE(again->succeeded);
    EXPECT_EQ(filesUnder(documents() / "A"), remote);
}

TEST_F(StoppedWorkTest, AFolderMoveStoppedHalfwayLosesNothingOnTheDevice) {
    const Files trip{{"one.txt", "one"}, {"two/two.txt", "two"}, {"two/three.txt", "three"}};
    for (const auto& [name, bytes] : trip) put(documents() / "Trip" / name, bytes);
    makeDropboxFolder("/Work");
    emulator->faults().delayNext("files/upload", 1, 0.5);
    emulator->faults().delayNext("files/upload", 5, 30);

    stopWhileWaitingAndStartAgain(*upload("Trip", "/Work", false));
    EXPECT_EQ(filesUnder(documents() / "Trip"), trip) << "a move keeps its source until every copy is confirmed";
    expectOnlyWholeFiles(filesUnder(dropboxFolder("/Work/Trip")), trip);
}

// What a run killed outright leaves in the scratch folders (a relay's file, a preview's download) is
// gone once Velt Files has started again.
TEST_F(StoppedWorkTest, ScratchSpaceOfAKilledRunIsSweptAtTheNextStart) {
    for (auto kind : {ScratchFolder::Kind::TempFilesFolder, ScratchFolder::Kind::TempFolder}) {
        put(ScratchFolder::root(kind) / "relay-1" / "half.bin", "half a file");
    }
    put(documents() / "mine.txt", "the person's file");
    restartProgram();
    launch();
    EXPECT_FALSE(fs::exists(ScratchFolder::root(ScratchFolder::Kind::TempFilesFolder)));
    EXPECT_FALSE(fs::exists(ScratchFolder::root(ScratchFolder::Kind::TempFolder)));
    EXPECT_EQ(readFile(documents() / "mine.txt"), "the person's file");
}

// A folder replace killed while its new tree grew under its scratch name beside the old one: the
// next start takes the partial tree away, the old one stays as it was, and the person is told once.
TEST_F(StoppedWorkTest, AReplaceKilledHalfwayIsPutBackAtTheNextStartAndTold) {
    const Files old{{"old.txt", "the old tree"}, {"inner/old-deep.txt", "deep in the old tree"}};
    for (const auto& [name, bytes] : old) putDropboxFile("/Target/Shared/" + name, bytes);
    ReplaceRecord record(Storage::Dropbox, "Target", "Shared",
                         ReplacedItem(ListedItem({Storage::Dropbox, "Target", "Shared"}, true, env.clock().now())));
    record.tag = ReplaceJournal::freshTag();
    putDropboxFile("/Target/" + record.arrivingName() + "/new-1.txt", "one of the new files");
    // As the run recorded it when Dropbox answered with the folder it made.
    StorageRequests::create()->list({Storage::Dropbox, "Target"}, [&](auto listed) {
        ASSERT_TRUE(listed.ok());
        for (const auto& entry : listed.value())
            if (entry.name == record.arrivingName()) record.arrivingId = entry.id;
    });
    env.runUntilIdle();
    ASSERT_FALSE(record.arrivingId.empty());
    recordArrivingAsWritten(record, {Storage::Dropbox, "Target/" + record.arrivingName()});
    ASSERT_TRUE(ReplaceJournal::record(record).ok());

    const auto told = alertAfterRestart();
    ASSERT_TRUE(told) << "the person was not told";
    EXPECT_EQ(told->message, "Replacing \"Shared\" on Dropbox was stopped before the new one was complete; the old \"Shared\" has been put back.");
    EXPECT_EQ(filesUnder(dropboxFolder("/Target")), (Files{{"Shared/old.txt", "the old tree"}, {"Shared/inner/old-deep.txt", "deep in the old tree"}}));
    EXPECT_TRUE(ReplaceJournal::pending().empty());

    // Said once: the start after has nothing to say.
    ASSERT_TRUE(ui().pressAlertButton(told->buttons.front()));
    EXPECT_FALSE(alertAfterRestart());
}

// The same on SkyDrive, whose session the start renews from the keychain: the settling must reach it.
TEST_F(StoppedWorkTest, AReplaceKilledHalfwayOnSkyDriveIsPutBackAtTheNextStartAndTold) {
    linkSkyDrive();
    const auto target = graph->addFolder(graph->rootId(), "Target");
    ASSERT_TRUE(target.ok());
    const auto shared = graph->addFolder(target.value(), "Shared");
    ASSERT_TRUE(shared.ok());
    ASSERT_TRUE(graph->addFile(shared.value(), "old.txt", "the old tree").ok());
    ListedItem old({Storage::SkyDrive, target.value(), "Shared", shared.value()}, true, env.clock().now());
    old.id = shared.value();
    ReplaceRecord record(Storage::SkyDrive, target.value(), "Shared", ReplacedItem(old));
    record.tag = ReplaceJournal::freshTag();
    const auto arriving = graph->addFolder(target.value(), record.arrivingName());
    ASSERT_TRUE(arriving.ok());
    const auto newFile = graph->addFile(arriving.value(), "new-1.txt", "one of the new files");
    ASSERT_TRUE(newFile.ok());
    record.arrivingId = arriving.value();
    // As the run recorded them when SkyDrive answered (its session is renewed only at the start).
    ASSERT_TRUE(WrittenLog::wroteInCloud(record.tag, "", true, record.arrivingId, "").ok());
    ASSERT_TRUE(WrittenLog::wroteInCloud(record.tag, "new-1.txt", false, newFile.value(), graph->eTagOf(newFile.value())).ok());
    ASSERT_TRUE(ReplaceJournal::record(record).ok());

    const auto told = alertAfterRestart();
    ASSERT_TRUE(told) << "the person was not told";
    EXPECT_EQ(told->message, "Replacing \"Shared\" on SkyDrive was stopped before the new one was complete; the old \"Shared\" has been put back.");
    EXPECT_FALSE(graph->childId(target.value(), record.arrivingName())) << "the partial tree stayed";
    EXPECT_TRUE(graph->childId(shared.value(), "old.txt"));
    EXPECT_TRUE(ReplaceJournal::pending().empty());
}

// A file moved from the device into Dropbox by a transfer run, the program ended as by Ctrl-C while
// the upload's answer is still out: the run lets go without a word, so the next start says where the
// file is as it finds each place, and leaves it where it is.
TEST_F(StoppedWorkTest, AFileMoveEndedWithTheProgramOnItsWayIsToldAtTheNextStart) {
    put(documents() / "Trip" / "a.txt", "the person's file");
    makeDropboxFolder("/Work");
    emulator->faults().delayNext("files/upload", 1, 30);
    const ListedItem file(FileAddress{Storage::Device, "Trip", "a.txt", {}, {}}, false, {});
    const auto run = TransferRun::create({TransferRun::Item{file, {}}}, FolderAddress{Storage::Dropbox, "Work"}, TransferRun::Kind::Move);
    run->start({}, {});
    env.runUntilIdle();
    env.advanceBy(1);
    ASSERT_TRUE(run->isRunning()) << "the move ended before the stop";

    const auto told = alertAfterRestart();
    ASSERT_TRUE(told) << "the person was not told";
    // The service had the file whole when its answer was held: the start finds it in both places.
    EXPECT_EQ(told->message, "Moving \"a.txt\" to Dropbox was stopped before it was known to have arrived; it is still in its old "
                             "place on this device, and is on Dropbox too.");
    EXPECT_EQ(readFile(documents() / "Trip" / "a.txt"), "the person's file");
    EXPECT_EQ(readFile(dropboxFolder("/Work") / "a.txt"), "the person's file");
    EXPECT_TRUE(MovedSourceJournal::pending().empty());
}

}  // namespace
