/*
 * Downloads whole SkyDrive folder trees from an emulated service and checks the files that land on
 * the device, how the job ends and what it shows while it runs. A test builds a tree in `graph`,
 * starts a root object through `download`, lets go of it, and reads the outcome from the recorder
 * that served as its delegate. Faults must be set before the download starts, because they apply
 * to the next matching requests. AppDelegate carries the live client, the progress bar and the
 * path lists between the parts, so tests also check what is left in it. Time moves only when a
 * test runs or advances `env`.
 */
#include "services/PSSkyDriveObject.h"

#include <gtest/gtest.h>

#include <optional>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/ui/ProgressView.h"
#include "support/FolderJobFixture.h"

namespace {

namespace fs = std::filesystem;

// Outlives the worker it listens to: the tests hold it by shared pointer and read it after the
// root object is gone. `ends`, `succeeded`, `failedItems` and `progress` come from
// FolderJobRecord; listing failures are counted apart, since they reach the delegate through a
// call of their own.
struct RootRecorder : PSSkyDriveContentLoaderDelegate, velt::testing::FolderJobRecord {
    int listingFailures = 0;
    void progressState(float value) override { progress.push_back(value); }
    void folderContentLoadingFailedSender(const platform::foundation::Error&, PSSkyDriveObject&) override {
        ++listingFailures;
    }
    void folderDownloadEnded(PSSkyDriveObject& root) override {
        // The message is copied at the end because the test has given up its own pointer by then
        // and cannot ask the root later.
        recordEnd(root);
        failureMessage = root.failureMessage();
    }
    std::string failureMessage;
};

class PSSkyDriveObjectTest : public velt::testing::FolderJobFixture {
protected:
    // The client goes into AppDelegate, from where `download` hands it to each root. Running until
    // idle lets the work queued by the client's start finish before a test body sets its faults,
    // so those faults meet the test's own requests.
    PSSkyDriveObjectTest() {
        linkSkyDrive();
        auto client = platform::clouds::live::LiveConnectClient::initWithClientIdScopesDelegateUserState(
            kLiveClientId, {"wl.signin", "wl.skydrive_update"}, nullptr, "");
        EXPECT_TRUE(client.ok());
        if (client.ok()) AppDelegate::shared().setLiveClient(client.value());
        env.runUntilIdle();
        countNextFolderPosts(notification_names::knextSkyDriveFolder);
    }

    // EXPECT is used since ASSERT needs a function returning void. On failure the caller gets an
    // empty id and the test goes on, already marked as failed.
    std::string folder(const std::string& parent, const std::string& name) {
        auto id = graph->addFolder(parent, name);
        EXPECT_TRUE(id.ok());
        return id.ok() ? id.value() : std::string();
    }
    std::string file(const std::string& parent, const std::string& name, const std::string& bytes) {
        auto id = graph->addFile(parent, name, bytes);
        EXPECT_TRUE(id.ok());
        return id.ok() ? id.value() : std::string();
    }

    // Starts one root the way a folder run does and hands back its recorder. With `runToEnd` false
    // the caller drives the clock itself, which the tests that step in halfway need. An empty
    // `run` means a run of this folder alone; a longer one changes the size of each file's share
    // of the bar.
    std::shared_ptr<RootRecorder> download(const std::string& id, const std::string& name, bool runToEnd = true,
                                           bool copy = false, std::vector<std::string> run = {}) {
        auto recorder = std::make_shared<RootRecorder>();
        auto root = PSSkyDriveObject::create();
        root->setUploadLocalPath(documents().string() + "/");
        root->setObjectId(id);
        root->setName(name);
        root->setType("folder");
        root->setLiveClient(AppDelegate::shared().liveClient());
        root->setDelegate(recorder);
        root->setTotalArray(run.empty() ? std::vector<std::string>{id} : run);
        root->setIsCopyOperation(copy);
        // The path list lives in the shared AppDelegate and not in the root, so it is emptied
        // before each start to keep folders of an earlier download out of this one.
        AppDelegate::shared().setMutablePathString({});
        root->loadFolderContent();
        // Gives up the test's own pointer while requests are pending: from here the job has to
        // keep its root alive by itself until the end is reported.
        root.reset();
        afterStart(*recorder, runToEnd);
        return recorder;
    }
};

// Covers nesting, a space and a non-ASCII letter in names, an album and an empty folder in one
// tree. The root has five folders below it, yet one end and one next-folder post are expected,
// because both belong to the whole tree and not to each folder.
TEST_F(PSSkyDriveObjectTest, DownloadsEveryFileOfTheTreeIntoTheFoldersOnItsPath) {
    const auto r = folder(graph->rootId(), "R");
    const auto b = folder(r, "B");
    const auto c = folder(b, "Ça va");
    file(c, "y y.txt", "y");
    const auto d = folder(r, "D");
    file(d, "z.txt", "zz");
    file(r, "top.txt", "top");
    const auto album = folder(r, "Album");
    // An album is listed as another kind of item than a folder, and the download must still go
    // down into it: p.jpg arrives under R/Album like any other file.
    ASSERT_TRUE(graph->markAsAlbum(album).ok());
    file(album, "p.jpg", "jpeg");
    folder(r, "Empty");

    const auto recorder = download(r, "R");
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_TRUE(recorder->succeeded);
    EXPECT_EQ(nextFolders, 1);
    EXPECT_EQ(readFile(documents() / "R" / "B" / "Ça va" / "y y.txt"), "y");
    EXPECT_EQ(readFile(documents() / "R" / "D" / "z.txt"), "zz");
    EXPECT_EQ(readFile(documents() / "R" / "top.txt"), "top");
    EXPECT_EQ(readFile(documents() / "R" / "Album" / "p.jpg"), "jpeg");
    EXPECT_FALSE(fs::exists(documents() / "R" / "Empty")) << "empty SkyDrive folders are not created";
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_FLOAT_EQ(recorder->progress.back(), 1.0f);
    for (float p : recorder->progress) EXPECT_TRUE(p >= 0 && p <= 1) << p;
    // Both shared lists must be empty at the end, or the next folder job would start with paths of
    // this one.
    EXPECT_TRUE(AppDelegate::shared().filesPathArray().empty());
    EXPECT_TRUE(AppDelegate::shared().mutablePathString().empty());
}

// A file that stood under a downloaded file's name when its download was asked is replaced by it, as
// long as it is still that version when the download lands; one saved under the name meanwhile (by the
// person, or another device), or the one standing changed meanwhile, stays as it is, and the download is
// kept beside it under a free name, which the end's message names.
TEST_F(PSSkyDriveObjectTest, AFileUnderTheNameIsReplacedOnlyAsItStoodWhenItsDownloadWasAsked) {
    struct Row {
        const char* what;
        // What stands under the name before the download is asked, and what is saved there while it loads.
        std::optional<std::string> before, meanwhile;
        bool replaced;
    };
    const Row rows[] = {
        {"a file stood there", "the old one", std::nullopt, true},
        {"a file came meanwhile", std::nullopt, "saved meanwhile", false},
        {"the file there changed meanwhile", "the old one", "changed meanwhile, longer", false},
    };
    // Each row gets a folder of its own, Trip1 to Trip3, so that neither large.bin nor its " (2)"
    // copy from one row is standing there in the next.
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "Trip" + std::to_string(++index);
        const auto r = folder(graph->rootId(), name);
        file(r, "large.bin", "from SkyDrive");
        const fs::path there = documents() / name / "large.bin";
        // This file must exist before `download` is called, as the version that may be replaced is
        // the one standing when the download is asked.
        if (row.before) {
            fs::create_directories(there.parent_path());
            writeFile(there, *row.before);
            ASSERT_TRUE(fs::exists(there));
        }
        // Holds the first content answer for 5 seconds of the test clock. Running until idle then
        // stops with the folder made and the bytes still outstanding, which is the moment to save
        // another file under the name; advancing by 10 passes the hold and lets the download land.
        emulator->faults().holdNext("/content", 1, 5.0);
        const auto recorder = download(r, name, false);
        env.runUntilIdle();
        ASSERT_TRUE(fs::is_directory(documents() / name));
        // In the third row the size changes too, from 11 to 25 bytes, so the file differs from the
        // earlier version even if both writes carry the same date.
        if (row.meanwhile) writeFile(there, *row.meanwhile);
        env.advanceBy(10);
        env.runUntilIdle();

        EXPECT_EQ(recorder->ends, 1);
        const fs::path beside = documents() / name / "large (2).bin";
        if (row.replaced) {
            EXPECT_TRUE(recorder->succeeded) << recorder->failureMessage;
            EXPECT_EQ(readFile(there), "from SkyDrive");
            EXPECT_FALSE(fs::exists(beside)) << "the download was kept beside the file it replaces";
            continue;
        }
        EXPECT_EQ(readFile(there), *row.meanwhile);
        EXPECT_EQ(readFile(beside), "from SkyDrive");
        EXPECT_NE(recorder->failureMessage.find("\"large.bin\" came into \"" + name + "\" while it downloaded, so the "
                                                "download was kept beside it as \"large (2).bin\"."),
                  std::string::npos)
            << recorder->failureMessage;
    }
}

TEST_F(PSSkyDriveObjectTest, EachFileIsOneShareOfTheBarAndTheLastShowsItsOwnFraction) {
    const auto r = folder(graph->rootId(), "R");
    file(r, "a.txt", std::string(3000, 'a'));
    file(r, "b.txt", std::string(3000, 'b'));
    file(r, "c.txt", std::string(3000, 'c'));
    auto bar = std::make_shared<platform::ui::ProgressView>();
    AppDelegate::shared().setAppProgressView(bar);
    std::vector<double> banner;
    auto token = env.center().observe(notification_names::kSyncingFolderNotification, [&](const auto& n) {
        banner.push_back(n.object.number());
    });

    // A copy of one folder in a run of two: shares of 1 / (2 folders + 3 files).
    const auto recorder = download(r, "R", true, true, {r, "next-folder"});
    EXPECT_TRUE(recorder->succeeded);
    EXPECT_FLOAT_EQ(AppDelegate::shared().totalPartitionOfProgressView(), 0.2f);
    ASSERT_GE(banner.size(), 3u);
    EXPECT_NEAR(banner[0], 0.2, 1e-6);
    EXPECT_NEAR(banner[1], 0.4, 1e-6);
    EXPECT_DOUBLE_EQ(banner.back(), 1.0) << "the last file's own fraction";
    EXPECT_DOUBLE_EQ(bar->progress(), 1.0);
    EXPECT_TRUE(recorder->progress.empty()) << "a copy reports on the banner only";

    // A run that shows itself on the banner keeps it: this worker is no run of its own.
    StatusBannerHold otherRun;
    otherRun.take();
    // Cleared so that the check below sees only what is posted while the other run holds the
    // banner. The file itself must still arrive: holding the banner silences the numbers, not the
    // copy.
    banner.clear();
    const auto s = folder(graph->rootId(), "S");
    file(s, "d.txt", std::string(3000, 'd'));
    EXPECT_TRUE(download(s, "S", true, true)->succeeded);
    EXPECT_EQ(readFile(documents() / "S" / "d.txt"), std::string(3000, 'd'));
    EXPECT_TRUE(banner.empty()) << "the copy wrote over the numbers of the run holding the banner";
    AppDelegate::shared().setAppProgressView(nullptr);
}

// Folders are made on the device when a file needs them, so a tree of three folders without a file
// leaves nothing on disk. It still ends with success and posts for the next folder, or a run would
// stop at it.
TEST_F(PSSkyDriveObjectTest, ATreeWithoutFilesCreatesNothingAndFinishes) {
    const auto r = folder(graph->rootId(), "Hollow");
    folder(folder(r, "a"), "b");
    const auto recorder = download(r, "Hollow");
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_TRUE(recorder->succeeded);
    EXPECT_EQ(nextFolders, 1);
    EXPECT_FALSE(fs::exists(documents() / "Hollow"));
}

TEST_F(PSSkyDriveObjectTest, AFailedListingEndsTheJobOnceWithFailure) {
    const auto r = folder(graph->rootId(), "R");
    const auto b = folder(r, "B");
    file(b, "x.txt", "x");
    file(r, "y.txt", "y");
    // The fault matches requests naming B's id and is good for ten of them, so repeated tries fail
    // as well. R itself lists normally, yet y.txt must not arrive: one unreadable folder ends the
    // job before the files are fetched.
    emulator->faults().failNext(b, 10, 404);
    const auto recorder = download(r, "R");
    emulator->faults().clear();
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_EQ(recorder->listingFailures, 1);
    EXPECT_FALSE(recorder->succeeded);
    EXPECT_EQ(recorder->failedItems, std::vector<std::string>{"R/B"});
    EXPECT_FALSE(fs::exists(documents() / "R" / "y.txt"));
    EXPECT_TRUE(AppDelegate::shared().mutablePathString().empty());
}

// Unlike a failed listing, a failed file does not stop the job. The other file arrives, the end
// names R/bad.txt and reports failure, and the post for the next folder is still made.
TEST_F(PSSkyDriveObjectTest, AFailedFileIsReportedWhileTheOthersArrive) {
    const auto r = folder(graph->rootId(), "R");
    const auto bad = file(r, "bad.txt", "bad");
    file(r, "good.txt", "good");
    emulator->faults().failNext(bad, 10, 404);
    const auto recorder = download(r, "R");
    emulator->faults().clear();
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_FALSE(recorder->succeeded);
    EXPECT_EQ(recorder->failedItems, std::vector<std::string>{"R/bad.txt"});
    EXPECT_EQ(readFile(documents() / "R" / "good.txt"), "good");
    EXPECT_FALSE(fs::exists(documents() / "R" / "bad.txt"));
    EXPECT_EQ(nextFolders, 1);
}

TEST_F(PSSkyDriveObjectTest, CancelStopsTheDownloadRemovesWhatItWroteAndPostsNothing) {
    const auto r = folder(graph->rootId(), "R");
    file(folder(r, "sub"), "a.txt", "a");
    file(r, "b.txt", "b");
    // The delayed content answer keeps the job unfinished when the cancel comes. No next-folder
    // post may follow, since that would carry on the run that was just cancelled.
    emulator->faults().delayNext("content", 1, 30);
    const auto recorder = download(r, "R", false);
    env.runUntilIdle();
    cancelTwiceAndExpectOneCancelledEnd(*recorder);
    EXPECT_EQ(nextFolders, 0);
    EXPECT_FALSE(fs::exists(documents() / "R" / "b.txt"));
    EXPECT_FALSE(fs::exists(documents() / "R" / "sub" / "a.txt"));
}

TEST_F(PSSkyDriveObjectTest, ANameThatIsNotOnePlainComponentIsSkippedAndReported) {
    // The service refuses such names itself, so the listing answer is handed over directly.
    const auto r = folder(graph->rootId(), "R");
    const auto ok = file(r, "ok.txt", "ok");
    auto recorder = std::make_shared<RootRecorder>();
    auto root = PSSkyDriveObject::create();
    root->setUploadLocalPath(documents().string() + "/");
    root->setObjectId(r);
    root->setName("R");
    root->setType("folder");
    root->setDelegate(recorder);
    root->loadFolderContent();
    platform::clouds::live::LiveOperation listing;
    // The user state is how the root tells which of its requests an answer belongs to; with this
    // value it reads the operation as its folder listing.
    listing.userState = PSSkyDriveObject::kListingUserState;
    using platform::clouds::live::LiveItemType;
    // The three refused names climb out of the folder, stand for its parent, or hold a backslash.
    // The last entry carries the id of a real file, so its content can be fetched and shows that
    // refused names do not stop the rest.
    listing.items = {{.id = "x1", .name = "../../evil.txt", .type = LiveItemType::File},
                     {.id = "x2", .name = "..", .type = LiveItemType::Folder},
                     {.id = "x3", .name = "a\\b.txt", .type = LiveItemType::File},
                     {.id = ok, .name = "ok.txt", .type = LiveItemType::File}};
    root->liveOperationSucceeded(listing);
    root.reset();
    env.runUntilIdle();
    EXPECT_EQ(recorder->ends, 1);
    EXPECT_FALSE(recorder->succeeded);
    EXPECT_EQ(recorder->failedItems, (std::vector<std::string>{"R/../../evil.txt", "R/..", "R/a\\b.txt"}));
    EXPECT_EQ(readFile(documents() / "R" / "ok.txt"), "ok");
    // The walk starts one level above the documents folder because "R/../../evil.txt" would land
    // exactly there: the first ".." leaves R and the second leaves documents.
    for (const auto& entry : fs::recursive_directory_iterator(env.home().documents().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
}

}  // namespace
