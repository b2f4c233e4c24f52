/*
 * Taps file rows of the root screen and checks what reaches the preview: the path, the content,
 * and what is left in the temporary folder. A cloud file goes from the emulated service, behind a
 * waiting box, to a copy in that folder and then to the recorded list of previews. Some tests hold
 * a download back with the emulator's faults and let it arrive by advancing the environment's
 * clock, so the state in between can be looked at. Failed, cancelled and refused loads must end
 * without a preview. The SkyDrive fixture adds a signed-in account with one file to the shared
 * helpers.
 */
#include <gtest/gtest.h>

#include <functional>

#include "RootBrowserFixture.h"
#include "state/AppDelegate.h"
#include "platform/foundation/FileManager.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

class RootPreviewTest : public RootBrowserFixture {
protected:
    fs::path tempFiles() { return documents() / "TempFilesFolder"; }
    // What lies in the temporary folder: only previews placed for the service, no scratch left over.
    std::vector<std::string> tempEntries() {
        // A missing folder counts as empty, because directory_iterator throws on a path that does
        // not exist. Directory order is unspecified, hence the sort before lists are compared.
        // Subfolders are listed by name just as files are, which the SkyDrive test with a blocked
        // copy relies on.
        std::vector<std::string> names;
        if (!fs::exists(tempFiles())) return names;
        for (const auto& entry : fs::directory_iterator(tempFiles())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Call it while the download is still held back. The frame is a parameter because Dropbox and
    // SkyDrive lay the bar out differently: x 17 and width 250 against x 20 and width 240. A
    // failed ASSERT leaves this helper only, and the calling test goes on.
    void expectBoxWithBar(platform::ui::Rect bar) {
        ASSERT_TRUE(screen->alertProgress());
        EXPECT_TRUE(screen->alertProgress()->isVisible());
        EXPECT_EQ(screen->alertProgress()->title(), "Please wait...");
        ASSERT_TRUE(screen->progressView());
        EXPECT_EQ(screen->progressView()->frame(), bar);
        EXPECT_EQ(ui().visibleAlert()->buttons, std::vector<std::string>{"Cancel"});
    }
    bool listed(const std::string& name) {
        const auto names = rowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    void expectNotice(const std::string& message) {
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, "Message");
        EXPECT_EQ(notice->message, message);
        EXPECT_EQ(notice->buttons, std::vector<std::string>{"OK"});
    }
};

TEST_F(RootPreviewTest, ADropboxFileIsDownloadedBehindItsBoxAndThenPreviewed) {
    linkDropbox();
    putDropboxFile("/notes.txt", "from dropbox");
    show("fromDropBox");
    // The answer is held back for 1.0, the same amount the clock is advanced below. Without the
    // delay the load could finish within the tap, and the box would be gone before it was checked.
    emulator->faults().delayNext("files/download", 1, 1.0);
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    expectBoxWithBar({17, 44, 250, 32});
    EXPECT_TRUE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(screen->openDocfromDropbox());
    EXPECT_TRUE(previews->shown.empty());

    env.advanceBy(1.0);
    ASSERT_EQ(previews->shown.size(), 1u);
    EXPECT_EQ(previews->shown[0].path, tempFiles() / "notes.txt");
    EXPECT_EQ(previews->shown[0].content, "from dropbox");
    EXPECT_FALSE(screen->alertProgress());
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(AppDelegate::shared().strNewFile(), "Old");
    // The copy that was previewed stays, under its own name and with nothing beside it.
    EXPECT_EQ(tempEntries(), std::vector<std::string>{"notes.txt"});
}

TEST_F(RootPreviewTest, AFailedDropboxLoadSaysSoAndPreviewsNothing) {
    linkDropbox();
    putDropboxFile("/notes.txt", "from dropbox");
    show("fromDropBox");
    // The service answers 409 with a path/not_found summary; the second line of the notice gives
    // the reason in the app's own words instead of that raw text.
    emulator->faults().failNext("files/download", 5, 409, std::nullopt, R"({"error_summary": "path/not_found/"})");
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    // The screen's words, then why, on a line of its own.
    expectNotice("File loading failed\nDropbox no longer holds it there.");
    EXPECT_FALSE(screen->alertProgress());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(previews->shown.empty());
    EXPECT_TRUE(tempEntries().empty());
}

// A file removed since the folder was listed opens no empty preview: the person is told it is gone,
// and the folder is listed again without it.
TEST_F(RootPreviewTest, AFileGoneSinceTheListingIsSaidAndTheFolderListedAgain) {
    linkDropbox();
    const struct {
        const char* mode;
        // Deletes the file behind the screen's back, on disk or in the emulator's Dropbox store,
        // so the rows still show a name that no longer exists.
        std::function<void()> removeElsewhere;
    } cases[] = {
        {"fromLocalDevice", [this] { fs::remove(documents() / "gone.txt"); }},
        {"fromDropBox", [this] { fs::remove(emulator->serviceRoot("dropbox") / "files" / "gone.txt"); }},
    };
    fs::create_directories(documents());
    for (const auto& one : cases) {
        SCOPED_TRACE(one.mode);
        // Both stores are filled again on each pass, since a pass deletes one gone.txt. The file
        // that stays shows that the new listing was really read and is not merely empty.
        writeFile(documents() / "gone.txt", "was here");
        writeFile(documents() / "stays.txt", "still here");
        putDropboxFile("/gone.txt", "was here");
        putDropboxFile("/stays.txt", "still here");
        show(one.mode);
        ASSERT_TRUE(listed("gone.txt"));
        one.removeElsewhere();
        ASSERT_TRUE(ui().tapRow(rowTitle("gone.txt")));
        env.runUntilIdle();
        expectNotice("\"gone.txt\" is no longer in this folder.");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.runUntilIdle();
        EXPECT_TRUE(previews->shown.empty());
        EXPECT_FALSE(listed("gone.txt"));
        EXPECT_TRUE(listed("stays.txt"));
        EXPECT_FALSE(screen->alertProgress());
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    }
}

TEST_F(RootPreviewTest, CancelStopsTheDropboxLoadAndNoPreviewFollows) {
    linkDropbox();
    putDropboxFile("/notes.txt", "from dropbox");
    show("fromDropBox");
    emulator->faults().delayNext("files/download", 1, 1.0);
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    // Going to 2.0 passes the moment at which the answer held back for 1.0 is due, so a late
    // arrival would have shown itself by now.
    env.advanceBy(2.0);
    EXPECT_TRUE(previews->shown.empty());
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(RootPreviewTest, ACloudNameThatIsNoPlainFileNameIsRefusedBeforeAnythingIsWritten) {
    linkDropbox();
    // The doubled backslash in the literal is one character in the name. The name would become
    // that of the copy in the temporary folder, so it is checked first, and the folder must still
    // be empty afterwards.
    putDropboxFile("/a\\b.txt", "sneaky");
    show("fromDropBox");
    ASSERT_TRUE(ui().tapRow(rowTitle("a\\b.txt")));
    expectNotice("File loading failed\nThe name \"a\\b.txt\" cannot be used: it contains a \"\\\", which other systems read as a "
                 "path separator.");
    EXPECT_FALSE(screen->alertProgress());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(tempEntries().empty());
}

class RootSkyDrivePreviewTest : public RootPreviewTest {
protected:
    void SetUp() override {
        signInToSkyDrive();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below can
        // count on the file being there.
        ASSERT_TRUE(graph->addFile(graph->rootId(), "notes.txt", "from skydrive").ok());
        show("fromSkyDrive");
    }
};

TEST_F(RootSkyDrivePreviewTest, TheFileIsDownloadedBehindItsBoxAndThenPreviewed) {
    emulator->faults().delayNext("/content", 1, 1.0);
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    expectBoxWithBar({20, 44, 240, 32});
    // Unlike the Dropbox load, this one leaves the activity indicator still; the waiting is shown
    // by the box.
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    env.advanceBy(1.0);
    ASSERT_EQ(previews->shown.size(), 1u);
    EXPECT_EQ(previews->shown[0].path, tempFiles() / "notes.txt");
    EXPECT_EQ(previews->shown[0].content, "from skydrive");
    EXPECT_FALSE(screen->alertProgress());
    EXPECT_EQ(tempEntries(), std::vector<std::string>{"notes.txt"});
}

TEST_F(RootSkyDrivePreviewTest, CancelClosesTheBoxAndNoPreviewFollowsWhenTheFileArrives) {
    emulator->faults().delayNext("/content", 1, 1.0);
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    // Checked once before the answer is due and once after: the box closes at the press, and the
    // late file must neither open a preview nor bring up a notice.
    EXPECT_FALSE(ui().visibleAlert());
    env.advanceBy(1.0);
    EXPECT_TRUE(previews->shown.empty());
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
}

TEST_F(RootSkyDrivePreviewTest, AFailedDownloadOrAnUnwritableCopyIsReportedInsteadOfPreviewed) {
    // The fault is used up by the first tap, so the second one gets its download and fails when
    // the copy is placed.
    emulator->faults().failNext("/content", 1, 404);
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    expectNotice("File loading failed\nThe request failed with status 404.");
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    EXPECT_TRUE(previews->shown.empty());

    // A folder where the copy belongs keeps the download from being placed: an older file of that
    // name must not be shown as if it were this one.
    fs::create_directories(tempFiles() / "notes.txt" / "in the way");
    ASSERT_TRUE(ui().tapRow(rowTitle("notes.txt")));
    expectNotice("File loading failed\nThe download was not kept: Is a directory.");
    EXPECT_TRUE(previews->shown.empty());
    // The one entry is the blocking folder itself; a leftover scratch file would show up as a
    // second name.
    EXPECT_EQ(tempEntries(), std::vector<std::string>{"notes.txt"});
}

TEST_F(RootPreviewTest, AGoogleDriveFileIsPreviewedWithItsExactByteCountAsTheExpectedSize) {
    linkGoogleDrive();
    // These are 3000 one-byte characters, so the expected size is the text 3000, with no unit and
    // no rounding.
    const std::string content(3000, 'g');
    insertDriveItem("big.txt", false, content);
    show("fromGoogleDrive");
    // Leaves a stale name in the shared state. The preview must take its name from the tapped row,
    // so the path below still ends in big.txt.
    AppDelegate::shared().setMyFileName("something else");
    ASSERT_TRUE(ui().tapRow(rowTitle("big.txt")));
    EXPECT_EQ(AppDelegate::shared().gdriveFileDownlableSize(), "3000");
    ASSERT_EQ(previews->shown.size(), 1u);
    EXPECT_EQ(previews->shown[0].path, tempFiles() / "big.txt");
    EXPECT_EQ(previews->shown[0].content, content);
}

}  // namespace
}  // namespace velt::testing
