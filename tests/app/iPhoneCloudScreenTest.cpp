/*
 * Opens the clouds screen through the phone container's tab bar and checks its table, its Add and
 * Edit sheets and what a tap on a cloud does. Linked accounts decide which rows exist, and the
 * number of rows decides how each row is laid out. Answers on the sheets take effect on the
 * accounts at once, while the table follows one second later, so tests move the clock before
 * reading the rows. Accounts that should be listed from the start are linked before openClouds(),
 * which launches the app.
 */
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "widgets/UICustomActionSheet.h"
#include "app/iPhoneCloudScreen.h"
#include "state/CloudAccess.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Keychain.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Window.h"

namespace {

namespace ui = platform::ui;
using platform::foundation::Notification;

// The phone's container launched with the real clouds screen behind its "Clouds" tab.
class iPhoneCloudScreenTest : public container_testing::ContainerTest {
protected:
    iPhoneCloudScreenTest() : ContainerTest(ui::DeviceProfile::iPhone()) {
        // The class is registered before any launch, so that the container finds the real screen
        // when the "Clouds" tab is tapped.
        iPhoneCloudScreen::registerClass();
        unlinks = env.center().observe(notification_names::kUnLinkAccount, [this](const Notification&) { ++unlinkPosts; });
    }

    std::shared_ptr<iPhoneCloudScreen> openClouds() {
        launch();
        // A fatal assertion cannot be used in a function that returns a value. The cast below
        // gives null if another screen is shown, which tests can check before using the result.
        EXPECT_TRUE(ui().tapTabBarItem("Clouds"));
        env.advanceBy(1);
        return std::dynamic_pointer_cast<iPhoneCloudScreen>(rightRoot());
    }
    std::shared_ptr<ui::TableViewCell> cell(iPhoneCloudScreen& screen, int row) {
        return screen.iPhoneCloudTableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
    }
    template <typename T>
    std::shared_ptr<T> partOf(iPhoneCloudScreen& screen, int row) {
        // Returns the first content subview of the requested kind, or null if the row has none, so
        // a second label or image in a row would not be reached.
        for (const auto& view : cell(screen, row)->contentView()->subviews()) {
            if (auto part = std::dynamic_pointer_cast<T>(view)) return part;
        }
        return nullptr;
    }
    std::shared_ptr<UICustomActionSheet> shownSheet() {
        auto sheets = ui::Application::shared().presentationWindow()->visibleActionSheets();
        // The last visible sheet is taken as the one in front. Null means that no sheet is up or
        // that it is not the custom kind.
        return sheets.empty() ? nullptr : std::dynamic_pointer_cast<UICustomActionSheet>(sheets.back());
    }

    platform::foundation::ObserverToken unlinks;
    int unlinkPosts = 0;
};

TEST_F(iPhoneCloudScreenTest, ShowsOneRowPerLinkedCloudWithItsGeometry) {
    linkDropbox();
    linkGoogleDrive();
    auto screen = openClouds();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Clouds");
    EXPECT_EQ(screen->previousObject(), container());
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"Dropbox", "GoogleDrive"}));
    EXPECT_EQ(partOf<ui::Label>(*screen, 0)->frame(), (ui::Rect{60, 1, 250, 45}));
    EXPECT_EQ(partOf<ui::Label>(*screen, 0)->font(), ui::Font::boldSystemFont(18));
    // Icon geometry depends on the number of rows: the Google Drive icon is 28 points wide at (13,
    // 8) as one of two rows, and 32 wide at (9, 4) once it is alone.
    EXPECT_EQ(partOf<ui::ImageView>(*screen, 1)->frame(), (ui::Rect{13, 8, 28, 28}));
    EXPECT_EQ(partOf<ui::ImageView>(*screen, 1)->image(), ui::Image::named("gDrive.png"));

    // The account is removed without going through the screen, so the rows are recounted by hand
    // before the table is reloaded.
    platform::clouds::dropbox::DBSession::sharedSession()->unlinkAll();
    screen->calculateNumberOfRows();
    screen->iPhoneCloudTableView()->reloadData();
    EXPECT_EQ(ui().rowTitles(), std::vector<std::string>{"GoogleDrive"});
    EXPECT_EQ(partOf<ui::ImageView>(*screen, 0)->frame(), (ui::Rect{9, 4, 32, 32}));
}

TEST_F(iPhoneCloudScreenTest, TheAddSheetIsPaintedAndEveryAnswerReloadsASecondLater) {
    linkDropbox();
    linkSkyDrive();
    auto screen = openClouds();
    ASSERT_TRUE(ui().tapBarButton("Add"));
    auto sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Add Cloud");
    EXPECT_EQ(sheet->tag(), iPhoneCloudScreen::kAddSheetTag);
    EXPECT_EQ(sheet->colorForButtonAtIndex(0).value(), ui::Color::lightGray());
    EXPECT_EQ(sheet->colorForButtonAtIndex(3).value(), ui::Color::clear());
    EXPECT_EQ(sheet->pressedColorForButtonAtIndex(1).value(), ui::Color::blueColor());
    EXPECT_EQ(sheet->fontForButtonAtIndex(2).value(), ui::Font::named("Helvetica Bold", 20));
    EXPECT_EQ(sheet->cancelButtonIndex(), -1) << "\"Cancel\" is an ordinary button here";

    // The cell object serves as a marker for reloading: the same pointer means the table was not
    // rebuilt, a different one means it was. Titles alone could not show this, since the linked
    // clouds do not change.
    auto before = cell(*screen, 0);
    ASSERT_TRUE(ui().chooseActionSheetButton("Add DropBox"));
    EXPECT_TRUE(openedPages().empty()) << "a linked Dropbox opens nothing";
    EXPECT_EQ(cell(*screen, 0), before);
    env.advanceBy(1.0);
    EXPECT_NE(cell(*screen, 0), before) << "the table reloads 1.0 s after the tap";
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"Dropbox", "SkyDrive"}));
}

TEST_F(iPhoneCloudScreenTest, UnlinkingACloudLeavesTheOthersInTheTwoRowLayout) {
    linkDropbox();
    linkSkyDrive();
    linkGoogleDrive();
    auto screen = openClouds();
    EXPECT_TRUE(cell(*screen, 0)->isSelected()) << "with three rows the Dropbox row is marked";
    ASSERT_TRUE(ui().tapBarButton("Edit"));
    ASSERT_EQ(shownSheet()->title(), "Unlik account");
    EXPECT_EQ(shownSheet()->colorForButtonAtIndex(0).value(), ui::Color::redColor());
    ASSERT_TRUE(ui().chooseActionSheetButton("Unlink Dropbox"));
    // The account is gone as soon as the button is chosen; only the table waits for the second to
    // pass.
    EXPECT_FALSE(CloudAccess::isDropboxLinked());
    env.advanceBy(1.0);
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"SkyDrive", "GoogleDrive"}));
    // With SkyDrive now first of two rows, its icon must take the place and size of the two-row
    // layout, not those it had among three.
    EXPECT_EQ(partOf<ui::ImageView>(*screen, 0)->frame(), (ui::Rect{9, 5, 36, 36}));

    // Two accounts are unlinked without moving the clock between them, so both are gone by the
    // time the table is next read.
    ASSERT_TRUE(ui().tapBarButton("Edit"));
    ASSERT_TRUE(ui().chooseActionSheetButton("Unlink GoogleDrive"));
    ASSERT_TRUE(ui().tapBarButton("Edit"));
    ASSERT_TRUE(ui().chooseActionSheetButton("Unlink SkyDrive"));
    env.advanceBy(1.0);
    EXPECT_TRUE(ui().rowTitles().empty());
    EXPECT_FALSE(CloudAccess::isGoogleDriveLinked());
    EXPECT_FALSE(env.defaults().boolForKey(user_default_keys::kLogin));
    // SkyDrive was not opened since the start: its tokens go all the same, so no later tap signs in by itself.
    EXPECT_FALSE(platform::foundation::Keychain::shared().item(platform::clouds::live::LiveConnectClient::kKeychainItem));
    EXPECT_EQ(unlinkPosts, 0) << "the clouds screen's sign-outs post nothing";
}

TEST_F(iPhoneCloudScreenTest, ACompletedDropboxLinkRecountsTheRows) {
    auto screen = openClouds();
    ASSERT_TRUE(ui().tapBarButton("Add"));
    ASSERT_TRUE(ui().chooseActionSheetButton("Add DropBox"));
    ASSERT_EQ(openedPages().size(), 1u) << "the Dropbox sign-in page opens";
    // The screen has made itself the delegate that is told about the sign-in, which is the
    // callback the test then makes by hand.
    EXPECT_EQ(AppDelegate::shared().dropboxDelegate(), screen);
    linkDropbox();
    // The link must exist before this call, because the rows are counted from the accounts. The
    // new row is there at once, without the second's wait that follows a sheet.
    screen->dropboxLoginSuccessfully();
    EXPECT_EQ(ui().rowTitles(), std::vector<std::string>{"Dropbox"});
}

TEST_F(iPhoneCloudScreenTest, TappingACloudOpensItInAFreshRootBrowser) {
    linkDropbox();
    auto screen = openClouds();
    // The flag is set first, so that finding it false after the tap shows that opening a cloud
    // clears it.
    env.defaults().setBool(true, user_default_keys::kAlertAppear);
    ASSERT_TRUE(ui().tapRow("Dropbox"));
    EXPECT_EQ(AppDelegate::shared().stringToSetScreen(), "fromDropBox");
    EXPECT_FALSE(env.defaults().boolForKey(user_default_keys::kAlertAppear));
    // The browser replaces the clouds screen as the root of the right side and is not pushed on
    // top of it.
    EXPECT_EQ(rightRoot()->className(), "RightViewController");
    EXPECT_EQ(rightRoot()->title(), "iPhone");
}

}  // namespace
