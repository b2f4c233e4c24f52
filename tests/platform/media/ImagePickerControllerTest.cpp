/*
 * Drives the image picker against a folder that stands in for the camera. A case sets the static
 * camera folder, picks a file by name on the controller, and then runs the environment's loop,
 * because the delegate is told only on a later turn. A spy delegate records what arrives, so the
 * checks can tell an immediate refusal from a delivered picture or a cancel.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "TestPictures.h"
#include "platform/media/ImagePickerController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::media::ImagePickerController;
using platform::media::ImagePickerControllerDelegate;
using platform::media::ImagePickerEditingInfo;
using platform::media::ImagePickerSourceType;
using platform::ui::Image;
using namespace velt::testing;

// Keeps copies of the delivered images and counts cancels, so a test can check both that something
// arrived and that nothing else did.
class PickerSpy : public ImagePickerControllerDelegate {
public:
    void imagePickerControllerDidFinishPickingImage(ImagePickerController&, const Image& image,
                                                    const ImagePickerEditingInfo&) override {
        picked.push_back(image);
    }
    void imagePickerControllerDidCancel(ImagePickerController&) override { ++cancels; }
    std::vector<Image> picked;
    int cancels = 0;
};

class ImagePickerControllerTest : public ::testing::Test {
protected:
    ImagePickerControllerTest() { picker->setDelegate(spy); }
    // The camera folder belongs to the class, not to one picker, so it must be unset or later
    // tests would see a camera.
    ~ImagePickerControllerTest() override { ImagePickerController::setCameraSourceFolder(std::nullopt); }

    TestEnvironment env;
    std::shared_ptr<PickerSpy> spy = std::make_shared<PickerSpy>();
    std::shared_ptr<ImagePickerController> picker = std::make_shared<ImagePickerController>();
};

TEST_F(ImagePickerControllerTest, WithoutCameraFolderNoSourceIsAvailableAndNothingCanBeTaken) {
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    // Setting a folder is not enough: one that does not exist counts as no camera too.
    ImagePickerController::setCameraSourceFolder(env.root() / "missing");
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));

    picker->setSourceType(ImagePickerSourceType::Camera);
    EXPECT_FALSE(picker->choosePicture("a.jpg").ok());
    EXPECT_TRUE(picker->availablePictures().empty());
    env.runUntilIdle();
    EXPECT_TRUE(spy->picked.empty());
}

TEST_F(ImagePickerControllerTest, ChoosingACameraFolderPictureDeliversItAsAnImage) {
    const fs::path camera = env.root() / "camera";
    writeBytes(camera / "b.jpg", jpegOf(splitPicture(40, 30)));
    writeBytes(camera / "a.png", pngOf(splitPicture(12, 8)));
    writeBytes(camera / "notes.txt", {'x'});
    // This is a real picture just outside the camera folder. Choosing "../secret.png" must
    // therefore fail because the name leaves the folder, not because the file is missing.
    writeBytes(env.root() / "secret.png", pngOf(splitPicture(2, 2)));
    ImagePickerController::setCameraSourceFolder(camera);
    ASSERT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::PhotoLibrary));
    picker->setSourceType(ImagePickerSourceType::Camera);
    // The list is in name order although b.jpg was written first, and notes.txt is left out.
    EXPECT_EQ(picker->availablePictures(), (std::vector<std::string>{"a.png", "b.jpg"}));

    EXPECT_FALSE(picker->choosePicture("../secret.png").ok());
    EXPECT_FALSE(picker->choosePicture("notes.txt").ok());
    ASSERT_TRUE(picker->choosePicture("b.jpg").ok());
    EXPECT_TRUE(spy->picked.empty()) << "the delegate hears it on a later turn";
    env.runUntilIdle();

    ASSERT_EQ(spy->picked.size(), 1u);
    EXPECT_EQ(spy->picked[0].name(), "camera/b.jpg");
    EXPECT_EQ(spy->picked[0].size(), (platform::ui::Size{40, 30}));
    ASSERT_TRUE(spy->picked[0].encodedData());
    // The delivered image carries the file's own bytes. The comparison encodes the same picture
    // again, so it relies on jpegOf giving equal output for equal input.
    EXPECT_EQ(*spy->picked[0].encodedData(), jpegOf(splitPicture(40, 30)));

    picker->cancel();
    env.runUntilIdle();
    EXPECT_EQ(spy->cancels, 1);
}

TEST_F(ImagePickerControllerTest, TheBarsCancelLeavesWithoutAPicture) {
    // The view is loaded first, since the bar and its items are read straight from the controller
    // without showing it.
    picker->loadViewIfNeeded();
    auto item = picker->navigationBar()->topItem();
    ASSERT_TRUE(item && item->leftBarButtonItem());
    ASSERT_TRUE(item->leftBarButtonItem()->press()) << "a camera screen without a way out traps the person";
    env.runUntilIdle();
    EXPECT_EQ(spy->cancels, 1);
    EXPECT_TRUE(spy->picked.empty());
}

}  // namespace
