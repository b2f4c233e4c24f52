#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "FolderLevelFixture.h"
#include "levels/SubFolderAndFilesPopUp.h"
#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/ui/TableViewCell.h"
#include "support/FailingDeviceCalls.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace names = notification_names;

// The add-folder popover, made by its class name as an interface file would, over a list screen that
// has named its storage, its folder and its listing in the state object.
class SubFolderAndFilesPopUpTest : public FolderLevelFixture, public ::testing::WithParamInterface<int> {
protected:
    std::shared_ptr<SubFolderAndFilesPopUp> openPopUp() {
        auto made = std::dynamic_pointer_cast<SubFolderAndFilesPopUp>(
            ControllerClasses::make(SubFolderAndFilesPopUp::kClassName, SubFolderAndFilesPopUp::kClassName));
        if (!made) return nullptr;
        made->loadViewIfNeeded();
        AppDelegate::shared().setArrayToAvoidDuplicateFolder(std::make_shared<ItemRecordList>(shown()->shownListing()));
        closings = 0;
        closing = env.center().observe(names::kremoveSubFolderPopOver, [this](const auto&) { ++closings; });
        return made;
    }
    void tapRow(SubFolderAndFilesPopUp& popUp) { popUp.tableViewDidSelectRowAtIndexPath(*popUp.tableForCreation(), {0, 0}); }
    void answerPrompt(const std::string& typed) {
        ASSERT_TRUE(ui().visibleAlert());
        ASSERT_TRUE(ui().typeIntoAlertField(typed));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.runUntilIdle();
    }
    int closings = 0;
    platform::foundation::ObserverToken closing;
};

TEST_P(SubFolderAndFilesPopUpTest, MakesALocalFolderInTheFolderShownAndRefusesATakenOrEmptyName) {
    const int depth = GetParam();
    seedDeepTree();
    show();
    openDown(depth);
    const auto popUp = openPopUp();
    ASSERT_TRUE(popUp) << "known by its class name";
    EXPECT_EQ(popUp->contentSizeForViewInPopover(), (platform::ui::Size{320, 50}));
    ASSERT_EQ(popUp->tableViewNumberOfRowsInSection(*popUp->tableForCreation(), 0), 1);
    EXPECT_EQ(popUp->tableViewCellForRowAtIndexPath(*popUp->tableForCreation(), {0, 0})->textLabel()->text(), "Add new folder");

    tapRow(*popUp);
    auto prompt = ui().visibleAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title, "Enter New Folder Name");
    EXPECT_EQ(prompt->message, "Add new folder");
    EXPECT_EQ(prompt->buttons, (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_EQ(closings, 1) << "the popover closes under the prompt";

    // A listed folder's name, whatever its case, is taken; its "Ok" asks again.
    ASSERT_NO_FATAL_FAILURE(answerPrompt("D" + std::to_string(depth + 1)));
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_EQ(ui().visibleAlert()->message, "Name Already Taken");
    ASSERT_TRUE(ui().pressAlertButton("Ok"));
    prompt = ui().visibleAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message, "Enter New Folder Name");

    ASSERT_NO_FATAL_FAILURE(answerPrompt(""));
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_EQ(ui().visibleAlert()->title, "error");
    EXPECT_EQ(ui().visibleAlert()->message, "Please enter name");
    closeAlerts();

    tapRow(*popUp);
    ASSERT_NO_FATAL_FAILURE(answerPrompt("Made"));
    EXPECT_TRUE(fs::is_directory(folderAt(depth) / "Made"));
    EXPECT_TRUE(listed("Made")) << "the folder shown is listed again";

    // A folder the device can't make says why, in the person's words.
    {
        FailingDeviceCalls full(platform::foundation::DeviceCall::MakeFolder, ENOSPC);
        tapRow(*popUp);
        ASSERT_NO_FATAL_FAILURE(answerPrompt("Full"));
    }
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_EQ(ui().visibleAlert()->message, "The folder could not be created: the device is full.");
    closeAlerts();
    EXPECT_FALSE(fs::exists(folderAt(depth) / "Full"));

    // A name that is not one plain name never makes a folder elsewhere.
    tapRow(*popUp);
    ASSERT_NO_FATAL_FAILURE(answerPrompt("../escaped"));
    EXPECT_TRUE(ui().visibleAlert());
    closeAlerts();
    EXPECT_FALSE(fs::exists(folderAt(depth).parent_path() / "escaped"));
}

INSTANTIATE_TEST_SUITE_P(RootAndLevels, SubFolderAndFilesPopUpTest, ::testing::Values(0, 1, 2, 4, 6, 8, 10),
                         [](const auto& info) { return "depth" + std::to_string(info.param); });

// Dropbox: refused while no account is linked; linked, the name is left for the screen that shows the
// popover, which makes it in its folder. SkyDrive and Google Drive: the prompt does nothing.
TEST_F(SubFolderAndFilesPopUpTest, DropboxLeavesTheNameToTheScreenAndTheOtherCloudsDoNothing) {
    show("fromDropBox");
    closeAlerts();
    auto popUp = openPopUp();
    ASSERT_TRUE(popUp);
    tapRow(*popUp);
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_EQ(ui().visibleAlert()->message, "Please add dropbox account");
    EXPECT_EQ(closings, 0) << "the popover stays";
    closeAlerts();

    linkDropbox();
    makeDropboxFolder(pathDown(11));
    show("fromDropBox");
    openDown(9);
    popUp = openPopUp();
    tapRow(*popUp);
    ASSERT_NO_FATAL_FAILURE(answerPrompt("cloudy"));
    EXPECT_TRUE(fs::is_directory(dropboxStore(pathDown(9) + "/cloudy"))) << "made by the level that observes the word";
    EXPECT_EQ(defaultString(user_default_keys::kfolderNameField), "");

    for (const char* mode : {"fromSkyDrive", "fromGoogleDrive"}) {
        AppDelegate::shared().setStringToSetScreen(mode);
        tapRow(*popUp);
        ASSERT_NO_FATAL_FAILURE(answerPrompt("nowhere")) << mode;
        EXPECT_FALSE(ui().visibleAlert()) << mode;
        EXPECT_EQ(defaultString(user_default_keys::kfolderNameField), "") << mode;
    }
}

}  // namespace
}  // namespace velt::testing
