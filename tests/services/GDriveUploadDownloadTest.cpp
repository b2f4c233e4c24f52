/*
 * Runs download jobs of GDriveUpload against the emulated Drive and checks the device's files, the
 * yes-or-no answer and the ids reported as not downloaded. A folder job gets its chosen ids, a map
 * from id to title and a destination before loadFolderContent starts it; a file job gets
 * ready-made records instead. The work goes on while the test environment runs, which lets a test
 * place files or faults in between. The answer and the id list are separate: a job can succeed and
 * still list ids, which a move must then leave on Drive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "platform/clouds/gdrive/GDriveQuery.h"
#include "services/GDriveUpload.h"
#include "services/GDriveWorkerFixture.h"
#include "support/FailingDeviceCalls.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The log grows by one entry per answer, so comparing it with a one-item list also proves that the
// job answered just once. The ids are sorted because their order is not under test, and missing
// holds only the latest answer.
class Answers : public gDriveDownLoadOperation {
public:
    void gDriveDownloadOperationComplete(bool ok, const Names& notDownloaded) override {
        log.push_back(ok ? "YES" : "NO");
        missing = notDownloaded;
        std::sort(missing.begin(), missing.end());
    }
    Names log;
    Names missing;
};

class GDriveDownloadTest : public GDriveWorkerFixture {
protected:
    // The settings have to be in place before the last call, which starts the job. The titles map
    // is passed as it stands at that moment, so folders must go through chosenFolder first.
    std::shared_ptr<GDriveUpload> folderJob(const Names& chosen, const std::string& destination) {
        auto worker = GDriveUpload::create();
        worker->setDownloadOpDelegate(answers);
        worker->setIsLastPathCalled(true);
        worker->setArrayOfAllID(chosen);
        worker->setDictionaryOfAllPath(titles);
        worker->setSubPathFolderString(destination);
        worker->loadFolderContent();
        return worker;
    }
    platform::clouds::gdrive::GDriveFile chosenFolder(const std::string& title) {
        auto folder = makeFolder(title);
        titles[folder.identifier] = title;
        return folder;
    }
    static Names sorted(Names names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    std::map<std::string, std::string> titles;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    fs::path dest() { return documents() / "Dest"; }
};

TEST_F(GDriveDownloadTest, CopiesChosenFoldersWithEmptyFoldersAndReportsEverythingThatDidNotArrive) {
    fs::create_directories(dest());
    const auto trip = chosenFolder("Trip ü");
    putFile("a.txt", "a", trip.identifier);
    const auto sub = makeFolder("Sub", trip.identifier);
    putFile("b c.txt", "b", sub.identifier);
    makeFolder("Empty", trip.identifier);
    const auto doc = makeNativeDocument("Notes", trip.identifier);
    // A title that climbs out of its folder must be refused: joined to the path of "Trip ü" it
    // would land in Dest, hence the checks below that no evil.txt exists there or one level
    // higher.
    const auto evil = putFile("../evil.txt", "x", trip.identifier);
    putFile("dup.txt", "one", trip.identifier);
    putFile("dup.txt", "two", trip.identifier);
    const auto other = chosenFolder("Other");
    putFile("o.txt", "o", other.identifier);
    const auto blank = chosenFolder("Blank");

    // The destination ends in a slash here but not in the other jobs, so both forms are covered.
    folderJob({blank.identifier, other.identifier, trip.identifier}, dest().string() + "/");
    env.runUntilIdle();
    ASSERT_EQ(answers->log, Names{"NO"});
    EXPECT_EQ(readFile(dest() / "Trip ü" / "a.txt"), "a");
    EXPECT_EQ(readFile(dest() / "Trip ü" / "Sub" / "b c.txt"), "b");
    EXPECT_TRUE(fs::is_directory(dest() / "Trip ü" / "Empty"));
    EXPECT_TRUE(fs::is_directory(dest() / "Blank"));
    EXPECT_EQ(readFile(dest() / "Other" / "o.txt"), "o");
    EXPECT_FALSE(fs::exists(dest() / "evil.txt"));
    EXPECT_FALSE(fs::exists(documents() / "evil.txt"));
    const std::string dup = readFile(dest() / "Trip ü" / "dup.txt");
    EXPECT_TRUE(dup == "one" || dup == "two");
    // The native document, the refused title, the dropped duplicate and the folder that lost them.
    ASSERT_EQ(answers->missing.size(), 4u);
    // The fourth id belongs to whichever dup.txt was dropped, which is not fixed, so only the
    // other three are named. Sub is not among the four because everything in it arrived.
    for (const auto& id : {doc.identifier, evil.identifier, trip.identifier}) {
        EXPECT_TRUE(std::count(answers->missing.begin(), answers->missing.end(), id)) << id;
    }
    EXPECT_FALSE(std::count(answers->missing.begin(), answers->missing.end(), other.identifier));
}

TEST_F(GDriveDownloadTest, AnExistingDeviceFileIsKeptTheDriveCopyFetchedAndTheJobSucceeds) {
    const auto trip = chosenFolder("Trip");
    const auto a = putFile("a.txt", "new", trip.identifier);
    putFile("b.txt", "b", trip.identifier);
    writeDeviceFile(dest() / "Trip" / "a.txt", "old");
    folderJob({trip.identifier}, dest().string());
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"YES"}) << "keeping the device file is no failure";
    // a.txt is listed because the device still holds the old bytes, and its folder because one of
    // its items is listed; b.txt arrived and is not.
    EXPECT_EQ(answers->missing, sorted({a.identifier, trip.identifier})) << "a move must leave both on Drive";
    EXPECT_EQ(readFile(dest() / "Trip" / "a.txt"), "old");
    EXPECT_EQ(readFile(dest() / "Trip" / "b.txt"), "b");

    // The Drive copy is still fetched: its failure fails the job, and the device file stays.
    answers->log.clear();
    failDrive(a.identifier, 1, 403);
    folderJob({trip.identifier}, dest().string());
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"NO"});
    EXPECT_EQ(readFile(dest() / "Trip" / "a.txt"), "old");
    ASSERT_TRUE(ui().pressAlertButton("OK"));
}

// A file saved under a downloading file's name meanwhile (by the person, or another device) stays as
// it is; the download is kept beside it under a free name, which the end's message names. The Drive
// file is on the device all the same: a move may take it off Drive.
TEST_F(GDriveDownloadTest, AFileSavedUnderTheNameWhileItDownloadsStaysAndTheDownloadIsKeptBeside) {
    const auto trip = chosenFolder("Trip");
    putFile("large.bin", "from Drive", trip.identifier);
    // The held fetch opens a gap: the folder already exists while the bytes are still to come, so
    // the file written below appears after the job has begun. Advancing by 10 goes past the hold
    // of 5.
    emulator->faults().holdNext("alt=media", 1, 5.0);
    const auto worker = folderJob({trip.identifier}, dest().string());
    env.runUntilIdle();
    ASSERT_TRUE(fs::is_directory(dest() / "Trip"));
    writeDeviceFile(dest() / "Trip" / "large.bin", "saved meanwhile");
    env.advanceBy(10);
    env.runUntilIdle();

    EXPECT_EQ(answers->log, Names{"YES"});
    EXPECT_TRUE(answers->missing.empty());
    EXPECT_EQ(readFile(dest() / "Trip" / "large.bin"), "saved meanwhile");
    EXPECT_EQ(readFile(dest() / "Trip" / "large (2).bin"), "from Drive");
    EXPECT_EQ(worker->keptBesideText(), "\"large.bin\" came into \"Trip\" while it downloaded, so the download was "
                                        "kept beside it as \"large (2).bin\".");
}

TEST_F(GDriveDownloadTest, AFailedFetchOrListingEndsTheJobWithAnAlertAndTheRestReported) {
    const auto trip = chosenFolder("Trip");
    const auto one = putFile("1.txt", "11111", trip.identifier);
    const auto two = putFile("2.txt", "22222", trip.identifier);
    const auto three = putFile("3.txt", "33333", trip.identifier);
    emulator->faults().cutBodyNext(two.identifier, 20, 2);
    folderJob({trip.identifier}, dest().string());
    env.runUntilIdle();
    env.advanceBy(300);
    EXPECT_EQ(answers->log, Names{"NO"});
    EXPECT_EQ(readFile(dest() / "Trip" / "3.txt"), "33333");
    EXPECT_FALSE(fs::exists(dest() / "Trip" / "2.txt"));
    // Files are fetched last to first: 3.txt has arrived, 2.txt fails, and 1.txt is then not
    // fetched any more. The cut body of 2.txt must not be left under its final name either.
    EXPECT_FALSE(fs::exists(dest() / "Trip" / "1.txt"));
    EXPECT_EQ(answers->missing, sorted({one.identifier, two.identifier, trip.identifier}));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "Message");
    ui().pressAlertButton("OK");

    answers->log.clear();
    const auto later = chosenFolder("Later");
    // One failed listing ends the whole job, so both chosen folders are reported.
    failDrive("/files", 1, 404);
    folderJob({later.identifier, trip.identifier}, (documents() / "Second").string());
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"NO"});
    EXPECT_EQ(answers->missing, sorted({later.identifier, trip.identifier}));
    ASSERT_TRUE(alert());
    ui().pressAlertButton("OK");

    // A fault of the device's own files is told by its kind, not by a text naming the device's
    // folders or the hidden name the bytes grow under.
    answers->log.clear();
    {
        // Lives until the environment is idle, since the writes happen there and not inside
        // folderJob, and ends with the block so that later device calls work again.
        velt::testing::FailingDeviceCalls full(platform::foundation::DeviceCall::WriteFile, ENOSPC, "Third");
        folderJob({trip.identifier}, (documents() / "Third").string());
        env.runUntilIdle();
    }
    EXPECT_EQ(answers->log, Names{"NO"});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "File loading failed\nThe device is full.");
}

TEST_F(GDriveDownloadTest, ChosenFilesAreOneRecordEachAndFilesWithoutAnAddressAreReported) {
    fs::create_directories(dest());
    const auto a = putFile("a.txt", "a");
    const auto b = putFile("b.txt", "b");
    auto worker = GDriveUpload::create();
    worker->setDownloadOpDelegate(answers);
    worker->setSubPathFolderString(dest().string());
    // A record without an address fails the job but does not stop it: the files listed before and
    // after it both arrive.
    worker->setArrayOFDownloadFiles({{a.identifier, "a.txt", a.downloadUrl},
                                     {"doc-id", "Doc", std::nullopt},
                                     {b.identifier, "b.txt", b.downloadUrl}});
    worker->dowloadFilesOperationAtPath();
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"NO"});
    EXPECT_EQ(answers->missing, Names{"doc-id"});
    EXPECT_EQ(readFile(dest() / "a.txt"), "a");
    EXPECT_EQ(readFile(dest() / "b.txt"), "b");

    // Two jobs with nothing to do: one has no chosen ids, the other has an id but the flag off.
    // Both must still answer YES, and only once the environment runs, so that the caller is not
    // answered inside its own call.
    for (const bool lastPathCalled : {true, false}) {
        answers->log.clear();
        auto idle = GDriveUpload::create();
        idle->setDownloadOpDelegate(answers);
        idle->setIsLastPathCalled(lastPathCalled);
        idle->setArrayOfAllID(lastPathCalled ? Names{} : Names{a.identifier});
        idle->loadFolderContent();
        EXPECT_TRUE(answers->log.empty());
        env.runUntilIdle();
        EXPECT_EQ(answers->log, Names{"YES"});
    }
}

}  // namespace
