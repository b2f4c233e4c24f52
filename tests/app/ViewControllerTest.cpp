/*
 * Launches the app's container screen on phone and pad profiles and checks how it arranges its
 * bars, panes and browser. On the phone, the tab bar and the edit toolbar take turns in one place,
 * tabs swap the root screen on the right, and notifications drive the transfer banner. On the pad,
 * a storage menu sits beside the browser and both are laid out again at each rotation. The tests
 * steer the container through taps, posted notifications and the storage name kept in the shared
 * AppDelegate. launch() has to come before the container's views are used.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace {

using container_testing::ContainerTest;
namespace ui = platform::ui;

class PhoneContainerTest : public ContainerTest {
protected:
    PhoneContainerTest() : ContainerTest(ui::DeviceProfile::iPhone()) {}
    std::shared_ptr<ui::Button> toolbarButton(int tag) {
        // Only direct subviews of the toolbar are searched. The result is null when no view has
        // the tag or the first match is not a button, and callers use it unchecked, so tags 1 to 5
        // must all be buttons in the toolbar.
        for (const auto& view : container()->iPhoneEditOperationToolBar()->subviews()) {
            if (view->tag() == tag) return std::dynamic_pointer_cast<ui::Button>(view);
        }
        return nullptr;
    }
};

TEST_F(PhoneContainerTest, LaunchShowsTheBrowserAboveTheTabBarWithTheBannerOverTheWindow) {
    launch();
    AppDelegate& objApp = AppDelegate::shared();
    auto tabBar = container()->iPhoneTabBar();
    EXPECT_FALSE(tabBar->isHidden());
    EXPECT_EQ(objApp.iPhoneDeviceTabBar(), tabBar);
    // The cast turns the container pointer into the delegate interface it implements, so both
    // sides of the comparison have the same type.
    EXPECT_EQ(objApp.editDelegate().get(), static_cast<editButtonOperationOniPhone*>(container().get()));
    EXPECT_EQ(tabBar->selectedItem(), tabBar->items().front());
    EXPECT_EQ(rightRoot()->className(), "RightViewController");
    EXPECT_EQ(rightRoot()->title(), "Documents");
    EXPECT_TRUE(container()->iPhoneEditOperationToolBar()->isHidden());

    const auto& windowViews = objApp.window()->subviews();
    // A fatal check, because the next lines index the second subview.
    ASSERT_GE(windowViews.size(), 2u);
    EXPECT_EQ(windowViews[1], container()->iphoneProgressView());
    EXPECT_TRUE(windowViews[1]->isHidden());
    const ui::Rect frame = container()->view()->frame();
    // The banner belongs to the window, so the container's own y offset is added. It starts 92
    // points above the container's lower edge and is 44 high, which leaves 48 points below it for
    // the tab bar.
    EXPECT_EQ(windowViews[1]->frame(), (ui::Rect{0, frame.y + frame.height - 92, 320, 44}));
}

TEST_F(PhoneContainerTest, EditModeOffersTheOperationsOfTheStorageShown) {
    launch();
    // One row per storage: zip stands for the button with tag 4 and sync for the one with tag 5.
    // syncImage is compared only where sync is true.
    struct Case {
        const char* mode;
        bool zip;
        bool sync;
        const char* syncImage;
    };
    const Case cases[] = {
        {"fromLocalDevice", true, true, "unsync.png"},
        {"fromDropBox", false, true, "sync_push.png"},
        {"fromSkyDrive", false, false, ""},
        {"fromGoogleDrive", false, false, ""},
    };
    for (const auto& c : cases) {
        // The storage is set before the edit button is pressed, because the toolbar's choice of
        // operations is made from it at that moment.
        AppDelegate::shared().setStringToSetScreen(c.mode);
        container()->editButtonPressed();
        EXPECT_TRUE(container()->isiPhoneEditButtonPressed());
        EXPECT_FALSE(container()->iPhoneEditOperationToolBar()->isHidden()) << c.mode;
        EXPECT_TRUE(container()->iPhoneTabBar()->isHidden()) << c.mode;
        EXPECT_EQ(!toolbarButton(4)->isHidden(), c.zip) << c.mode;
        EXPECT_EQ(toolbarButton(4)->isEnabled(), c.zip) << c.mode;
        EXPECT_EQ(!toolbarButton(5)->isHidden(), c.sync) << c.mode;
        if (c.sync) {
            EXPECT_EQ(toolbarButton(5)->currentImage().name(), c.syncImage) << c.mode;
        }
        for (int tag : {1, 2, 3}) EXPECT_FALSE(toolbarButton(tag)->isHidden()) << c.mode;
        // Leaving edit mode swaps the bars back, so the next row of the table starts from the same
        // state as the first.
        container()->changeBooleanValues();
        EXPECT_FALSE(container()->isiPhoneEditButtonPressed());
        EXPECT_FALSE(container()->iPhoneTabBar()->isHidden());
        EXPECT_TRUE(container()->iPhoneEditOperationToolBar()->isHidden());
    }
    // A repeated call with edit mode already off must leave it off: the method resets the flag and
    // does not toggle it.
    container()->changeBooleanValues();
    EXPECT_FALSE(container()->isiPhoneEditButtonPressed());
}

TEST_F(PhoneContainerTest, BarsSitAboveTheBottomOfEachScreenHeight) {
    for (auto [profile, y] : {std::pair{ui::DeviceProfile::iPhone(), 411.0}, std::pair{ui::DeviceProfile::iPhone5(), 499.0}}) {
        // The application is reset before each launch, so the second profile does not inherit the
        // window and views of the first.
        ui::Application::reset();
        useDevice(profile);
        launch();
        container()->editButtonPressed();
        // Both bars are 49 high and end at 411 + 49 = 460 or 499 + 49 = 548, the screen heights of
        // 480 and 568 less the 20 points of the status bar. They share one frame because only one
        // of them is visible at a time.
        EXPECT_EQ(container()->iPhoneEditOperationToolBar()->frame(), (ui::Rect{0, y, 320, 49}));
        EXPECT_EQ(container()->iPhoneTabBar()->frame(), (ui::Rect{0, y, 320, 49}));
    }
}

TEST_F(PhoneContainerTest, EditToolbarButtonsNameTheirOperation) {
    launch();
    AppDelegate::shared().setStringToSetScreen("fromLocalDevice");
    container()->editButtonPressed();
    std::vector<std::string> posted;
    // The token is kept in a local so that the observation lasts through all five taps.
    auto token = env.center().observe(notification_names::kEditButtonOperation,
                                      [&](const auto& n) { posted.push_back(n.object.text()); });
    for (const char* title : {"Move", "Copy", "Delete", "Zip", "Sync"}) ui().tapButton(title);
    EXPECT_EQ(posted, (std::vector<std::string>{"Move", "Copy", "Delete", "Zip", "Sync"}));
    // Posting an operation does not end edit mode; the toolbar stays until something else closes
    // it.
    EXPECT_TRUE(container()->isiPhoneEditButtonPressed());
}

TEST_F(PhoneContainerTest, TabsSwitchBetweenTheLocalBrowserAndTheCloudsScreen) {
    launch();
    AppDelegate& objApp = AppDelegate::shared();
    // A cloud is set first, so the later return to "fromLocalDevice" can be seen to come from the
    // tap on tab 0.
    objApp.setStringToSetScreen("fromDropBox");

    ui().tapTabBarItemWithTag(1);
    EXPECT_TRUE(container()->isCloudOptionScreenOpen());
    EXPECT_EQ(rightRoot()->className(), "iPhoneCloudScreen");
    EXPECT_EQ(rightRoot()->title(), "Clouds");
    // The clouds screen is 412 high while the tab bar starts at 411, so it fills the space down to
    // the bar.
    EXPECT_EQ(container()->rightController()->view()->frame(), (ui::Rect{0, 0, 320, 412}));

    ui().tapTabBarItemWithTag(2);
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Message");
    EXPECT_EQ(alert->message, "Folders can’t be created here");
    ui().pressAlertButton("OK");

    container()->pushViewForiPhoneDevice();
    EXPECT_FALSE(container()->isCloudOptionScreenOpen());
    EXPECT_EQ(rightRoot()->className(), "RightViewController");
    // A browser pushed from the clouds screen is titled "iPhone"; the title "Documents" belongs to
    // the local browser that tab 0 brings back.
    EXPECT_EQ(rightRoot()->title(), "iPhone");

    ui().tapTabBarItemWithTag(0);
    EXPECT_EQ(objApp.stringToSetScreen(), "fromLocalDevice");
    EXPECT_EQ(rightRoot()->title(), "Documents");
    // The new stack is shown beneath the tab bar, which must stay on top to take taps.
    const auto& subviews = container()->view()->subviews();
    const auto stack = std::find(subviews.begin(), subviews.end(), container()->rightController()->view());
    const auto tabBar = std::find_if(subviews.begin(), subviews.end(),
                                     [](const auto& v) { return v->kind() == "TabBar"; });
    // Both searches must succeed before the iterators are compared. Within one subview list, a
    // smaller position means drawn further down.
    ASSERT_NE(stack, subviews.end());
    ASSERT_NE(tabBar, subviews.end());
    EXPECT_LT(stack, tabBar);
}

TEST_F(PhoneContainerTest, SyncTabCarriesTheChangedFileCountAfterTheFirstCheck) {
    // The pair and its single unmatched local file are prepared before launch(), because launching
    // is what schedules the first check.
    linkDropbox();
    makeDropboxFolder("/A");
    ASSERT_TRUE(env.defaults()
                    .setObject(platform::foundation::Value(platform::foundation::Value::Dictionary{
                                   {(documents() / "A").string(), platform::foundation::Value("/A")}}),
                               user_default_keys::kDropBoxPath)
                    .ok());
    std::filesystem::create_directories(documents() / "A");
    writeFile(documents() / "A" / "x", "1");
    launch();
    // No badge at all is expected before the check has run, which differs from a badge showing
    // zero. Three seconds later the one local file against an empty Dropbox folder gives "1".
    EXPECT_EQ(ui().tabBadge(3), std::nullopt);
    env.advanceBy(3);
    EXPECT_EQ(ui().tabBadge(3), std::optional<std::string>("1"));
}

TEST_F(PhoneContainerTest, TheBannerFollowsTheTransferNotifications) {
    launch();
    env.center().post(notification_names::kSyncingFolderNotification, "Show");
    EXPECT_FALSE(container()->iphoneProgressView()->isHidden());
    EXPECT_EQ(container()->iphoneProgressView()->alpha(), 1);
    ui().tapButton("Cancel");
    // Dismissal is read from the alpha value, so code that needs to know whether the banner can be
    // seen must look at more than isHidden().
    EXPECT_EQ(container()->iphoneProgressView()->alpha(), 0);
    // A count down to nothing remaining stays as done until the next run starts.
    env.center().post(notification_names::kSyncingFolderNotification, "Show");
    env.center().post(notification_names::kSyncingFolderNotification, 1.0);
    EXPECT_EQ(container()->iphoneProgressView()->alpha(), 1);
    env.center().post(notification_names::kRunStarted);
    EXPECT_EQ(container()->iphoneProgressView()->alpha(), 0);
}

TEST_F(PhoneContainerTest, OnlyPortraitIsOffered) {
    launch();
    // Upside-down portrait counts as portrait, both in the older per-orientation question and in
    // the mask; landscape is refused.
    EXPECT_TRUE(container()->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
    EXPECT_FALSE(container()->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(container()->supportedInterfaceOrientations(),
              ui::orientation_mask::kPortrait | ui::orientation_mask::kPortraitUpsideDown);
}

// Uses the base fixture's default device, where the container builds two panes in place of the
// phone's bars.
class PadContainerTest : public ContainerTest {};

TEST_F(PadContainerTest, LaunchPlacesTheStorageMenuBesideTheBrowser) {
    launch();
    auto left = container()->leftPaneController();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->viewControllers().front()->className(), "LeftViewController");
    EXPECT_EQ(left->viewControllers().front()->title(), "Velt Writer");
    EXPECT_EQ(rightRoot()->title(), "Documents");
    // The phone's parts stay out of use here: the tab bar is hidden, no edit delegate is set and
    // no sync check is created.
    EXPECT_TRUE(container()->iPhoneTabBar()->isHidden());
    EXPECT_FALSE(AppDelegate::shared().editDelegate());
    EXPECT_FALSE(container()->syncCheck());
    const auto& subviews = container()->view()->subviews();
    // The two panes are the last subviews, with the browser on top of the menu, so a view added
    // after them would break this order.
    EXPECT_EQ(subviews[subviews.size() - 2], left->view());
    EXPECT_EQ(subviews.back(), container()->rightController()->view());
}

TEST_F(PadContainerTest, EveryOrientationChangeLaysOutThePanesAndTellsTheScreens) {
    launch();
    int rotations = 0;
    auto token = env.center().observe(notification_names::kRotateDevice, [&](const auto&) { ++rotations; });
    AppDelegate& objApp = AppDelegate::shared();

    ui().rotate(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(objApp.strOrientation(), "Landscape");
    // The menu keeps its width of 291 in both orientations and the browser starts at 292, leaving
    // a gap of one point. Only the heights and the browser's width change.
    EXPECT_EQ(container()->leftPaneController()->view()->frame(), (ui::Rect{0, 0, 291, 748}));
    EXPECT_EQ(container()->rightController()->view()->frame(), (ui::Rect{292, 0, 738, 748}));

    ui().rotate(ui::InterfaceOrientation::PortraitUpsideDown);
    EXPECT_EQ(objApp.strOrientation(), "Portrait");
    EXPECT_EQ(container()->leftPaneController()->view()->frame(), (ui::Rect{0, 0, 291, 1004}));
    EXPECT_EQ(container()->rightController()->view()->frame(), (ui::Rect{292, 0, 477, 1004}));
    EXPECT_EQ(rotations, 2);
    EXPECT_TRUE(container()->supportedInterfaceOrientations() == ui::orientation_mask::kAll);
}

}  // namespace
