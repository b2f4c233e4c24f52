/*
 * Runs uploads of GDriveUpload, either a whole folder tree or a list of names from one folder, and
 * checks both the emulated Drive's contents and what the delegate is told. The helpers set the
 * worker up first and make the starting call last; the outcome comes while the environment runs.
 * Files go up last to first, and an upload refused with a status that is not retried stops the
 * run, with the outstanding files reported as not uploaded. Names from a tree start with a slash
 * and are relative to the chosen folder; names from a list are reported as given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "services/GDriveUpload.h"
#include "services/GDriveWorkerFixture.h"
#include "support/PermissionChecksOn.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// One log holds both kinds of answer, marked folder: or files:, so an answer through the wrong
// callback shows up. The missing names are not sorted, as their order is part of what is checked.
class UploadAnswers : public fileUploadedOnGoogleDrive {
public:
    void folderUploadedSuessfully(bool ok, const Names& notUploaded) override {
        log.push_back(std::string("folder:") + (ok ? "YES" : "NO"));
        missing = notUploaded;
    }
    void fileUploadedSuccessfullyWithOpration(bool ok, const std::string& operation, const Names& notUploaded) override {
        log.push_back(std::string("files:") + (ok ? "YES" : "NO") + "|" + operation);
        missing = notUploaded;
    }
    Names log;
    Names missing;
};

class GDriveUploadTest : public GDriveWorkerFixture {
protected:
    std::shared_ptr<GDriveUpload> folderUpload(const fs::path& folder, const std::string& destination) {
        auto worker = GDriveUpload::create();
        worker->setDriveUploadDelegate(answers);
        worker->setUploadFileFromPath(folder.string());
        worker->setFolders({"Other", folder.filename().string()});
        worker->setStringFolderID(destination);
        worker->uploadFoldersOnGdrive();
        return worker;
    }
    std::shared_ptr<GDriveUpload> fileUpload(const fs::path& folder, Names names, const std::string& destination) {
        auto worker = GDriveUpload::create();
        worker->setDriveUploadDelegate(answers);
        worker->setUploadFileFromPath(folder.string());
        worker->setArrayOfFiles(std::move(names));
        worker->setOperationNameForUpload("fromLocalDevice");
        worker->uploadFilesOnToGoogleDriveInFolder(destination);
        return worker;
    }
    // A missing title fails the test but gives an empty id, so the checks that follow still run
    // instead of reading an empty optional.
    std::string idOf(const std::string& folderId, const std::string& title) {
        const auto item = childNamed(folderId, title);
        EXPECT_TRUE(item) << title;
        return item ? item->identifier : std::string();
    }
    std::shared_ptr<UploadAnswers> answers = std::make_shared<UploadAnswers>();
};

TEST_F(GDriveUploadTest, UploadsATreeIntoANewTopFolderWithTypesFromExtensionsAndWithoutHiddenItems) {
    const fs::path holiday = documents() / "Holiday";
    writeDeviceFile(holiday / "a.txt", "a");
    writeDeviceFile(holiday / ".hidden", "h");
    writeDeviceFile(holiday / ".git" / "config", "g");
    writeDeviceFile(holiday / "Trips" / "b.jpg", "b");
    writeDeviceFile(holiday / "Trips" / "2012" / "c.png", "c");
    writeDeviceFile(holiday / "Paris, 2012" / "d.pdf", "d");
    writeDeviceFile(holiday / "My Docs" / "é ü.txt", "unicode");
    fs::create_directories(holiday / "Empty");
    const auto dest = makeFolder("Dest");
    // A folder of the same name is already there. Drive allows equal titles, so the upload must
    // make a new folder and not merge into this one, which stays empty.
    makeFolder("Holiday", dest.identifier);

    auto worker = folderUpload(holiday, dest.identifier);
    // Drops the caller's pointer before the environment has run: the job must keep its worker
    // alive by itself.
    worker.reset();
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"folder:YES"});
    EXPECT_TRUE(answers->missing.empty());
    EXPECT_EQ(titlesIn(dest.identifier), (Names{"Holiday", "Holiday"}));
    std::string top;
    for (const auto& item : children(dest.identifier)) {
        // The two folders share a title, so the new one is found by its having contents.
        if (!children(item.identifier).empty()) top = item.identifier;
    }
    ASSERT_FALSE(top.empty());
    // The comma of "Paris, 2012" is dropped from the Drive title. Neither the hidden items nor the
    // folder Empty, which has no files, get an entry.
    EXPECT_EQ(titlesIn(top), (Names{"My Docs", "Paris 2012", "Trips", "a.txt"}));
    const std::string trips = idOf(top, "Trips");
    EXPECT_EQ(titlesIn(trips), (Names{"2012", "b.jpg"}));
    const std::string year = idOf(trips, "2012");
    const struct {
        std::string folder, title, type, bytes;
    } files[] = {{top, "a.txt", "text/plain", "a"},
                 {trips, "b.jpg", "image/jpeg", "b"},
                 {year, "c.png", "image/png", "c"},
                 {idOf(top, "Paris 2012"), "d.pdf", "application/pdf", "d"},
                 {idOf(top, "My Docs"), "é ü.txt", "text/plain", "unicode"}};
    for (const auto& f : files) {
        const auto item = childNamed(f.folder, f.title);
        ASSERT_TRUE(item) << f.title;
        EXPECT_EQ(item->mimeType, f.type) << f.title;
        EXPECT_EQ(contentOf(*item), f.bytes) << f.title;
    }
    const auto placement = env.defaults().objectForKey(user_default_keys::kArrayOfUploadFiles);
    ASSERT_TRUE(placement);
    // One saved entry for each of the five uploaded files; folders add none.
    EXPECT_EQ(placement->asArray().size(), std::size(files));
}

TEST_F(GDriveUploadTest, AnEmptyFolderMakesOnlyItsTopFolderAndNoDestinationMeansNoJob) {
    fs::create_directories(documents() / "Blank" / "Inner");
    // The destination "0" ends up as the Drive root, where Blank is looked up below. Inner holds
    // no files and so is not created.
    folderUpload(documents() / "Blank", "0");
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"folder:YES"});
    const std::string blank = idOf("root", "Blank");
    EXPECT_TRUE(children(blank).empty());

    answers->log.clear();
    folderUpload(documents() / "Blank", "");
    env.runUntilIdle();
    EXPECT_TRUE(answers->log.empty());
    EXPECT_EQ(titlesIn("root"), Names{"Blank"});
}

TEST_F(GDriveUploadTest, AThrottledUploadIsRetriedAndAFailedOneEndsWithTheFilesNotUploaded) {
    const fs::path folder = documents() / "Set";
    for (const std::string name : {"1.txt", "2.txt", "3.txt"}) writeDeviceFile(folder / name, name);
    emulator->faults().failNext("/upload/", 1, 429, std::string("1"));
    folderUpload(folder, "root");
    env.runUntilIdle();
    env.advanceBy(30);
    EXPECT_EQ(answers->log, Names{"folder:YES"});
    EXPECT_EQ(titlesIn(idOf("root", "Set")), (Names{"1.txt", "2.txt", "3.txt"}));

    answers->log.clear();
    const fs::path second = documents() / "Second";
    for (const std::string name : {"1.txt", "2.txt", "3.txt"}) writeDeviceFile(second / name, name);
    // The first upload is that of 3.txt. Its 400 is not retried, so the run stops there and all
    // three files are listed, in upload order.
    emulator->faults().failNext("/upload/", 1, 400);
    folderUpload(second, "root");
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"folder:NO"});
    EXPECT_EQ(answers->missing, (Names{"/3.txt", "/2.txt", "/1.txt"}));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Can't upload photo");
}

// A folder inside the upload that cannot be read: its files are not uploaded, and the result says so,
// never a success with a whole folder missing from it.
TEST_F(GDriveUploadTest, AFolderThatCannotBeReadEndsTheUploadWithItsNameNotUploaded) {
    const fs::path folder = documents() / "Shared";
    writeDeviceFile(folder / "a.txt", "a");
    writeDeviceFile(folder / "Locked" / "b.txt", "b");
    writeDeviceFile(folder / "Open" / "c.txt", "c");
    ASSERT_EQ(::chmod((folder / "Locked").c_str(), 0), 0);
    {
        // A process with full rights could read the folder despite mode 0, so permission checks
        // are switched on for this block, and the probe below makes sure of the refusal before the
        // upload starts.
        velt::testing::PermissionChecksOn checked;
        std::error_code refused;
        fs::directory_iterator{folder / "Locked", refused};
        ASSERT_TRUE(refused == std::errc::permission_denied) << "the folder must refuse to be read";
        folderUpload(folder, "root");
        env.runUntilIdle();
    }
    // Without its rights back, the folder's contents could not be removed after the test.
    ASSERT_EQ(::chmod((folder / "Locked").c_str(), 0755), 0);
    EXPECT_EQ(answers->log, Names{"folder:NO"});
    // A folder is reported with a slash at its end, unlike a file; the readable parts still go up.
    EXPECT_EQ(answers->missing, Names{"/Locked/"});
    const std::string shared = idOf("root", "Shared");
    EXPECT_EQ(titlesIn(shared), (Names{"Open", "a.txt"}));
    EXPECT_EQ(titlesIn(idOf(shared, "Open")), Names{"c.txt"});
}

TEST_F(GDriveUploadTest, CancelAllOperationEndsTheRunWithOneFailureAndLeavesOtherWorkersAlone) {
    const fs::path folder = documents() / "Slow";
    writeDeviceFile(folder / "x.txt", "x");
    writeDeviceFile(documents() / "other.txt", "o");
    emulator->faults().delayNext("/upload/", 1, 10);
    auto worker = folderUpload(folder, "root");
    env.runUntilIdle();
    auto otherAnswers = std::make_shared<UploadAnswers>();
    auto other = GDriveUpload::create();
    other->setDriveUploadDelegate(otherAnswers);
    other->setUploadFileFromPath(documents().string());
    other->setArrayOfFiles({"other.txt"});
    other->uploadFilesOnToGoogleDriveInFolder("root");
    // Posted after the second worker was started but before the environment runs again. The first
    // worker, whose upload is delayed by 10, ends with a failure; the second still completes.
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kCancelAllOperation);
    env.advanceBy(20);
    EXPECT_EQ(answers->log, Names{"folder:NO"});
    EXPECT_EQ(answers->missing, Names{"/x.txt"});
    EXPECT_EQ(otherAnswers->log, Names{"files:YES|"});
}

TEST_F(GDriveUploadTest, AFileListGoesUpLastFirstAndReportsWhatDidNotArrive) {
    const fs::path folder = documents() / "Picked";
    writeDeviceFile(folder / "a.doc", "a");
    writeDeviceFile(folder / "b c.txt", "b");
    fileUpload(folder, {"a.doc", "gone.txt", "b c.txt"}, "root");
    env.runUntilIdle();
    // The operation name set by the helper comes back only with a success, as for the empty list
    // below; a failed run carries an empty one.
    EXPECT_EQ(answers->log, Names{"files:NO|"});
    EXPECT_EQ(answers->missing, Names{"gone.txt"});
    EXPECT_EQ(titlesIn("root"), (Names{"a.doc", "b c.txt"}));
    EXPECT_EQ(childNamed("root", "a.doc")->mimeType, "application/msword");

    answers->log.clear();
    fileUpload(folder, {}, "root");
    EXPECT_TRUE(answers->log.empty());
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"files:YES|fromLocalDevice"});

    answers->log.clear();
    emulator->faults().failNext("/upload/", 1, 400);
    auto failing = fileUpload(folder, {"a.doc", "b c.txt"}, "root");
    env.runUntilIdle();
    EXPECT_EQ(answers->log, Names{"files:NO|"});
    // "b c.txt" goes first and fails, so nothing has been taken off the list and the worker still
    // holds both names for the caller to read.
    EXPECT_EQ(failing->arrayOfFiles(), (Names{"a.doc", "b c.txt"}));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Can't upload photo");
}

}  // namespace
