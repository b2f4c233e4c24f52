/*
 * Drives the iPad's storage menu through row taps, its button handlers and posted notifications,
 * then checks its rows, popovers, badge and banner together with what it writes to AppDelegate and
 * the user defaults. Most tests show the menu alone through show(); the last one lets the
 * container build it. Accounts and defaults set before show() are what the menu finds on loading,
 * while later changes to the accounts are followed by a kUnLinkAccount post, which makes it
 * recount its rows. Popovers are opened by calling the handlers directly with the button they hang
 * from.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "ContainerTestSupport.h"

#include "app/AddDropBox.h"
#include "app/LeftViewController.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/badge/BadgeView.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/media/MailComposeViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/AppTestFixture.h"

namespace {

using platform::foundation::Notification;
namespace ui = platform::ui;

// The storage menu on the iPad, alone in its navigation stack as the window's root.
class LeftViewControllerTest : public velt::testing::AppTestFixture {
protected:
    LeftViewControllerTest() {
        // Observing starts before the menu exists, so a reload requested while it loads would be
        // counted too.
        loads = env.center().observe(notification_names::kloadFilesAndFolders, [this](const Notification&) { ++loadCount; });
    }
    // Whether mail can be sent is a static setting that one test turns off. Restoring it here
    // works even when a failed assertion ends that test early.
    ~LeftViewControllerTest() override { platform::media::MailComposeViewController::setCanSendMail(true); }

    // Puts a new menu in the window and moves the test clock on, so that work the menu delays at
    // loading is done before the test looks. Linked accounts and defaults meant for the first
    // listing must be set before this call.
    void show() {
        menu = std::make_shared<LeftViewController>();
        stack = ui::NavigationController::create(menu);
        ui::Application::shared().presentationWindow()->setRootViewController(stack);
        env.advanceBy(2);
    }
    std::shared_ptr<ui::TableViewCell> row(int index) {
        return menu->tblLeftView()->cellForRowAtIndexPath(ui::IndexPath::forRow(index, 0));
    }
    // Searches only the direct subviews of the cell's content and returns the first label, or null
    // if there is none.
    std::shared_ptr<ui::Label> labelOf(int index) {
        for (const auto& view : row(index)->contentView()->subviews()) {
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) return label;
        }
        return nullptr;
    }
    // Null means either that no popover is held or that its first screen is not an AddDropBox. A
    // popover that was dismissed but is still held gives its menu all the same.
    std::shared_ptr<AddDropBox> popoverMenu() {
        if (!menu->popOverController()) return nullptr;
        auto content = std::dynamic_pointer_cast<ui::NavigationController>(menu->popOverController()->contentViewController());
        return std::dynamic_pointer_cast<AddDropBox>(content->viewControllers().front());
    }
    AppDelegate& app() { return AppDelegate::shared(); }

    platform::foundation::ObserverToken loads;
    int loadCount = 0;
    std::shared_ptr<LeftViewController> menu;
    std::shared_ptr<ui::NavigationController> stack;
};

TEST_F(LeftViewControllerTest, ListsTheDeviceThenEachLinkedCloudInTheirFixedOrder) {
    show();
    EXPECT_EQ(ui().rowTitles(), std::vector<std::string>{"iPad"});
    EXPECT_EQ(stack->navigationBar()->frame().y, 0);
    EXPECT_EQ(menu->title(), "Velt Files");

    // The accounts are linked in the order SkyDrive, Dropbox, GoogleDrive, which differs from the
    // expected row order, so rows listed in order of linking would fail.
    linkSkyDrive();
    env.center().post(notification_names::kUnLinkAccount);
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"iPad", "SkyDrive"}));

    linkDropbox();
    linkGoogleDrive();
    // With kLogin false the SkyDrive row disappears although its account was linked above; setting
    // it to true further down brings the row back between the other two.
    env.defaults().setBool(false, user_default_keys::kLogin);
    env.center().post(notification_names::kUnLinkAccount);
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"iPad", "Dropbox", "GoogleDrive"}));
    // Reloading twice would expose rows that are added to the old ones instead of replacing them.
    menu->tblLeftView()->reloadData();
    menu->tblLeftView()->reloadData();
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"iPad", "Dropbox", "GoogleDrive"}))
        << "a rebuild without a recount shows the same rows";

    env.defaults().setBool(true, user_default_keys::kLogin);
    env.center().post(notification_names::kUnLinkAccount);
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"iPad", "Dropbox", "SkyDrive", "GoogleDrive"}));
    EXPECT_EQ(row(2)->contentView()->subviews().front()->frame(), (ui::Rect{11, 10, 32, 32}));
}

TEST_F(LeftViewControllerTest, ATapSwitchesTheStorageByTheRowsIconAndAlwaysAsksForAReload) {
    linkDropbox();
    linkGoogleDrive();
    // Set before show(), because the menu picks the row to mark from the current storage when it
    // loads.
    app().setStringToSetScreen("fromLocalDevice");
    show();
    EXPECT_TRUE(row(0)->isSelected()) << "the device row is chosen before any tap";
    EXPECT_EQ(loadCount, 0);

    // Seeded with true so that the tap can be seen to clear it.
    env.defaults().setBool(true, user_default_keys::kAlertAppear);
    ASSERT_TRUE(ui().tapRow("Dropbox"));
    EXPECT_EQ(app().stringToSetScreen(), "fromDropBox");
    EXPECT_FALSE(env.defaults().boolForKey(user_default_keys::kAlertAppear));
    // White text marks the chosen row; the next tap must turn this label black again and deselect
    // its cell.
    EXPECT_EQ(labelOf(1)->textColor(), ui::Color::whiteColor());

    ASSERT_TRUE(ui().tapRow("GoogleDrive"));
    EXPECT_EQ(app().stringToSetScreen(), "fromGoogleDrive");
    // The row number is kept as a string. The rows are iPad 0, Dropbox 1 and GoogleDrive 2.
    EXPECT_EQ(menu->selectedCell(), "2");
    EXPECT_EQ(labelOf(1)->textColor(), ui::Color::black());
    EXPECT_FALSE(row(1)->isSelected());

    ASSERT_TRUE(ui().tapRow("GoogleDrive"));
    // Three taps make three requests: Dropbox once and GoogleDrive twice.
    EXPECT_EQ(loadCount, 3) << "the chosen row tapped again still relists its storage";
}

TEST_F(LeftViewControllerTest, AfterAnUnlinkTheSameRowNumberStaysMarked) {
    linkDropbox();
    linkSkyDrive();
    show();
    // SkyDrive is row 2 here, after iPad and Dropbox. Once Dropbox is unlinked it moves up to row
    // 1, while selectedCell stays "2" and the storage in use stays SkyDrive.
    ASSERT_TRUE(ui().tapRow("SkyDrive"));
    platform::clouds::dropbox::DBSession::sharedSession()->unlinkAll();
    env.center().post(notification_names::kUnLinkAccount);
    env.advanceBy(1);
    EXPECT_EQ(ui().rowTitles(), (std::vector<std::string>{"iPad", "SkyDrive"}));
    EXPECT_EQ(menu->selectedCell(), "2") << "the recount keeps the chosen row number";
    EXPECT_EQ(app().stringToSetScreen(), "fromSkyDrive");
}

TEST_F(LeftViewControllerTest, OpenersShowOneAccountsPopoverAtATimeInTheirModes) {
    show();
    // The orientation decides whether a popover is shown at all: 1 shows it, while 2, used at the
    // end of this test, only creates it.
    app().setInterFaceOrientation(1);
    ASSERT_TRUE(menu->syncButton());
    menu->syncButtonPressed(*menu->syncButton());
    // Held separately because the menu replaces its own pointer when the next opener runs, and the
    // old popover's visibility is checked after that.
    auto first = menu->popOverController();
    ASSERT_TRUE(first && first->isPopoverVisible());
    ASSERT_TRUE(popoverMenu());
    EXPECT_EQ(popoverMenu()->stringToSetScreen(), AddDropBox::kSyncMode);
    EXPECT_EQ(first->popoverContentSize(), (ui::Size{320, 52}));
    // The arrow points down to the sync button, so the popover lies above it; the one from the
    // navigation bar points up and hangs below.
    EXPECT_EQ(first->permittedArrowDirections(), ui::popover_arrow::kDown);

    menu->editButtonPressed(*menu->navigationItem()->leftBarButtonItem());
    ASSERT_TRUE(menu->popOverController());
    EXPECT_FALSE(first->isPopoverVisible()) << "a new opener closes the popover it held";
    EXPECT_EQ(popoverMenu()->stringToSetScreen(), AddDropBox::kUnlinkAccountMode);
    EXPECT_EQ(menu->popOverController()->permittedArrowDirections(), ui::popover_arrow::kUp);
    EXPECT_EQ(menu->popOverController()->popoverContentSize(), (ui::Size{320, 162}));

    env.center().post(notification_names::kdismissPopOverViewHome);
    // The dismissal hides the popover, but the menu keeps hold of it, so the pointer can still be
    // read here.
    EXPECT_FALSE(menu->popOverController()->isPopoverVisible());

    app().setInterFaceOrientation(2);
    menu->addDropdown(*menu->syncButton());
    ASSERT_TRUE(menu->popOverController());
    EXPECT_FALSE(menu->popOverController()->isPopoverVisible()) << "no known orientation: kept, not shown";
    EXPECT_EQ(popoverMenu()->stringToSetScreen(), AddDropBox::kAddAccountMode);
}

TEST_F(LeftViewControllerTest, SupportSheetSendsMailOnlyWhereMailCanBeSent) {
    show();
    ASSERT_TRUE(menu->navigationItem()->rightBarButtonItem());
    menu->supportButtonPressed(*menu->navigationItem()->rightBarButtonItem());
    ASSERT_TRUE(ui().chooseActionSheetButton("Report a problem"));
    auto composer = std::dynamic_pointer_cast<platform::media::MailComposeViewController>(menu->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().toRecipients(), std::vector<std::string>{LeftViewController::kSupportAddress});
    composer->cancel();
    // The dismissal goes through the run loop, so the composer is gone only after the loop has
    // run.
    env.runUntilIdle();
    EXPECT_FALSE(menu->presentedViewController()) << "the composer is dismissed whatever its result";

    // The same choice now has to end in an alert, with no composer presented.
    platform::media::MailComposeViewController::setCanSendMail(false);
    menu->supportButtonPressed(*menu->navigationItem()->rightBarButtonItem());
    ASSERT_TRUE(ui().chooseActionSheetButton("Report a problem"));
    EXPECT_FALSE(menu->presentedViewController());
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Message");
    EXPECT_EQ(alert->message, "No mail account is set up on this device.");
    ASSERT_TRUE(ui().pressAlertButton("OK"));

}

TEST_F(LeftViewControllerTest, ShareSomeLoveOpensTheConfiguredReviewPageOrSaysThereIsNone) {
    show();
    // Choosing a button closes the sheet, so each attempt opens it afresh.
    const auto shareSomeLove = [&] {
        menu->supportButtonPressed(*menu->navigationItem()->rightBarButtonItem());
        return ui().chooseActionSheetButton("Share some love!");
    };
    ::unsetenv("VELT_STORE_REVIEW_URL");
    // The list of opened addresses belongs to the shared application and may already hold entries,
    // so its size is compared instead of testing for empty.
    const auto opened = ui::Application::shared().openedURLs().size();
    ASSERT_TRUE(shareSomeLove());
    EXPECT_EQ(ui::Application::shared().openedURLs().size(), opened) << "no tab on an address that leads nowhere";
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "No review page is set up");
    ASSERT_TRUE(ui().pressAlertButton("OK"));

    ::setenv("VELT_STORE_REVIEW_URL", "https://store.example.com/review/velt", 1);
    // The menu has been on screen since before the variable was set, so this passes only if the
    // address is read at the time of the choice.
    ASSERT_TRUE(shareSomeLove());
    ::unsetenv("VELT_STORE_REVIEW_URL");
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "https://store.example.com/review/velt");
    EXPECT_FALSE(ui().visibleAlert());
}

TEST_F(LeftViewControllerTest, EditClosesAnOpenSupportSheetFirst) {
    show();
    menu->supportButtonPressed(*menu->navigationItem()->rightBarButtonItem());
    // This copy keeps the sheet alive after the menu lets go of it, so that both its closing and
    // the menu's cleared pointer can be checked.
    auto sheet = menu->supportPopover();
    ASSERT_TRUE(sheet && sheet->isVisible());
    menu->editButtonPressed(*menu->navigationItem()->leftBarButtonItem());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(menu->supportPopover());
}

TEST_F(LeftViewControllerTest, TheBadgeShowsTheCountAndClearsOnRequest) {
    // Starts from a stored count of 0, so the 4 read below can only come from the update.
    env.defaults().setInteger(0, user_default_keys::kbaddgeCount);
    show();
    // The count travels through AppDelegate, whose syncFileCount() is the menu itself, the same
    // route other screens can take.
    app().syncFileCount()->updateSyncLabelCounter(4);
    auto badge = menu->badgeView();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), "4");
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->superview(), menu->syncButton());
    // The negative y lets the badge stick out 6 points above the button's top edge.
    EXPECT_EQ(badge->frame().origin(), (ui::Point{28, -6}));
    EXPECT_EQ(env.defaults().integerForKey(user_default_keys::kbaddgeCount), 4);

    // Set to 4 so that the request can be seen to reset this counter along with the stored one.
    app().setNumberOfSyncFolderUpdatedFiles(4);
    env.center().post(notification_names::kBadgeSetToHidden);
    EXPECT_FALSE(menu->badgeView());
    // Dropping the menu's pointer is not enough: the badge must also have left the button's
    // subviews, or it would stay on screen.
    for (const auto& view : menu->syncButton()->subviews()) {
        EXPECT_FALSE(std::dynamic_pointer_cast<platform::badge::BadgeView>(view));
    }
    EXPECT_EQ(env.defaults().integerForKey(user_default_keys::kbaddgeCount), 0);
    EXPECT_EQ(app().numberOfSyncFolderUpdatedFiles(), 0);
}

TEST_F(LeftViewControllerTest, ACleanCheckHidesABadgeLeftFromAnEarlierCount) {
    linkDropbox();
    const auto trip = documents() / "Trip";
    std::filesystem::create_directories(trip);
    makeDropboxFolder("/Trip");
    // Pairs the local folder with the Dropbox folder of the same name. Both are empty, so the
    // check finds nothing to sync and the stored 3 is out of date.
    ASSERT_TRUE(env.defaults().setObject(platform::foundation::Value::Dictionary{{trip.string(), platform::foundation::Value("/Trip")}},
                                         user_default_keys::kDropBoxPath).ok());
    env.defaults().setInteger(3, user_default_keys::kbaddgeCount);

    show();
    EXPECT_EQ(env.defaults().integerForKey(user_default_keys::kbaddgeCount), 0);
    // Unlike kBadgeSetToHidden, which removes the badge, a check that finds nothing keeps the view
    // and only hides it.
    ASSERT_TRUE(menu->badgeView());
    EXPECT_TRUE(menu->badgeView()->isHidden()) << "the badge shows " << menu->badgeView()->text();
}

// The accounts popover's button puts it over the status banner's place. With no banner shown it stays
// there; while a run's banner shows, in either orientation, it moves aside and the progress and Cancel
// stay in view, also when the banner comes while it is open. One clear of the banner stays put.
TEST_F(LeftViewControllerTest, TheAccountsPopoverMovesAsideOnlyWhileTheBannerShows) {
    show();
    const auto& banner = menu->downloadView();
    // Compares both rectangles in window coordinates. The strict comparisons let edges touch: a
    // popover ending at y 764 does not lie over a banner that starts at 764.
    const auto overBanner = [&](const ui::Rect& shown) {
        const ui::Rect place = banner->convertRectToWindow(banner->bounds());
        return shown.x < place.maxX() && place.x < shown.maxX() && shown.y < place.maxY() && place.y < shown.maxY();
    };
    const auto open = [&](const char* orientation, bool add) {
        app().setStrOrientation(orientation);
        // The rotation is posted before the opener runs, so the menu has moved its banner and
        // recorded the orientation by the time the popover is placed.
        env.center().post(notification_names::kRotateDevice);
        if (add) menu->addDropdown(*menu->syncButton());
        else menu->syncButtonPressed(*menu->syncButton());
        return menu->popOverController();
    };
    // Eight cases in all. Those without a banner come first, because one "Show" then keeps the
    // banner up for the remaining four.
    for (const bool bannerShows : {false, true}) {
        if (bannerShows) env.center().post(notification_names::kSyncingFolderNotification, "Show");
        for (const char* orientation : {"Portrait", "Landscape"}) {
            for (const bool add : {true, false}) {
                SCOPED_TRACE(std::string(orientation) + (add ? " Add" : " Sync") + (bannerShows ? ", banner shown" : ""));
                auto popover = open(orientation, add);
                ASSERT_TRUE(popover && popover->isPopoverVisible());
                const ui::Rect shown = popover->popoverView()->frame();
                // Lifting the area to avoid puts the popover back where its button alone would
                // place it. The actual frame has to be read before this line.
                popover->setKeptClearOf({});
                const ui::Rect anchored = popover->popoverView()->frame();
                if (!bannerShows) {
                    EXPECT_EQ(shown, anchored) << "the popover left its button with no banner shown";
                    if (add) {
                        EXPECT_TRUE(overBanner(shown)) << "the button no longer puts the popover over the banner's place";
                    }
                } else {
                    EXPECT_FALSE(overBanner(shown)) << "the popover lies over the banner";
                    // Moving aside may only go upwards: the popover's lower edge must not pass the
                    // top of its anchor.
                    EXPECT_LE(shown.maxY(), popover->anchorRect().y) << "the popover no longer lies above its button";
                    if (!overBanner(anchored)) {
                        EXPECT_EQ(shown, anchored) << "a popover clear of the banner moved";
                    }
                }
                // Closes the popover so that the next case starts with none on screen.
                env.center().post(notification_names::kdismissPopOverViewHome);
            }
        }
    }
    env.center().post(notification_names::kSyncingFolderNotification, "Hide");
    // "Hide" alone leaves the banner in its done state; the start of a run clears it, which the
    // alpha check below confirms.
    env.center().post(notification_names::kRunStarted);
    env.advanceBy(5);
    ASSERT_EQ(banner->alpha(), 0);
    auto popover = open("Portrait", true);
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // Without this overlap the final check would pass even if the popover never moved.
    ASSERT_TRUE(overBanner(popover->popoverView()->frame()));
    env.center().post(notification_names::kSyncingFolderNotification, "Show");
    EXPECT_FALSE(overBanner(popover->popoverView()->frame())) << "a banner that came while the popover was open lies under it";
}

TEST_F(LeftViewControllerTest, TurningMovesTheBannerAndRecordsTheOrientation) {
    show();
    // The string is the input and kRotateDevice makes the menu act on it: "Landscape" gives 3 and
    // a banner at y 508, "Portrait" gives 1 and y 764.
    app().setStrOrientation("Landscape");
    env.center().post(notification_names::kRotateDevice);
    EXPECT_EQ(menu->downloadView()->frame().y, 508);
    EXPECT_EQ(app().interFaceOrientation(), 3);
    app().setStrOrientation("Portrait");
    env.center().post(notification_names::kRotateDevice);
    EXPECT_EQ(menu->downloadView()->frame().y, 764);
    EXPECT_EQ(app().interFaceOrientation(), 1);
}

// The menu's banner stays in "Done" after a run until its "OK", and goes when the next run starts.
TEST_F(LeftViewControllerTest, TheBannersDoneGoesWhenAnotherRunStarts) {
    show();
    const auto& banner = menu->downloadView();
    env.center().post(notification_names::kSyncingFolderNotification, "Show");
    env.center().post(notification_names::kSyncingFolderNotification, "Hide");
    // Leaves time for a banner that fades by itself to do so, which this one must not.
    env.advanceBy(5);
    EXPECT_FALSE(banner->isHidden());
    EXPECT_GT(banner->alpha(), 0) << "the iPad's done state waits for its OK";
    env.center().post(notification_names::kRunStarted);
    // Gone means an alpha of 0 with touches switched off; isHidden() is not what tells the two
    // states apart here.
    EXPECT_EQ(banner->alpha(), 0);
    EXPECT_FALSE(banner->isUserInteractionEnabled());
}

class StorageMenuInContainerTest : public container_testing::ContainerTest {
protected:
    StorageMenuInContainerTest() { LeftViewController::registerClass(); }
};

TEST_F(StorageMenuInContainerTest, TheContainerBuildsTheMenuByNameInTheLeftPane) {
    // Linked before the launch, so the Dropbox row is there from the first listing without a
    // recount.
    linkDropbox();
    launch();
    auto menu = std::dynamic_pointer_cast<LeftViewController>(container()->leftPaneController()->viewControllers().front());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->nibName(), LeftViewController::kInterfaceName);
    // The menu built by the container has made itself the receiver of sync counts.
    EXPECT_EQ(AppDelegate::shared().syncFileCount(), menu);
    // Stops the test if the second row is missing, since row 1 is read next.
    ASSERT_EQ(menu->numberOfRows(), 2);
    EXPECT_EQ(menu->tblLeftView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0))->displayTitle(), "Dropbox");
}

}  // namespace
