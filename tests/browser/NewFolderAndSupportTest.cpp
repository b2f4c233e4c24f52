/*
 * Drives the browser's screens as a person would, over local files and emulated services, to check
 * how a folder is made, refused and deleted again, and how the support sheet comes and goes. The
 * folder tests fill a storage, show it, give a name, and then compare the rows with what relist()
 * brings, so that a row added on screen is told apart from a folder the storage holds.
 * env.runUntilIdle() stands between an action and its checks where the result arrives later. The
 * support tests take the sheet through cancelling and choosing, on the iPhone and on the iPad.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RootBrowserFixture.h"
#include "app/ShellClasses.h"
#include "state/NotificationNames.h"
#include "state/SupportContact.h"
#include "state/UserDefaultKeys.h"
#include "platform/media/MailComposeViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

// The folder A of one storage, holding the folder Sub and the file in-a.txt, shown at the first
// level; the iPad toolbar's New Folder makes a folder in it.
class NewFolderTest : public RootBrowserFixture, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override { registerShellClasses(); }

    // The mode is both the test parameter and the string show() takes; a mode that matches none of
    // the three names falls to Google Drive. Seeding comes before show(), so the first listing
    // already holds A. The helper returns void because the ASSERT macros can only leave a void
    // function.
    void seedAndOpenA(const std::string& mode) {
        if (mode == "fromLocalDevice") {
            fs::create_directories(documents() / "A" / "Sub");
            writeFile(documents() / "A" / "in-a.txt", "a");
        } else if (mode == "fromDropBox") {
            linkDropbox();
            // Dropbox goes by path, so A is named only as the parent in these two calls; the
            // branches below need A's id before they can fill it.
            makeDropboxFolder("/A/Sub");
            putDropboxFile("/A/in-a.txt", "a");
        } else if (mode == "fromSkyDrive") {
            signInToSkyDrive();
            const auto a = graph->addFolder(graph->rootId(), "A");
            ASSERT_TRUE(a.ok());
            ASSERT_TRUE(graph->addFolder(a.value(), "Sub").ok());
            ASSERT_TRUE(graph->addFile(a.value(), "in-a.txt", "a").ok());
        } else {
            linkGoogleDrive();
            const auto a = insertDriveItem("A", true);
            insertDriveItem("Sub", true, {}, a);
            insertDriveItem("in-a.txt", false, "a", a);
        }
        show(mode);
        ASSERT_TRUE(ui().tapRow("A"));
        env.runUntilIdle();
        ASSERT_EQ(shown()->className(), "FolderItemList");
    }
    // The prompt of the toolbar's popover, asked through its one button.
    void openPrompt() {
        // shown() is the screen on top, here A's, so the folder is made in A and not at the root.
        ASSERT_TRUE(ui().tapView(shown()->toolBarCreateFolder()));
        ASSERT_TRUE(ui().shownPopover()) << "the New Folder popover";
        ASSERT_TRUE(ui().tapButton("Add new folder"));
        // No popover at all and one that is no longer visible both count as closed; the && keeps a
        // null popover from being dereferenced.
        EXPECT_FALSE(ui().shownPopover() && ui().shownPopover()->isPopoverVisible()) << "it closes as the prompt comes";
        const auto prompt = ui().visibleAlert();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title, "Enter New Folder Name");
    }
    // The prompt must already be up. Once idle, the storage has answered, and either an alert or
    // the new row is there to check.
    void answer(const std::string& name) {
        ASSERT_TRUE(ui().typeIntoAlertField(name));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.runUntilIdle();
    }
    // Sorting takes the storage's own order out of the comparison. Capitals come first in byte
    // order, so in-a.txt lands after Made and Sub.
    std::vector<std::string> sortedRows() {
        auto rows = rowNames();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_P(NewFolderTest, TheToolbarsNewFolderMakesTheFolderInTheFolderShown) {
    seedAndOpenA(GetParam());
    openPrompt();
    answer("sub");
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_EQ(ui().visibleAlert()->message, "Name Already Taken") << "a folder shown has the name, case ignored";
    ASSERT_TRUE(ui().pressAlertButton("Ok"));
    // There is no openPrompt() here, because Ok on the taken-name alert brings the prompt back.
    answer("a/b");
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_NE(ui().visibleAlert()->message.find("\"/\""), std::string::npos) << "one path component only";
    ASSERT_TRUE(ui().pressAlertButton(0));

    openPrompt();
    answer("Made");
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_EQ(shown()->className(), "FolderItemList");
    EXPECT_EQ(sortedRows(), (std::vector<std::string>{"Made", "Sub", "in-a.txt"}));
    // Listed anew from the storage: the folder is there, inside A.
    shown()->relist();
    env.runUntilIdle();
    EXPECT_EQ(sortedRows(), (std::vector<std::string>{"Made", "Sub", "in-a.txt"}));
    ASSERT_TRUE(ui().tapRow("Made"));
    env.runUntilIdle();
    EXPECT_EQ(shown()->className(), "SubFolderFiles") << "the new folder opens";
}

TEST_P(NewFolderTest, AFolderTheStorageRefusesIsSaidAndNotListed) {
    if (GetParam() == "fromLocalDevice") GTEST_SKIP() << "a local creation only fails on a broken disk";
    seedAndOpenA(GetParam());
    openPrompt();
    // Each emulated service has its own path prefix. The last arm is Google Drive, since the local
    // storage was skipped above.
    const std::string prefix = GetParam() == "fromDropBox" ? "/dropbox" : GetParam() == "fromSkyDrive" ? "/graph" : "/gdrive";
    // Set only once the prompt is open: seeding and listing A would otherwise use up the single
    // failure, and the request that makes the folder would not meet the 400.
    emulator->faults().failNext(prefix, 1, 400);
    answer("Made");
    EXPECT_TRUE(ui().visibleAlert()) << "the failure reaches the person";
    while (ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(0));
    // The one failure is spent by now, so this listing shows what the storage holds and not merely
    // what the screen left out.
    shown()->relist();
    env.runUntilIdle();
    EXPECT_EQ(sortedRows(), (std::vector<std::string>{"Sub", "in-a.txt"}));
}

// The row of a folder made here is bound to it as a listed row is: it can be deleted before the next
// listing, and is not taken for a changed item.
TEST_P(NewFolderTest, AFolderMadeHereIsDeletedBeforeTheNextListing) {
    seedAndOpenA(GetParam());
    openPrompt();
    answer("Made");
    ASSERT_EQ(sortedRows(), (std::vector<std::string>{"Made", "Sub", "in-a.txt"}));
    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("Made")));
    env.runUntilIdle();
    // The text after << is evaluated only when the check fails, so a missing alert is not read
    // through null.
    EXPECT_FALSE(ui().visibleAlert()) << ui().visibleAlert()->message;
    shown()->relist();
    env.runUntilIdle();
    EXPECT_EQ(sortedRows(), (std::vector<std::string>{"Sub", "in-a.txt"})) << "gone from the storage";
}

// Three tests over four storages make twelve runs, of which the refusal test's local run is
// skipped.
INSTANTIATE_TEST_SUITE_P(EveryStorage, NewFolderTest,
                         ::testing::Values("fromLocalDevice", "fromDropBox", "fromSkyDrive", "fromGoogleDrive"));

// At the root the row of a Dropbox folder made there is added from the service's answer, and is
// bound to that folder as a listed row is.
class RootNewFolderTest : public RootBrowserFixture {};

TEST_F(RootNewFolderTest, ADropboxFolderMadeAtTheRootIsDeletedBeforeTheNextListing) {
    linkDropbox();
    // This file must outlast the deletion: its row at the end shows that the last listing arrived
    // and was not simply empty.
    putDropboxFile("/keep.txt", "k");
    show("fromDropBox");
    const auto listed = [this](const std::string& name) {
        const auto rows = rowNames();
        return std::find(rows.begin(), rows.end(), name) != rows.end();
    };
    // The notification carries only "DropBox", so the folder's name has to lie in the defaults
    // before the post.
    ASSERT_TRUE(env.defaults().setString("Made", user_default_keys::kfolderNameField).ok());
    env.center().post(notification_names::kreloadTableForSubFolders, "DropBox");
    env.runUntilIdle();
    ASSERT_TRUE(listed("Made"));
    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("Made")));
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert()) << ui().visibleAlert()->message;
    shown()->relist();
    env.runUntilIdle();
    EXPECT_FALSE(listed("Made")) << "gone from the storage";
    EXPECT_TRUE(listed("keep.txt"));
}

class SupportSheetTest : public RootBrowserFixture {
protected:
    SupportSheetTest() : RootBrowserFixture(platform::ui::DeviceProfile::iPhone()) {}
    // True means that the tap reached the button, not that a sheet opened; a screen without a left
    // bar item gives false.
    bool pressSupport() {
        const auto item = screen->navigationItem()->leftBarButtonItem();
        return item && ui().tapView(item->customView());
    }
};

// Cancel leaves the button ready, while choosing an entry blocks it until the next viewWillAppear.
// Closing the composer brings such an appearance by itself; the review page does not, so the block
// can be seen there.
TEST_F(SupportSheetTest, TheIPhoneSupportButtonOffersMailAndTheReviewPageOnceUntilTheScreenShowsAgain) {
    platform::media::MailComposeViewController::setCanSendMail(true);
    show();
    ASSERT_TRUE(pressSupport());
    ASSERT_TRUE(ui().chooseActionSheetButton("Cancel"));
    ASSERT_TRUE(pressSupport()) << "after Cancel the sheet comes again at once";
    ASSERT_TRUE(ui().chooseActionSheetButton(support_contact::kReportProblem));
    // The cast gives null when nothing, or some other controller, is presented, and the next line
    // catches both.
    auto composer = std::dynamic_pointer_cast<platform::media::MailComposeViewController>(screen->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().toRecipients(), std::vector<std::string>{support_contact::kSupportAddress});
    composer->send();
    env.runUntilIdle();
    EXPECT_FALSE(screen->presentedViewController()) << "the composer closes whatever its result";

    ASSERT_TRUE(pressSupport()) << "the screen came into view again as the composer closed";
    // The variable is read while the button press is handled, so it is set just before and unset
    // right after, which keeps it from later tests.
    constexpr const char* kReviewPage = "https://reviews.test/velt-files";
    ::setenv("VELT_STORE_REVIEW_URL", kReviewPage, 1);
    ASSERT_TRUE(ui().chooseActionSheetButton(support_contact::kShareSomeLove));
    ::unsetenv("VELT_STORE_REVIEW_URL");
    // back() on an empty list is undefined, hence the ASSERT.
    ASSERT_FALSE(platform::ui::Application::shared().openedURLs().empty());
    EXPECT_EQ(platform::ui::Application::shared().openedURLs().back(), kReviewPage);
    ASSERT_TRUE(pressSupport());
    EXPECT_FALSE(screen->supportPopover()) << "no sheet until the screen comes into view again";
    screen->viewWillAppear(false);
    env.runUntilIdle();
    ASSERT_TRUE(pressSupport());
    EXPECT_TRUE(screen->supportPopover());
    ASSERT_TRUE(ui().chooseActionSheetButton("Cancel"));
}

class PadSupportTest : public RootBrowserFixture {
protected:
    void SetUp() override { registerShellClasses(); }
};

TEST_F(PadSupportTest, TheIPadToolbarsSupportButtonOpensTheSupportSheetBesideIt) {
    platform::media::MailComposeViewController::setCanSendMail(true);
    show();
    const auto button = screen->toolBarCreateDocs();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), "Support");
    ASSERT_TRUE(ui().tapView(button));
    auto sheet = screen->supportPopover();
    ASSERT_TRUE(sheet) << "the button opens the support sheet";
    EXPECT_TRUE(sheet->isInPopover()) << "hanging from the button, as the iPad shows a sheet";
    EXPECT_EQ(sheet->numberOfButtons(), 2) << "a tap beside it cancels, so it has no Cancel of its own";

    // The tap outside does the work of Cancel in the iPhone test: it must leave the button ready
    // for another press.
    ASSERT_TRUE(ui().tapOutsidePopover());
    env.runUntilIdle();
    EXPECT_FALSE(screen->supportPopover());
    ASSERT_TRUE(ui().tapView(button));
    ASSERT_TRUE(screen->supportPopover()) << "after a tap beside it the sheet comes again at once";
    ASSERT_TRUE(ui().chooseActionSheetButton(support_contact::kReportProblem));
    auto composer = std::dynamic_pointer_cast<platform::media::MailComposeViewController>(screen->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->message().toRecipients(), std::vector<std::string>{support_contact::kSupportAddress});
}

}  // namespace
}  // namespace velt::testing
