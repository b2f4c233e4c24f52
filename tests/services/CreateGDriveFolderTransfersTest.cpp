/*
 * Tests single-file downloads from Google Drive and uploads of files and photos to it, against an
 * emulated Drive. A test puts its files on the emulator, starts a transfer through the fixture's
 * worker and then drives the run loop before it reads the outcome. That outcome shows in the
 * answer log, the alert, the posts to the banner and the files on disk or on the Drive.
 * AppDelegate and the user defaults are state shared with the transfers, so a preview page or an
 * expected size is set there before the download that uses it starts.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "state/AppDelegate.h"
#include "state/AppProtocols.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/ProgressView.h"
#include "services/CreateGDriveFolderFixture.h"
#include "services/GDriveDownloadProgress.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the page that opens previews and only counts the requests, so a test can tell one
// preview from none or two.
class Preview : public PushPage {
public:
    void pushForQuickLook() override { ++shown; }
    int shown = 0;
};

class CreateGDriveFolderTransfersTest : public CreateGDriveFolderFixture {
protected:
    // Only starts the download; the caller has to run the loop before the file and the answer can
    // be checked. With the default empty path the tests look for the file in temporaryFolder(),
    // with a path given they look there instead.
    void download(const std::string& url, const std::string& name, const std::string& operation,
                  const std::string& path = {}) {
        worker()->downloadFileWithFileUrlWithFileNameForOperationNameSaveIntoSpecialPath(url, name, operation, path);
    }
    bool flag(const char* key) { return env.defaults().boolForKey(key); }
    fs::path temporaryFolder() { return documents() / "TempFilesFolder"; }
};

TEST_F(CreateGDriveFolderTransfersTest, APreviewDownloadLandsInTheTemporaryFolderBehindAProgressBox) {
    const auto file = putFile("report.pdf", "%PDF-1.4 body");
    download(*file.downloadUrl, "report.pdf", "QuickLook");
    // Checked before the loop runs: the box and the flag have to be in place as soon as the call
    // returns, not when the first bytes arrive.
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title, "Please wait...");
    EXPECT_TRUE(flag(user_default_keys::kDownloadingFileFromGdrive));
    env.runUntilIdle();
    const fs::path written = temporaryFolder() / "report.pdf";
    // The part after the bar is the path of the written file. The vector comparison also proves
    // that there was exactly one answer.
    EXPECT_EQ(answers->log, std::vector<std::string>{"done:QuickLook|" + written.string()});
    EXPECT_EQ(readFile(written), "%PDF-1.4 body");
    EXPECT_EQ(AppDelegate::shared().myFileName(), "report.pdf");
    EXPECT_FALSE(flag(user_default_keys::kDownloadingFileFromGdrive));
    EXPECT_FALSE(alert()) << "the progress box stayed";

    auto preview = std::make_shared<Preview>();
    AppDelegate::shared().setObjPush(preview);
    // An older file of the same name is already in the temporary folder, so reading "new" at the
    // end shows that the download replaces it and does not pick another name.
    writeFile(temporaryFolder() / "notes.txt", "old");
    const auto notes = putFile("notes.txt", "new");
    download(*notes.downloadUrl, "notes.txt", "QuickLookFromMain");
    env.runUntilIdle();
    EXPECT_EQ(preview->shown, 1);
    EXPECT_EQ(readFile(temporaryFolder() / "notes.txt"), "new");
}

TEST_F(CreateGDriveFolderTransfersTest, ACopyToAGivenPathMovesTheBannerWithinZeroToOne) {
    const std::string bytes(300000, 'x');
    const auto file = putFile("big.bin", bytes);
    // The size goes in as text and is what the received bytes are divided by, so it must be the
    // true length, here "300000", for the shares to mean anything.
    AppDelegate::shared().setGdriveFileDownlableSize(std::to_string(bytes.size()));
    const fs::path target = documents() / "big.bin";
    download(*file.downloadUrl, "big.bin", "LocalCopy", target.string());
    EXPECT_FALSE(alert()) << "a banner download shows no box";
    env.runUntilIdle();
    // Nothing follows the bar here: a copy to a path the caller chose is answered without naming
    // the file, unlike the preview above.
    EXPECT_EQ(answers->log, std::vector<std::string>{"done:LocalCopy|"});
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_FALSE(flag(user_default_keys::kDownloadFileForCopy));
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(bannerPosts.empty());
    for (const auto& posted : bannerPosts) {
        ASSERT_TRUE(posted.isNumber());
        EXPECT_GE(posted.number(), 0.0);
        EXPECT_LE(posted.number(), 1.0);
    }

    // The progress step cannot tell whose fetch it hears: a run that shows itself on the banner keeps it.
    StatusBannerHold otherRun;
    otherRun.take();
    // Drops the first download's posts, so that the emptiness checked below concerns the second
    // one alone.
    bannerPosts.clear();
    const fs::path again = documents() / "again.bin";
    download(*file.downloadUrl, "big.bin", "LocalCopy", again.string());
    env.runUntilIdle();
    EXPECT_EQ(readFile(again), bytes);
    EXPECT_TRUE(bannerPosts.empty()) << "the download wrote over the numbers of the run holding the banner";
}

TEST_F(CreateGDriveFolderTransfersTest, ACutDownloadHidesTheBannerAlertsAndAnswersFailureWithoutAFile) {
    const auto file = putFile("cut.txt", "0123456789");
    // The body ends after 3 bytes, which is the 3 that the alert's message reports.
    emulator->faults().cutBodyNext(file.identifier, 20, 3);
    download(*file.downloadUrl, "cut.txt", "DropboxCopy");
    env.runUntilIdle();
    env.advanceBy(300);
    EXPECT_EQ(answers->log, std::vector<std::string>{"failed:DropboxCopy"});
    ASSERT_FALSE(bannerPosts.empty());
    // Looking at the first post, not the last, shows that no progress number or other label went
    // out before the banner was told to hide.
    EXPECT_EQ(bannerPosts.front(), platform::foundation::NotificationObject(notification_names::kBannerHideAfterFailure))
        << "a failed download never shows the banner's done label";
    ASSERT_TRUE(alert());
    // The screen's words, then why, on a line of its own.
    EXPECT_EQ(alert()->message, "Can't download file\nThe connection closed after 3 of 62 bytes.");
    EXPECT_FALSE(fs::exists(temporaryFolder() / "cut.txt"));
}

// A Google Drive title may hold "/" or "\\", which no file name may: its copy in the temporary folder
// takes "_" for them and is previewed, never written anywhere else; a title that is no name at all is
// refused.
TEST_F(CreateGDriveFolderTransfersTest, ATitleWithSlashesIsPreviewedUnderAFileNameInTheTemporaryFolder) {
    const auto file = putFile("evil", "payload");
    auto preview = std::make_shared<Preview>();
    AppDelegate::shared().setObjPush(preview);
    // Only the separators are exchanged, one "_" for each, and the rest of the title stays:
    // "../Quick Start Manual.pdf" keeps its two dots and becomes ".._Quick Start Manual.pdf". In
    // "1\\2 report.pdf" the source text stands for a single backslash.
    const struct {
        std::string title;
        std::string copy;
    } titles[] = {{"../Quick Start Manual.pdf", ".._Quick Start Manual.pdf"}, {"a/b", "a_b"}, {"1\\2 report.pdf", "1_2 report.pdf"}};
    int previews = 0;
    for (const auto& t : titles) {
        download(*file.downloadUrl, t.title, "QuickLookFromMain");
        env.runUntilIdle();
        // The page is shared by the three titles and its count keeps growing, so each round must
        // add exactly one.
        EXPECT_EQ(preview->shown, ++previews) << t.title;
        EXPECT_EQ(AppDelegate::shared().myFileName(), t.copy);
        EXPECT_EQ(readFile(temporaryFolder() / t.copy), "payload") << t.title;
    }
    answers->log.clear();
    // ".." holds no separator that could be exchanged and names the parent folder, so no file name
    // can be made from it and the answer is a failure.
    download(*file.downloadUrl, "..", "MailAttachment");
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"failed:MailAttachment"});
    ui().pressAlertButton("OK");
    // The temporary folder lies directly in documents(), so this is where "../Quick Start
    // Manual.pdf" would have ended up had its slash been followed.
    EXPECT_FALSE(fs::exists(documents() / "Quick Start Manual.pdf")) << "a title named a file outside the temporary folder";
}

TEST_F(CreateGDriveFolderTransfersTest, CancelOnTheProgressBoxEndsTheDownloadWithOneCancelledAnswer) {
    const auto file = putFile("slow.txt", "slow");
    // The reply is held back for 10, which runUntilIdle does not wait out, so the box is still up
    // when Cancel is pressed. advanceBy(20) then goes past that moment, and a late reply would
    // show as a second answer or as a file.
    emulator->faults().delayNext(file.identifier, 1, 10);
    download(*file.downloadUrl, "slow.txt", "OpenInFile");
    env.runUntilIdle();
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.advanceBy(20);
    EXPECT_EQ(answers->log, std::vector<std::string>{"failed:OpenInFile|cancelled"});
    EXPECT_FALSE(fs::exists(temporaryFolder() / "slow.txt"));
}

TEST_F(CreateGDriveFolderTransfersTest, ProgressIsTheShareReceivedBeforeTheChunkClampedAndUnknownWithoutASize) {
    // The share is before / expected: 400 of "1000" gives 0.4, and 1500 of "1000" would give 1.5
    // but is held at 1.0. A size of zero, an empty one or a negative one gives no share at all,
    // not 0. The last pair does not fit in 32 bits, so it fails if either number is narrowed.
    const struct {
        std::uint64_t before;
        std::string expected;
        std::optional<double> share;
    } cases[] = {{0, "1000", 0.0}, {400, "1000", 0.4}, {800, "1000", 0.8}, {1500, "1000", 1.0},
                 {10, "0", std::nullopt}, {10, "", std::nullopt}, {10, "-5", std::nullopt},
                 {3000000000ULL, "6000000000", 0.5}};
    for (const auto& c : cases) {
        const auto share = GDriveDownloadProgress::fraction(c.before, c.expected);
        // Has to stop the test on a mismatch, because the comparison below reads c.share without
        // asking whether it holds a value.
        ASSERT_EQ(share.has_value(), c.share.has_value()) << c.expected;
        if (share) {
            EXPECT_NEAR(*share, *c.share, 1e-9) << c.before << "/" << c.expected;
        }
    }

    auto bar = std::make_shared<platform::ui::ProgressView>();
    AppDelegate::shared().setAppProgressView(bar);
    AppDelegate::shared().setGdriveFileDownlableSize("1000");
    // Set by hand because no download runs here; a preview download sets the same flag when it
    // starts. The bar then has to show 400 / 1000 = 0.4.
    ASSERT_TRUE(env.defaults().setBool(true, user_default_keys::kDownloadingFileFromGdrive).ok());
    GDriveDownloadProgress::receivedData(400, 400);
    EXPECT_NEAR(bar->progress(), 0.4, 1e-9);
}

TEST_F(CreateGDriveFolderTransfersTest, AFileGoesUpWithTheTypeOfItsExtensionAndAnUnreadableOneIsReported) {
    const auto target = makeFolder("In");
    const fs::path pdf = documents() / "Doc 1.pdf";
    writeFile(pdf, "%PDF");
    // The first path cannot be read. It must not keep the second file from going up, and the list
    // as a whole is still answered with YES.
    worker()->uploadFilesIntoFolder({{{"FilePath", platform::foundation::Value("/nowhere")}},
                                     {{"FilePath", platform::foundation::Value(pdf.string())}}},
                                    target.identifier);
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"uploaded:YES"});
    const auto uploaded = childNamed(target.identifier, "Doc 1.pdf");
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->mimeType, "application/pdf");
    EXPECT_EQ(contentOf(*uploaded), "%PDF");

    answers->log.clear();
    // A single missing file, unlike one in a list, is answered with NO and an alert.
    worker()->uploadFileFromLocalPathInFolder((documents() / "missing.txt").string(), target.identifier);
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"uploaded:NO"});
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message, "Can't upload file");
    // The folder still holds just the earlier file, so the failed upload left no empty entry
    // behind.
    EXPECT_EQ(titlesIn(target.identifier), std::vector<std::string>{"Doc 1.pdf"});
}

TEST_F(CreateGDriveFolderTransfersTest, PhotosGoUpUnmodifiedWithTheirOwnTypeAndUnreadableOnesAreReported) {
    const auto target = makeFolder("Album");
    std::vector<std::shared_ptr<platform::media::PhotoAsset>> photos;
    fs::create_directories(documents() / "lib");
    for (const std::string name : {"IMG_1.JPG", "IMG_2.png", "IMG_3.jpeg"}) {
        // The contents are plain text, so the image/jpeg checked below cannot come from looking at
        // the bytes, and the capital letters in ".JPG" must not matter.
        writeFile(documents() / "lib" / name, "bytes of " + name);
        photos.push_back(std::make_shared<platform::media::PhotoAsset>(documents() / "lib" / name,
                                                                       platform::media::AssetType::Photo, 12));
    }
    worker()->uploadPhotosFromArrayIntoFolder(photos, target.identifier);
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"uploaded:YES"});
    const auto jpg = childNamed(target.identifier, "IMG_1.JPG");
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->mimeType, "image/jpeg");
    EXPECT_EQ(contentOf(*jpg), "bytes of IMG_1.JPG");
    EXPECT_EQ(titlesIn(target.identifier), (std::vector<std::string>{"IMG_1.JPG", "IMG_2.png", "IMG_3.jpeg"}));
    EXPECT_FALSE(alert()) << "the progress box stayed";

    answers->log.clear();
    const auto second = makeFolder("Second");
    // This file is never written to disk. The three photos before it still go up, but the answer
    // turns to NO and the missing name is kept in skippedPhotos().
    photos.push_back(std::make_shared<platform::media::PhotoAsset>(documents() / "lib" / "gone.jpg",
                                                                   platform::media::AssetType::Photo, 5));
    // Held in a variable because the skipped names are read from this same worker after the run.
    auto uploader = worker();
    uploader->uploadPhotosFromArrayIntoFolder(photos, second.identifier);
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"uploaded:NO"});
    EXPECT_EQ(uploader->skippedPhotos(), std::vector<std::string>{"gone.jpg"});
    EXPECT_EQ(titlesIn(second.identifier).size(), 3u);

    answers->log.clear();
    // With nothing to send the answer is YES, but it must not come from inside the call: the log
    // is still empty until the loop runs.
    worker()->uploadPhotosFromArrayIntoFolder({}, second.identifier);
    EXPECT_TRUE(answers->log.empty());
    env.runUntilIdle();
    EXPECT_EQ(answers->log, std::vector<std::string>{"uploaded:YES"});
}

}  // namespace
