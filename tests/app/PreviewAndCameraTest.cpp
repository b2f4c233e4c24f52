/*
 * Drives the document preview and the camera through the app delegate's objPush() and checks the
 * left navigation controller, the popover and the documents folder afterwards. What gets previewed
 * depends on the file name, storage mode and folder path set on the shared AppDelegate, so these
 * are put in place before pushForQuickLook(), and env.runUntilIdle() lets the pending work finish
 * before the result is read. The base fixture runs as an iPad, where the camera sits in a popover.
 * A derived one runs as an iPhone, where the camera is presented from the left controller and a
 * banner makes room for the preview.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "SourceDir.h"
#include "ContainerTestSupport.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/media/ImagePickerController.h"
#include "platform/media/PreviewController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/Window.h"
#include "state/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
namespace media = platform::media;
namespace ui = platform::ui;
using container_testing::ContainerTest;

class PreviewAndCameraTest : public ContainerTest {
protected:
    explicit PreviewAndCameraTest(ui::DeviceProfile profile = ui::DeviceProfile::iPad()) : ContainerTest(profile) {}
    // The camera folder is set through a static call and would outlive the test. Without this
    // reset, the test for a device that has no camera could find one left by an earlier test.
    ~PreviewAndCameraTest() override { media::ImagePickerController::setCameraSourceFolder(std::nullopt); }

    // Null when the top controller is something other than a preview, so the tests also use it to
    // ask whether a preview is up.
    std::shared_ptr<media::PreviewController> shownPreview() {
        auto top = AppDelegate::shared().leftController()->topViewController();
        return std::dynamic_pointer_cast<media::PreviewController>(top);
    }
    // A camera whose only picture is a small PNG from the resources.
    void giveTheDeviceACamera() {
        const fs::path folder = env.root() / "camera";
        fs::create_directories(folder);
        // copy_file throws when the target exists, so a second call under the same root would fail
        // the test.
        fs::copy_file(fs::path(VELT_SOURCE_DIR) / "resources" / "images" / "checkmark.png", folder / "shot.png");
        media::ImagePickerController::setCameraSourceFolder(folder);
    }
    std::vector<std::string> photosInDocuments() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(documents())) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (entry.path().filename().string().rfind("photo", 0) == 0) names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to be comparable with
        // a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::shared_ptr<media::ImagePickerController> picker() { return container()->imagePickerController(); }
    bool pickerPresented() { return AppDelegate::shared().leftController()->presentedViewController() != nullptr; }
};

TEST_F(PreviewAndCameraTest, PreviewShowsTheFileTheStorageModeAndFolderName) {
    launch();
    struct Case {
        const char* mode;
        const char* folder;
        fs::path expected;
    };
    // Only "fromLocalDevice" uses the folder; the other modes listed, the empty one included, look
    // in TempFilesFolder and ignore it. The "/A" case guards the join: appending an absolute path
    // to an fs::path replaces the left side, so the leading slash has to go before documents() is
    // prefixed.
    const Case cases[] = {
        {"fromDropBox", "A/B", fs::path("TempFilesFolder") / "a.pdf"},
        {"fromSkyDrive", "", fs::path("TempFilesFolder") / "a.pdf"},
        {"fromGoogleDrive", "A", fs::path("TempFilesFolder") / "a.pdf"},
        {"", "A", fs::path("TempFilesFolder") / "a.pdf"},
        {"fromLocalDevice", "", fs::path("a.pdf")},
        {"fromLocalDevice", "A/B", fs::path("A") / "B" / "a.pdf"},
        {"fromLocalDevice", "/A", fs::path("A") / "a.pdf"},
    };
    AppDelegate& objApp = AppDelegate::shared();
    objApp.setMyFileName("a.pdf");
    for (const auto& c : cases) {
        objApp.setStringToSetScreen(c.mode);
        objApp.setAppendPathString(c.folder);
        objApp.objPush()->pushForQuickLook();
        env.runUntilIdle();
        auto preview = shownPreview();
        ASSERT_TRUE(preview) << ui().screenTree();
        EXPECT_FALSE(objApp.leftController()->isNavigationBarHidden());
        EXPECT_EQ(preview->previewedPath(), documents() / c.expected) << c.mode << " " << c.folder;
        // Later changes to the state do not move a preview already shown.
        objApp.setMyFileName("other.pdf");
        // Asks the preview for its item again while the shared name is "other.pdf"; the path must
        // still be the one it was pushed with.
        preview->reloadData();
        EXPECT_EQ(preview->previewedPath(), documents() / c.expected);
        // The name is set once before the loop, so it has to be put back for the next case.
        objApp.setMyFileName("a.pdf");
        ui().tapBack();
        EXPECT_TRUE(objApp.leftController()->isNavigationBarHidden());
    }
}

// A cloud file's preview shows a download in the scratch folder, which the page reads for as long as
// the preview is up. A list beneath that lists again meanwhile (a banner's end reloads it) sweeps the
// scratch folder as it appears; that sweep must spare the file shown, and only that while.
TEST_F(PreviewAndCameraTest, AListSweepWhileAPreviewIsUpSparesTheFileShown) {
    launch();
    AppDelegate& objApp = AppDelegate::shared();
    writeFile(documents() / "a download", "downloaded");
    // The name given here must match setMyFileName() below, and the mode must be a cloud one, or
    // the preview would point at a different file than the one checked.
    const fs::path shown = ScratchFolder::placeForPreview(documents() / "a download", "a.txt").value();
    objApp.setStringToSetScreen("fromDropBox");
    objApp.setMyFileName("a.txt");
    objApp.objPush()->pushForQuickLook();
    env.runUntilIdle();
    ASSERT_TRUE(shownPreview()) << ui().screenTree();

    // Calls the sweep directly, in place of a list appearing beneath the preview.
    AppDelegate::deleteExtraDirctory();
    EXPECT_TRUE(fs::exists(shown)) << "the file was swept from under the preview";

    ui().tapBack();
    env.runUntilIdle();
    ASSERT_FALSE(shownPreview());
    // The same sweep once more, now with no preview up: the file has to go, which shows that the
    // first sweep spared it only because it was on screen.
    AppDelegate::deleteExtraDirctory();
    EXPECT_FALSE(fs::exists(shown)) << "a preview closed still kept the scratch folder from its sweep";
}

TEST_F(PreviewAndCameraTest, ADeviceWithoutACameraSaysSo) {
    launch();
    AppDelegate::shared().objPush()->openCamera();
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Message");
    EXPECT_EQ(alert->message, "Device does not support camera option");
    EXPECT_FALSE(container()->popoverController());
}

TEST_F(PreviewAndCameraTest, PhotosTakenInOneSecondAllSurviveUnderNumberedNames) {
    giveTheDeviceACamera();
    launch();
    // Pins the clock so that all three shots want the same name: 13:02:09 ends up as 130209 in it.
    // The first shot gets the plain name, the next two get " 2" and " 3".
    env.clock().setNow(platform::foundation::DateFormatter::dateFromIso8601("2026-05-04T13:02:09Z").value());
    for (int shot = 0; shot < 3; ++shot) {
        AppDelegate::shared().objPush()->openCamera();
        ASSERT_TRUE(container()->popoverController());
        auto p = picker();
        ASSERT_TRUE(p) << ui().screenTree();
        ASSERT_TRUE(p->choosePicture("shot.png").ok());
        env.runUntilIdle();
        EXPECT_FALSE(container()->popoverController());
    }
    // The plain name comes last because a space sorts before a full stop.
    EXPECT_EQ(photosInDocuments(), (std::vector<std::string>{"photo20260504130209 2.png", "photo20260504130209 3.png",
                                                             "photo20260504130209.png"}));
}

TEST_F(PreviewAndCameraTest, APhotoThatCannotBeWrittenIsReported) {
    giveTheDeviceACamera();
    launch();
    fs::remove_all(documents());
    // Puts a regular file where the documents folder was, so nothing can be created beneath that
    // path. It happens after launch(), which therefore still starts with the folder as the fixture
    // left it.
    writeFile(documents(), "not a folder");
    AppDelegate::shared().objPush()->openCamera();
    ASSERT_TRUE(picker()->choosePicture("shot.png").ok());
    env.runUntilIdle();
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, "The photo could not be saved.");
}

class PhonePreviewAndCameraTest : public PreviewAndCameraTest {
protected:
    PhonePreviewAndCameraTest() : PreviewAndCameraTest(ui::DeviceProfile::iPhone()) {}
};

TEST_F(PhonePreviewAndCameraTest, TheBannerStepsAsideForThePreviewAndComesBack) {
    launch();
    // Brings the banner up first; otherwise its return after the back tap could not be told from a
    // banner that was never shown.
    env.center().post("SyncingFolderNotification", "Show");
    AppDelegate& objApp = AppDelegate::shared();
    objApp.setStringToSetScreen("fromLocalDevice");
    objApp.setMyFileName("a.pdf");
    objApp.objPush()->pushForQuickLook();
    env.runUntilIdle();
    EXPECT_TRUE(container()->iphoneProgressView()->isHidden());
    ui().tapBack();
    EXPECT_FALSE(container()->iphoneProgressView()->isHidden());
}

// Counterpart of the test above: no "Show" is posted, so closing the preview must restore the
// banner's earlier state and not simply reveal it.
TEST_F(PhonePreviewAndCameraTest, AHiddenBannerStaysHiddenAfterThePreview) {
    launch();
    AppDelegate::shared().objPush()->pushForQuickLook();
    env.runUntilIdle();
    ui().tapBack();
    EXPECT_TRUE(container()->iphoneProgressView()->isHidden());
}

TEST_F(PhonePreviewAndCameraTest, TheCameraIsPresentedOverTheStackAndClosedOnCancel) {
    giveTheDeviceACamera();
    launch();
    AppDelegate::shared().objPush()->openCamera();
    env.runUntilIdle();
    EXPECT_TRUE(pickerPresented());
    ASSERT_TRUE(picker());
    picker()->cancel();
    env.runUntilIdle();
    EXPECT_FALSE(pickerPresented());
    // Cancelling must leave no photo behind, even though the camera had a picture to offer.
    EXPECT_TRUE(photosInDocuments().empty());
}

}  // namespace
