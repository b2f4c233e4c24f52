/*
 * Runs UploadFolders against an emulated Dropbox and checks what arrives there, what the delegate
 * hears and what is posted for the rest of the program. A test lays out device files with local,
 * creates the Dropbox parent if it needs one, and calls upload, which returns the recorder to read
 * the outcome from. Faults have to be set on the emulator before upload, since the requests go out
 * from there. Tests that act in the middle of a job pass runToEnd as false and drive the
 * environment themselves.
 */
#include "services/UploadFolders.h"

#include <gtest/gtest.h>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/FolderJobFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::NotificationCenter;

// Both callbacks only store what they get, so a test can read the order of the progress values
// and, through the inherited record, how often and how the job ended.
struct UploadRecorder : ViewProgressValue, velt::testing::FolderJobRecord {
    void valueOfProgressView(float value) override { progress.push_back(value); }
    void folderUploadEnded(UploadFolders& sender) override { recordEnd(sender); }
};

class UploadFoldersTest : public velt::testing::FolderJobFixture {
protected:
    UploadFoldersTest() {
        linkDropbox();
        // Observed before any upload starts, so that reloads and banner hold what a test's jobs
        // post from the first on.
        m_reloads = NotificationCenter::defaultCenter().observe(notification_names::kReloadForUploadData,
                                                                 [this](const auto&) { ++reloads; });
        m_syncing = NotificationCenter::defaultCenter().observe(notification_names::kSyncingFolderNotification,
                                                                 [this](const auto& n) { banner.push_back(n.object.number()); });
    }

    void local(const std::string& relative, const std::string& bytes) {
        fs::create_directories((documents() / relative).parent_path());
        writeFile(documents() / relative, bytes);
    }
    // Turns a Dropbox path into the emulator's file on disk. The leading slash has to go, as
    // joining an absolute path would discard the root before it: "/Work/Trip" becomes
    // files/Work/Trip under the service root.
    fs::path dropboxFile(const std::string& path) {
        return emulator->serviceRoot("dropbox") / "files" / fs::path(path).relative_path();
    }

    // Starts one folder's upload, lets go of the worker, and runs until it has ended.
    std::shared_ptr<UploadRecorder> upload(const std::string& folder, const std::string& to, bool copy = false,
                                           bool runToEnd = true) {
        auto recorder = std::make_shared<UploadRecorder>();
        auto worker = UploadFolders::create();
        worker->setDelegatePrgoress(recorder);
        // The folder keeps its name under the target: "Trip" sent to "/Work" arrives as
        // "/Work/Trip".
        worker->upLoadFoldersAtToPathWithArrayIsCopyOperation((documents() / folder).string(), to, {}, copy);
        // From here the test holds no reference to the worker, so the job has to stay alive
        // without it until it has reported its end.
        worker.reset();
        afterStart(*recorder, runToEnd);
        return recorder;
    }

    int reloads = 0;
    std::vector<double> banner;

private:
    // Declared after the counters, so the tokens are destroyed before the members their callbacks
    // write to.
    platform::foundation::ObserverToken m_reloads;
    platform::foundation::ObserverToken m_syncing;
};

TEST_F(UploadFoldersTest, UploadsTheWholeTreeAndKeepsEmptySubfoldersWithoutPlaceholders) {
    local("Trip/top.txt", "top");
    local("Trip/a/b/c.txt", "deep");
    local("Trip/Été 2026/my notes.txt", "unicode");
    fs::create_directories(documents() / "Trip" / "empty" / "inner");
    makeDropboxFolder("/Work");
    // The job needs this file on the device to carry empty subfolders over; the next test leaves
    // it out and they are skipped.
    writeFile(documents() / UploadFolders::kPlaceholderName, "");  // the root browser's

    const auto recorder = upload("Trip", "/Work");
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_TRUE(recorder->succeeded);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(readFile(dropboxFile("/Work/Trip/top.txt")), "top");
    EXPECT_EQ(readFile(dropboxFile("/Work/Trip/a/b/c.txt")), "deep");
    EXPECT_EQ(readFile(dropboxFile("/Work/Trip/Été 2026/my notes.txt")), "unicode");
    EXPECT_TRUE(fs::is_directory(dropboxFile("/Work/Trip/empty/inner")));
    for (const auto& entry : fs::recursive_directory_iterator(dropboxFile("/Work/Trip")))
        EXPECT_NE(entry.path().filename(), UploadFolders::kPlaceholderName) << entry.path();
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_FLOAT_EQ(recorder->progress.back(), 1.0f);
    for (float p : recorder->progress) EXPECT_TRUE(p >= 0 && p <= 1) << p;
    EXPECT_TRUE(fs::exists(documents() / "Trip" / "top.txt")) << "the device copy stays";
    EXPECT_EQ(AppDelegate::shared().downlabelFileSize(), "") << "a move in its caller's box wrote the banner's size";
}

TEST_F(UploadFoldersTest, WithoutThePlaceholderEmptySubfoldersAreSkippedAndNothingIsWrittenOnTheDevice) {
    local("Trip/a/b.txt", "b");
    fs::create_directories(documents() / "Trip" / "empty");
    makeDropboxFolder("/Work");

    const auto recorder = upload("Trip", "/Work");
    // Leaving out an empty subfolder doesn't count against the job's success.
    EXPECT_TRUE(recorder->succeeded);
    EXPECT_EQ(readFile(dropboxFile("/Work/Trip/a/b.txt")), "b");
    EXPECT_FALSE(fs::exists(dropboxFile("/Work/Trip/empty")));
    EXPECT_FALSE(fs::exists(documents() / UploadFolders::kPlaceholderName));
}

// Another device saves a file under the placeholder's name into the new subfolder while the
// placeholder's upload is on its way: theirs stays, and the placeholder, stored beside it under a
// name of its own, goes in the version this job uploaded.
TEST_F(UploadFoldersTest, APlaceholderGoesInTheVersionUploadedAndAnotherDevicesFileOfItsNameStays) {
    fs::create_directories(documents() / "Trip" / "empty");
    makeDropboxFolder("/Work");
    writeFile(documents() / UploadFolders::kPlaceholderName, "");
    // The tree has no files, so the first upload is the placeholder's. It is held for 5, which the
    // advance by 10 further down outlasts.
    emulator->faults().holdNext("files/upload", 1, 5.0);

    const auto recorder = upload("Trip", "/Work", false, false);
    env.runUntilIdle();
    const fs::path theirs = dropboxFile("/Work/Trip/empty/" + std::string(UploadFolders::kPlaceholderName));
    // Works whether or not the job has created the subfolder by now.
    fs::create_directories(theirs.parent_path());
    writeFile(theirs, "another device's");
    env.advanceBy(10);
    env.runUntilIdle();

    EXPECT_EQ(recorder->ends, 1);
    EXPECT_EQ(readFile(theirs), "another device's");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(theirs.parent_path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{UploadFolders::kPlaceholderName}) << "the job's own placeholder was left";
}

// Another device saves over the placeholder itself after its upload was answered and before the job
// deletes it: that version is theirs and stays.
TEST_F(UploadFoldersTest, APlaceholderSavedOverByAnotherDeviceStays) {
    fs::create_directories(documents() / "Trip" / "empty");
    makeDropboxFolder("/Work");
    writeFile(documents() / UploadFolders::kPlaceholderName, "");
    // Holding the delete keeps the uploaded placeholder in Dropbox long enough to be written over
    // between the job's two requests.
    emulator->faults().holdNext("files/delete_v2", 1, 5.0);

    const auto recorder = upload("Trip", "/Work", false, false);
    env.runUntilIdle();
    const fs::path placeholder = dropboxFile("/Work/Trip/empty/" + std::string(UploadFolders::kPlaceholderName));
    ASSERT_TRUE(fs::exists(placeholder)) << "the placeholder's upload was not answered before its delete";
    writeFile(placeholder, "another device's");
    env.advanceBy(10);
    env.runUntilIdle();

    EXPECT_EQ(recorder->ends, 1);
    ASSERT_TRUE(fs::exists(placeholder));
    EXPECT_EQ(readFile(placeholder), "another device's");
}

TEST_F(UploadFoldersTest, AnEmptyFolderAtTheRootIsCreatedAndACopyReportsOnTheBanner) {
    fs::create_directories(documents() / "Empty one");
    const auto recorder = upload("Empty one", "/", true);
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_TRUE(recorder->succeeded);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(fs::is_directory(dropboxFile("/Empty one")));
    EXPECT_TRUE(recorder->progress.empty());

    local("Copy/x.txt", "x");
    const auto copy = upload("Copy", "/", true);
    EXPECT_TRUE(copy->succeeded);
    // Calling back() on an empty vector is undefined, so an empty banner has to stop the test
    // here.
    ASSERT_FALSE(banner.empty());
    EXPECT_DOUBLE_EQ(banner.back(), 1.0);
    // A copy sends its progress to the banner in place of the delegate.
    EXPECT_TRUE(copy->progress.empty());
    EXPECT_NE(AppDelegate::shared().downlabelFileSize(), "") << "the banner showed the copy without its total";

    // A run that shows itself on the banner keeps it, and its size: this worker is no run of its own.
    StatusBannerHold otherRun;
    otherRun.setSizes("9/KB", "");
    otherRun.take();
    // Drops the numbers of the copy before, so that anything found here later comes from the
    // upload of Held.
    banner.clear();
    local("Held/y.txt", "y");
    EXPECT_TRUE(upload("Held", "/", true)->succeeded);
    EXPECT_EQ(readFile(dropboxFile("/Held/y.txt")), "y");
    EXPECT_TRUE(banner.empty()) << "the copy wrote over the numbers of the run holding the banner";
    EXPECT_EQ(AppDelegate::shared().downlabelFileSize(), "9/KB");
}

TEST_F(UploadFoldersTest, ATransientServerErrorIsRetriedAndARefusedFileIsReportedNotDone) {
    local("Trip/a.txt", "A");
    local("Trip/b.txt", "B");
    local("Trip/c.txt", "C");
    // Only one request fails, so the next attempt at that file gets through and the run counts as
    // a success.
    emulator->faults().failNext("files/upload", 1, 429, std::string("1"));
    const auto retried = upload("Trip", "/");
    EXPECT_TRUE(retried->succeeded);
    EXPECT_EQ(readFile(dropboxFile("/Trip/a.txt")), "A");

    emulator->faults().clear();
    fs::create_directories(documents() / "Second");
    local("Second/a.txt", "A");
    local("Second/b.txt", "B");
    // Ten refusals outnumber the two files, so neither gets through and both are listed as failed.
    emulator->faults().failNext("files/upload", 10, 400, {}, "malformed");
    const auto refused = upload("Second", "/");
    emulator->faults().clear();
    EXPECT_EQ(refused->ends, 1);
    EXPECT_FALSE(refused->succeeded);
    EXPECT_FALSE(refused->cancelled);
    EXPECT_EQ(refused->failedItems.size(), 2u);
    // One reload comes from the retried run and one from the refused run: failed files don't hold
    // the notification back, unlike a cancel.
    EXPECT_EQ(reloads, 2) << "the run goes on with the next folder";
}

TEST_F(UploadFoldersTest, AFolderThatCannotBeCreatedEndsWithFailureAtOnce) {
    local("Trip/a.txt", "A");
    emulator->faults().failNext("create_folder", 10, 400, {}, "malformed");
    const auto recorder = upload("Trip", "/");
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_FALSE(recorder->succeeded);
    // With the folder refused, the job doesn't go on to send the file inside it.
    EXPECT_FALSE(fs::exists(dropboxFile("/Trip/a.txt")));

    const auto missing = upload("No such folder", "/");
    EXPECT_EQ(missing->ends, 1);
    EXPECT_FALSE(missing->succeeded);
}

TEST_F(UploadFoldersTest, CancelEndsOnceWithFailureAndPostsNoReload) {
    local("Trip/a.txt", "A");
    local("Trip/sub/b.txt", "B");
    // The delay keeps an upload unanswered while the job is cancelled, so the cancel falls in the
    // middle of the tree.
    emulator->faults().delayNext("files/upload", 1, 30);
    const auto recorder = upload("Trip", "/", false, false);
    env.runUntilIdle();
    cancelTwiceAndExpectOneCancelledEnd(*recorder);
    EXPECT_FALSE(recorder->succeeded);
    EXPECT_EQ(reloads, 0);
    EXPECT_FALSE(fs::exists(dropboxFile("/Trip/sub/b.txt")));
}

}  // namespace
