/*
 * Tests the job that copies or moves a whole Dropbox folder onto the device, against an emulated
 * Dropbox. The fixture's download() sets up a recorder as the job's delegate, starts the job and
 * either runs it to its end or leaves it under way for a test to cancel. The recorder keeps the
 * progress, the end and the failed items, while the fixture counts the posts that let the next
 * folder start. Copies also report through the shared banner and its hold, which is why several
 * tests listen to kSyncingFolderNotification or take the hold themselves.
 */
#include "services/DonloadFolders.h"

#include <gtest/gtest.h>

#include <optional>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/FolderJobFixture.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::NotificationCenter;

// Receives the job's reports. The failure message is copied when the end is reported, because the
// tests keep no handle on the job from which they could read it later.
struct DownloadRecorder : ViewProgressValueDownload, velt::testing::FolderJobRecord {
    std::string failureMessage;
    void valueOfProgressViewDownload(float value) override { progress.push_back(value); }
    void folderDownloadEnded(DonloadFolders& sender) override {
        recordEnd(sender);
        failureMessage = sender.failureMessage();
    }
};

class DonloadFoldersTest : public velt::testing::FolderJobFixture {
protected:
    // Counts the posts for the next folder in nextFolders for each test. The callback also demands
    // that AppDelegate's observer flag is true at the moment of such a post.
    DonloadFoldersTest() {
        linkDropbox();
        countNextFolderPosts(notification_names::knextFolderDownload,
                             [] { EXPECT_TRUE(AppDelegate::shared().observer()); });
    }

    // Both paths are passed with a closing slash, and the folder arrives under its own name:
    // "/Work/A" ends up as "A" in documents(). With copy set, progress goes to the banner and not
    // to the recorder. With runToEnd false the job is still under way on return.
    std::shared_ptr<DownloadRecorder> download(const std::string& dropboxFolder, bool runToEnd = true, bool copy = false) {
        auto recorder = std::make_shared<DownloadRecorder>();
        auto worker = DonloadFolders::create();
        // The delegate has to be in place before the next call, which starts the job.
        worker->setDelegatePrgoressDownload(recorder);
        worker->createFolderPathToPathIsCopyOperation({}, dropboxFolder + "/", documents().string() + "/", copy);
        // Gives up the test's own reference before the loop runs, so each test also shows that a
        // started job lives to its end without its caller.
        worker.reset();
        afterStart(*recorder, runToEnd);
        return recorder;
    }
};

TEST_F(DonloadFoldersTest, RebuildsTheWholeTreeOnTheDeviceWithEmptyFoldersAndUnicodeNames) {
    putDropboxFile("/Work/A/x.txt", "x");
    putDropboxFile("/Work/A/C/y.txt", "yy");
    putDropboxFile("/Work/A/Été 2026/d e e p/z z.txt", "zzz");
    // No file lies below these two folders, so they can reach the device only if the job creates
    // folders in their own right and not just as parents of files.
    makeDropboxFolder("/Work/A/Empty/Inner");
    const auto recorder = download("/Work/A");
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_TRUE(recorder->succeeded);
    // One post for the whole tree, not one for each subfolder.
    EXPECT_EQ(nextFolders, 1);
    EXPECT_EQ(readFile(documents() / "A" / "x.txt"), "x");
    EXPECT_EQ(readFile(documents() / "A" / "C" / "y.txt"), "yy");
    EXPECT_EQ(readFile(documents() / "A" / "Été 2026" / "d e e p" / "z z.txt"), "zzz");
    EXPECT_TRUE(fs::is_directory(documents() / "A" / "Empty" / "Inner"));
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_FLOAT_EQ(recorder->progress.back(), 1.0f);
    for (float p : recorder->progress) EXPECT_TRUE(p >= 0 && p <= 1) << p;
}

// A copy's progress goes to the banner, with the folder's total on its size line, as work that is no
// run of its own: while a run that shows itself there holds the banner, that run's numbers and sizes stay.
TEST_F(DonloadFoldersTest, ACopyReportsOnTheBannerOnlyWhileNoRunHoldsIt) {
    std::vector<double> banner;
    auto heard = NotificationCenter::defaultCenter().observe(notification_names::kSyncingFolderNotification,
                                                             [&](const auto& n) { banner.push_back(n.object.number()); });
    putDropboxFile("/Work/A/x.txt", "xx");
    putDropboxFile("/Work/B/y.txt", "yy");

    const auto copy = download("/Work/A", true, true);
    EXPECT_TRUE(copy->succeeded);
    EXPECT_TRUE(copy->progress.empty()) << "a copy reports on the banner only";
    ASSERT_FALSE(banner.empty());
    EXPECT_DOUBLE_EQ(banner.back(), 1.0);
    // The file holds "xx", so the total is 2 and the line has the form number, slash, unit.
    EXPECT_EQ(AppDelegate::shared().downlabelFileSize(), "2/bytes");
    EXPECT_FALSE(StatusBannerHold::held()) << "the copy kept the banner after its end";

    // Plays another run that is on the banner. The "9/KB" set here is the mark that shows below
    // whether the copy touched the sizes.
    StatusBannerHold otherRun;
    otherRun.setSizes("9/KB", "");
    otherRun.take();
    // Forgets the first copy's numbers, so that any entry found later comes from the second copy.
    banner.clear();
    EXPECT_TRUE(download("/Work/B", true, true)->succeeded);
    // Being kept off the banner must not hold up the work itself: the file still arrives.
    EXPECT_EQ(readFile(documents() / "B" / "y.txt"), "yy");
    EXPECT_TRUE(banner.empty()) << "the copy wrote over the numbers of the run holding the banner";
    EXPECT_EQ(AppDelegate::shared().downlabelFileSize(), "9/KB") << "the copy wrote over the size of the run shown";

    // A move reports in its caller's box, and leaves the banner's sizes alone even while it is free.
    otherRun.letGo();
    putDropboxFile("/Work/C/z.txt", "zzz");
    EXPECT_TRUE(download("/Work/C")->succeeded);
    EXPECT_EQ(AppDelegate::shared().downlabelFileSize(), "9/KB");
}

// While the banner shows a copy's progress, the banner's Cancel stops that copy as a cancel does.
TEST_F(DonloadFoldersTest, TheBannersCancelStopsACopyItShows) {
    // Several chunks: the banner shows the copy's progress while it still runs.
    putDropboxFile("/Trip/large.bin", std::string(200 * 1024, 'b'));
    // Empty until the first progress number, false once the press is queued, then whatever
    // cancelShownRun() returned. Since it holds a value from the first number on, later reports do
    // not queue a second press.
    std::optional<bool> cancelled;
    auto press = NotificationCenter::defaultCenter().observe(notification_names::kSyncingFolderNotification, [&](const auto& n) {
        // Posts that carry no number are passed over: the press must wait until the banner really
        // shows progress.
        if (!n.object.isNumber() || cancelled) return;
        cancelled = false;
        // The person's press is an event of its own, after the report the banner shows.
        platform::foundation::RunLoop::main().post([&] { cancelled = StatusBannerHold::cancelShownRun(); },
                                                   "test: the banner's Cancel");
    });
    const auto recorder = download("/Trip", true, true);
    EXPECT_EQ(cancelled, std::optional<bool>(true));
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_TRUE(recorder->cancelled);
    EXPECT_FALSE(fs::exists(documents() / "Trip")) << "what the cancelled copy wrote stayed";
    // A cancelled run must not set off the next folder.
    EXPECT_EQ(nextFolders, 0);
    EXPECT_FALSE(StatusBannerHold::held());
}

// A file saved under a downloading file's name meanwhile (by the person, or another device) stays as
// it is; the download is kept beside it under a free name, which the end's message names.
TEST_F(DonloadFoldersTest, AFileSavedUnderTheNameWhileItDownloadsStaysAndTheDownloadIsKeptBeside) {
    putDropboxFile("/Trip/large.bin", std::string(200 * 1024, 'b'));
    bool saved = false;
    auto during = NotificationCenter::defaultCenter().observe(notification_names::kSyncingFolderNotification, [&](const auto&) {
        // Waits until the job has made the folder, as the file could not be written into it
        // earlier, and acts only once.
        if (saved || !fs::is_directory(documents() / "Trip")) return;
        saved = true;
        writeFile(documents() / "Trip" / "large.bin", "saved meanwhile");
    });
    const auto recorder = download("/Trip", true, true);
    ASSERT_TRUE(saved);
    // Both files have to survive: the one saved meanwhile keeps its name and contents, and the
    // complete download takes the first free number, giving "large (2).bin".
    EXPECT_EQ(readFile(documents() / "Trip" / "large.bin"), "saved meanwhile");
    EXPECT_EQ(readFile(documents() / "Trip" / "large (2).bin"), std::string(200 * 1024, 'b'));
    EXPECT_NE(recorder->failureMessage.find("\"large.bin\" came into \"Trip\" while it downloaded, so the download was "
                                            "kept beside it as \"large (2).bin\"."),
              std::string::npos)
        << recorder->failureMessage;
}

TEST_F(DonloadFoldersTest, AnEmptyFolderIsCreatedAndFinishedWithoutFileRequests) {
    makeDropboxFolder("/Nothing here");
    const auto recorder = download("/Nothing here");
    EXPECT_TRUE(recorder->succeeded);
    // A folder without files still has to post for the next one, or a queue of folders would stop
    // here. No progress is reported, as there is no file to measure.
    EXPECT_EQ(nextFolders, 1);
    EXPECT_TRUE(fs::is_directory(documents() / "Nothing here"));
    EXPECT_TRUE(recorder->progress.empty());
}

TEST_F(DonloadFoldersTest, FailedAndCutShortFilesAreReportedAndNeverLeftHalfWritten) {
    putDropboxFile("/Trip/a.txt", "aaaa");
    putDropboxFile("/Trip/b.txt", "bbbb");
    putDropboxFile("/Trip/c.txt", "cccc");
    // The refusal hits whichever file is asked for first. The order of the requests is not fixed
    // by this test, so it counts that two of the three files exist and does not say which.
    emulator->faults().failNext("files/download", 1, 409, {},
                                R"({"error_summary": "path/not_found/", "error": {".tag": "path"}})");
    const auto refused = download("/Trip");
    EXPECT_EQ(refused->ends, 1);
    EXPECT_FALSE(refused->succeeded);
    EXPECT_FALSE(refused->cancelled);
    EXPECT_EQ(refused->failedItems.size(), 1u);
    EXPECT_EQ(fs::exists(documents() / "Trip" / "a.txt") + fs::exists(documents() / "Trip" / "b.txt") +
                  fs::exists(documents() / "Trip" / "c.txt"),
              2);
    EXPECT_EQ(nextFolders, 1) << "the run goes on with the next folder";

    putDropboxFile("/Cut/big.bin", std::string(5000, 'b'));
    // Only 100 of the 5000 bytes arrive. The file must be listed by its Dropbox path, and the part
    // received must not remain under its name.
    emulator->faults().cutBodyNext("files/download", 20, 100);
    const auto cut = download("/Cut");
    // Clears what may still be armed, so that no cut reaches the download of "/Retry" below.
    emulator->faults().clear();
    EXPECT_EQ(cut->failedItems, std::vector<std::string>{"/Cut/big.bin"});
    EXPECT_FALSE(fs::exists(documents() / "Cut" / "big.bin"));

    putDropboxFile("/Retry/r.txt", "rrrr");
    // One server error is not final: the request is made again and the run succeeds with no failed
    // item, whereas the 409 above was taken as the answer.
    emulator->faults().failNext("files/download", 1, 500);
    const auto retried = download("/Retry");
    EXPECT_TRUE(retried->succeeded);
    EXPECT_EQ(readFile(documents() / "Retry" / "r.txt"), "rrrr");
}

TEST_F(DonloadFoldersTest, AFailedListingEndsWithFailure) {
    const auto missing = download("/No such folder");
    EXPECT_EQ(missing->ends, 1);
    EXPECT_FALSE(missing->succeeded);
    // Either a message or a failed item will do, but the failure must not end without any account
    // of it.
    EXPECT_FALSE(missing->failureMessage.empty() && missing->failedItems.empty());
}

TEST_F(DonloadFoldersTest, CancelRemovesTheFolderItMadeAndPostsNothing) {
    putDropboxFile("/Trip/a.txt", "aaaa");
    putDropboxFile("/Trip/sub/b.txt", "bbbb");
    // Holds back one download, so that the job is caught with its folders made and its files not
    // yet all there.
    emulator->faults().delayNext("files/download", 1, 30);
    const auto recorder = download("/Trip", false);
    env.runUntilIdle();
    // Makes sure there is something to remove; otherwise the last check would also pass for a job
    // that had created nothing.
    ASSERT_TRUE(fs::is_directory(documents() / "Trip" / "sub"));
    cancelTwiceAndExpectOneCancelledEnd(*recorder);
    EXPECT_EQ(nextFolders, 0);
    EXPECT_FALSE(fs::exists(documents() / "Trip"));
}

TEST_F(DonloadFoldersTest, CancelIntoAnExistingFolderKeepsTheUsersOwnFiles) {
    putDropboxFile("/Trip/a.txt", "aaaa");
    putDropboxFile("/Trip/sub/b.txt", "bbbb");
    fs::create_directories(documents() / "Trip");
    // The folder and this file were there before the job. The cancel may take away "sub", which
    // the job made, but neither of these.
    writeFile(documents() / "Trip" / "mine.txt", "keep me");
    emulator->faults().delayNext("files/download", 1, 30);
    const auto recorder = download("/Trip", false);
    env.runUntilIdle();
    NotificationCenter::defaultCenter().post(notification_names::kCancelAllOperation);
    env.runUntilIdle();
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_TRUE(recorder->cancelled);
    EXPECT_EQ(readFile(documents() / "Trip" / "mine.txt"), "keep me");
    EXPECT_FALSE(fs::exists(documents() / "Trip" / "sub"));
}

TEST_F(DonloadFoldersTest, ANameThatIsNotOnePlainComponentIsSkippedAndReported) {
    putDropboxFile("/Trip/ok.txt", "ok");
    // The doubled backslash in the source is a single one in the name. The entry is skipped and
    // listed as failed, while its neighbour ok.txt is still copied.
    putDropboxFile("/Trip/..\\evil.txt", "evil");
    const auto recorder = download("/Trip");
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_FALSE(recorder->succeeded);
    ASSERT_EQ(recorder->failedItems.size(), 1u);
    EXPECT_NE(recorder->failedItems.front().find("evil"), std::string::npos);
    EXPECT_EQ(readFile(documents() / "Trip" / "ok.txt"), "ok");
    // Starts one level above documents(), so a file that had climbed out through the ".." would be
    // found too.
    for (const auto& entry : fs::recursive_directory_iterator(env.home().documents().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
}

// An entry the listing left out is there on Dropbox all the same: the copy is not whole without it, and
// says which it could not bring.
TEST_F(DonloadFoldersTest, EntriesTheListingLeftOutAreNamedAndTheCopyIsNotWhole) {
    // leftOut is the path whose listing entry is changed, fields the JSON laid over that entry,
    // and line the text the end's message must give for it.
    struct Case {
        const char* what;
        std::string leftOut, fields;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a file of a size no file has", "/Trip/sub/b.txt", R"({"size": -1})",
         "\"/Trip/sub/b.txt\": on Dropbox, listed as \"b.txt\" with a size no file has"},
        {"a folder with all it holds", "/Trip/sub", R"({"name": "sub\u0000"})",
         "\"/Trip/sub\": on Dropbox, listed as an entry whose name holds a NUL"},
        {"a file without a path", "/Trip/sub/b.txt", R"({"path_display": null, "path_lower": null})",
         "\"/Trip/sub/b.txt\": on Dropbox, listed as \"b.txt\" without a path"},
        {"an entry with nothing to name it", "/Trip/sub/b.txt", R"({"path_display": null, "path_lower": null, "name": null})",
         "an entry in \"/Trip/sub\": on Dropbox, listed as an entry without a name"},
    };
    putDropboxFile("/Trip/a.txt", "aaaa");
    putDropboxFile("/Trip/sub/b.txt", "bbbb");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's result, so that the a.txt found below was brought by this
        // run.
        fs::remove_all(documents() / "Trip");
        dropbox->listWithFields(c.leftOut, c.fields);
        const auto recorder = download("/Trip");
        // Lays no fields over the entry any more, so the change does not carry over into the next
        // case.
        dropbox->listWithFields(c.leftOut, "{}");
        EXPECT_EQ(recorder->ends, 1);
        EXPECT_FALSE(recorder->succeeded);
        // Compared as a whole, so a second line for the same entry would fail. This matters for
        // the left out folder, which must be named once and not again for the file inside it.
        EXPECT_EQ(recorder->failureMessage, "These items were not copied because they cannot be copied here:\n" + c.line);
        EXPECT_EQ(recorder->failedItems.size(), 1u);
        EXPECT_EQ(readFile(documents() / "Trip" / "a.txt"), "aaaa");
        EXPECT_FALSE(fs::exists(documents() / "Trip" / "sub" / "b.txt"));
    }
}

}  // namespace
