/*
 * Drives the accounts popover the way a person would, by button taps, name prompts and alerts,
 * against an emulated Dropbox and real folders on disk. Each test first sets the state the menu
 * reads (linked accounts, the storage shown, the stored pairs and marks), then opens the menu in a
 * mode and presses a button. A press runs the pending work, but a push sync goes on over time, so
 * the tests move the clock forward to let it send, or stop part way to act in the middle of a run.
 * The outcome is read from outside the menu: alerts, recorded notifications, stored defaults,
 * folders on disk and the emulator's own files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "app/AddDropBox.h"
#include "app/LeftViewController.h"
#include "platform/badge/BadgeView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/net/CloudSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"
#include "actions/RenamingContent.h"
#include "services/SyncPaths.h"
#include "services/SyncStatusStore.h"
#include "actions/offSyncAndDeleteFolder.h"
#include "state/DeviceListingTime.h"
#include "support/AppTestFixture.h"
#include "support/PermissionChecksOn.h"

namespace {

namespace fs = std::filesystem;
using platform::foundation::Notification;
using platform::foundation::Value;

// Takes the place of the album screen that is told about a new album. Only a yes is counted, so a
// refused name must leave the count at 0.
struct AlbumScreen : SetChart {
    int created = 0;
    void folderCreated(bool yes) override { created += yes ? 1 : 0; }
};

// The accounts menu opened in a mode, with every notification it posts written down as
// "name" or "name:object".
class AddDropBoxTest : public velt::testing::AppTestFixture {
protected:
    // Only these five names are observed, so an exact comparison of the recorded list says nothing
    // about other notifications the menu may post.
    AddDropBoxTest() {
        for (const char* name : {notification_names::kdismissPopOverViewHome, notification_names::kUnLinkAccount,
                                 notification_names::kreloadTableForSubFolders, notification_names::kSyncingFolderNotification,
                                 notification_names::kBadgeSetToHidden}) {
            // An object that is not text is dropped and the bare name recorded; a text object
            // follows a colon, as in "SyncingFolderNotification:Show".
            tokens.push_back(env.center().observe(name, [this](const Notification& n) {
                posted.push_back(n.object.isText() ? n.name + ":" + n.object.text() : n.name);
            }));
        }
    }

    // The mode goes in before the view loads, because the layout depends on it. Each call replaces
    // the navigation controller held by the fixture, so a test that still needs an earlier menu
    // must keep the pointer returned here.
    std::shared_ptr<AddDropBox> open(const std::string& mode) {
        auto menu = std::make_shared<AddDropBox>();
        menu->setStringToSetScreen(mode);
        stack = platform::ui::NavigationController::create(menu);
        menu->loadViewIfNeeded();
        return menu;
    }
    // Calls the menu's button handler directly with the button found by its tag. Pending work is
    // run afterwards, but a push sync is usually still going when this returns. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void press(AddDropBox& menu, int tag) {
        auto button = menu.view()->viewWithTag(tag);
        ASSERT_TRUE(button);
        menu.addCloudAccount(*button);
        env.runUntilIdle();
    }
    // Answers the name prompt that is showing.
    void answerPrompt(const std::string& name) {
        // The pending work is not run here, unlike after a press; a test whose result arrives
        // later has to call runUntilIdle itself.
        ASSERT_TRUE(ui().typeIntoAlertField(name));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
    // With no alert showing the answer is "none", so a comparison fails with a readable text
    // instead of reading through a null pointer.
    std::string alertText() {
        auto alert = ui().visibleAlert();
        return alert ? alert->title + " / " + alert->message : std::string("none");
    }
    // Fills the list that new names are checked against, one record for each name under a key made
    // from its position: "Music" under folderKey(0), "Reports" under folderKey(1). Nothing is made
    // on disk, so a refusal that follows comes from this list.
    void storeListing(std::vector<std::string> folders) {
        auto listing = std::make_shared<ItemRecordList>();
        for (std::size_t i = 0; i < folders.size(); ++i) {
            listing->push_back({{folderKey(static_cast<int>(i)), Value(folders[i])}});
        }
        AppDelegate::shared().setArrayToAvoidDuplicateFolder(listing);
    }
    // Attaches a local folder to a Dropbox folder and marks it as changed, both keyed by the full
    // local path. Each dictionary is read, extended and written back, so pairs registered earlier
    // stay; registering the same local path again replaces its Dropbox folder.
    void registerPair(const fs::path& local, const std::string& remote) {
        auto pairs = env.defaults().dictionaryForKey(user_default_keys::kDropBoxPath);
        pairs[local.string()] = Value(remote);
        ASSERT_TRUE(env.defaults().setObject(Value(pairs), user_default_keys::kDropBoxPath).ok());
        auto marks = env.defaults().dictionaryForKey(user_default_keys::kModifiedDictionary);
        marks[local.string()] = Value(local.string());
        ASSERT_TRUE(env.defaults().setObject(Value(marks), user_default_keys::kModifiedDictionary).ok());
    }
    // A local folder with one file, attached to a Dropbox folder of the same name.
    fs::path syncedFolder(const fs::path& relative, const std::string& file, bool onDropbox = true) {
        const fs::path local = documents() / relative;
        fs::create_directories(local);
        writeFile(local / file, "bytes of " + file);
        // The file system stamps a new file with the machine's time. The date is set again from
        // the test's clock, so that the file's age is measured on the same clock the tests move
        // forward.
        EXPECT_TRUE(platform::foundation::FileManager::setModificationDate(local / file, env.clock().now()).ok());
        // Only the last component goes to Dropbox: "Old Documents/Trip" is attached to "/Trip".
        // Two folders with the same last name would therefore share one Dropbox folder, so names
        // must differ within a test.
        const std::string remote = "/" + relative.filename().string();
        if (onDropbox) makeDropboxFolder(remote);
        registerPair(local, remote);
        return local;
    }
    // Looks at the emulator's stored files directly, so faults and delays set for requests do not
    // touch the answer. The leading slash has to come off first: joining an absolute path would
    // throw away the storage root and look at "/Trip" on the machine itself.
    bool dropboxHas(const std::string& path) {
        return fs::exists(emulator->serviceRoot("dropbox") / "files" / fs::path(path).relative_path());
    }
    std::set<std::string> dropboxNames(const std::string& folder) {
        std::set<std::string> names;
        const fs::path stored = emulator->serviceRoot("dropbox") / "files" / fs::path(folder).relative_path();
        // A folder that does not exist gives an empty set; the directory iterator would throw on
        // it.
        if (!fs::exists(stored)) return names;
        for (const auto& entry : fs::directory_iterator(stored)) names.insert(entry.path().filename().string());
        return names;
    }
    // The files the sync status records below a Dropbox folder, by their key.
    static std::vector<std::string> recordedBelow(const std::string& dropboxFolder) {
        const auto recorded = SyncStatusStore::load().files();
        std::vector<std::string> keys;
        // The slash after the folder's key keeps neighbours out: without it, "/Trip" would also
        // match what is recorded below "/Trip 2". The folder's own record, if there is one, is not
        // counted either.
        for (const auto& [key, record] : recorded)
            if (key.starts_with(sync_paths::keyOf(dropboxFolder) + "/")) keys.push_back(key);
        return keys;
    }
    Value::Dictionary marks() { return env.defaults().dictionaryForKey(user_default_keys::kModifiedDictionary); }
    // The iPad storage menu: its changed-file check runs as it loads, and again after a push sync
    // in which a pair failed.
    std::shared_ptr<LeftViewController> showStorageMenu() {
        auto storageMenu = std::make_shared<LeftViewController>();
        // Several tests drop the returned pointer, so it is the window, through its navigation
        // controller, that keeps the menu alive to run its later checks.
        platform::ui::Application::shared().presentationWindow()->setRootViewController(
            platform::ui::NavigationController::create(storageMenu));
        env.advanceBy(2);
        return storageMenu;
    }
    // A push sync from the storage menu's Sync popover, run to its end.
    void pushSync() {
        // The menu is held until the run has had its time. A test that must act during the run, or
        // ask the menu whether it is running, opens one itself instead.
        auto menu = open(AddDropBox::kSyncMode);
        press(*menu, 1);
        env.advanceBy(120);
    }
    // Every alert on screen, "title / message", closed once read.
    std::vector<std::string> takeAlerts() {
        std::vector<std::string> texts;
        for (const auto& alert : platform::ui::Application::shared().presentationWindow()->visibleAlerts()) {
            texts.push_back(alert->title() + " / " + alert->message());
            alert->dismissWithClickedButtonIndex(0, false);
        }
        // Closing an alert can set more work going. An alert which that work brings up is not in
        // the returned list; it stays on screen for the next call.
        env.runUntilIdle();
        return texts;
    }

    std::vector<platform::foundation::ObserverToken> tokens;
    // Grows over the whole test, across all menus opened in it. A test that compares the list
    // after several steps either clears it first or expects the earlier entries as well.
    std::vector<std::string> posted;
    std::shared_ptr<platform::ui::NavigationController> stack;
};

TEST_F(AddDropBoxTest, EachModeLaysOutItsOwnMenu) {
    struct Case {
        const char* mode;
        platform::ui::Size size;
        std::string firstTitle;
        bool threeButtons;
    };
    const Case cases[] = {
        {AddDropBox::kUnlinkAccountMode, {320, 162}, "Unlink DropBox Account", true},
        {AddDropBox::kAddAccountMode, {320, 162}, "Dropbox", true},
        {AddDropBox::kCreateFolderMode, {320, 52}, "Add new folder", false},
        {AddDropBox::kSyncMode, {320, 52}, "Push Sync Update", false},
        {AddDropBox::kAddPhotoAlbumMode, {320, 52}, "Add New Album", false},
    };
    // The two account modes show three buttons and are 162 high; the other three modes hide the
    // third button and shrink to 52.
    for (const auto& c : cases) {
        auto menu = open(c.mode);
        EXPECT_EQ(menu->contentSizeForViewInPopover(), c.size) << c.mode;
        EXPECT_EQ(menu->buttonFirstForCloud()->currentTitle(), c.firstTitle) << c.mode;
        EXPECT_EQ(menu->buttonThirdForCloud()->isHidden(), !c.threeButtons) << c.mode;
        EXPECT_TRUE(stack->isNavigationBarHidden());
    }
    auto unlink = open(AddDropBox::kUnlinkAccountMode);
    EXPECT_EQ(unlink->buttonThirdForCloud()->currentTitle(), "Unlink GoogleDrive Account");
    EXPECT_EQ(unlink->buttonSecondForCloud()->currentBackgroundImage(), platform::ui::Image::named("button-red.png"));
    // The table is present in this mode but fully transparent, so its alpha is checked rather than
    // its absence.
    EXPECT_EQ(unlink->customTableView()->alpha(), 0);
}

TEST_F(AddDropBoxTest, UnlinkingDropboxClosesThePopoverAndOnlyALinkedOneIsUnlinked) {
    auto menu = open(AddDropBox::kUnlinkAccountMode);
    press(*menu, 1);
    EXPECT_EQ(alertText(), "No Dropbox Account / Please add a Dropbox account") << "nothing to unlink, and it says so";
    EXPECT_TRUE(posted.empty()) << "the popover stays for the other accounts";
    // The alert is closed so that the next press is judged on its own. Button titles differ in
    // case between alerts: "Ok" here, "OK" on the name prompts.
    ASSERT_TRUE(ui().pressAlertButton("Ok"));

    linkDropbox();
    ASSERT_TRUE(CloudAccess::isDropboxLinked());
    press(*menu, 1);
    EXPECT_FALSE(CloudAccess::isDropboxLinked());
    // The dismissal is posted on both sides of the unlink, so whoever listens gets it twice for a
    // single tap. The list was empty after the refused first press, so all three entries belong to
    // the second.
    EXPECT_EQ(posted, (std::vector<std::string>{"dismissPopOverViewHome", "UnLinkAccount", "dismissPopOverViewHome"}));
}

TEST_F(AddDropBoxTest, UnlinkingSkyDriveClearsTheLoginFlag) {
    linkSkyDrive();
    auto menu = open(AddDropBox::kUnlinkAccountMode);
    // The order differs from Dropbox: the unlink is announced before the popover is dismissed, and
    // announced again after it.
    press(*menu, 2);
    EXPECT_FALSE(CloudAccess::isSkyDriveLinked());
    // SkyDrive was not opened since the start: the sign-out still goes through a client, whose answer
    // says it once more, and the tokens kept in the keychain go with it.
    EXPECT_EQ(posted, (std::vector<std::string>{"UnLinkAccount", "dismissPopOverViewHome", "UnLinkAccount"}));
    EXPECT_FALSE(platform::foundation::Keychain::shared().item(platform::clouds::live::LiveConnectClient::kKeychainItem));
}

TEST_F(AddDropBoxTest, AddingDropboxOpensTheSignInPageOnlyWhenNotLinked) {
    auto menu = open(AddDropBox::kAddAccountMode);
    press(*menu, 1);
    ASSERT_EQ(openedPages().size(), 1u);
    EXPECT_NE(openedPages().front().find("/dropbox/www/oauth2/authorize"), std::string::npos);

    linkDropbox();
    // Capturing starts after the link is made, so the message can only come from the second press.
    platform::foundation::LogCapture logs;
    press(*menu, 1);
    // The list of opened pages covers the whole test: still one means that the second press opened
    // none.
    EXPECT_EQ(openedPages().size(), 1u);
    EXPECT_TRUE(logs.contains("Dropbox already linked"));
    EXPECT_EQ(posted.back(), "dismissPopOverViewHome");
}

TEST_F(AddDropBoxTest, WithoutADropboxKeyTheMissingSettingIsNamed) {
    platform::net::CloudSettings::current().dropboxAppKey.clear();
    auto menu = open(AddDropBox::kAddAccountMode);
    press(*menu, 1);
    EXPECT_TRUE(openedPages().empty());
    // The expected text is asked from the settings themselves, so the test holds to the alert
    // showing that message and not to its wording.
    const auto missing = platform::net::CloudSettings::current().missingSettingMessage(platform::net::CloudService::Dropbox);
    ASSERT_TRUE(missing);
    EXPECT_EQ(alertText(), "Message / " + *missing);
}

TEST_F(AddDropBoxTest, NewFolderOnAnUnlinkedDropboxIsRefusedAndThePopoverStays) {
    // This names the storage whose list is on screen. The setter of the same name on the menu,
    // used when it is opened, picks the menu's mode; a new folder needs both, the mode to show the
    // button and this to decide where the folder goes.
    AppDelegate::shared().setStringToSetScreen("fromDropBox");
    auto menu = open(AddDropBox::kCreateFolderMode);
    press(*menu, 1);
    EXPECT_EQ(alertText(), "No Dropbox Account / Please add a Dropbox account");
    EXPECT_TRUE(posted.empty());
}

TEST_F(AddDropBoxTest, ANewLocalFolderIsMadeInTheFolderShown) {
    fs::create_directories(documents() / "Work");
    AppDelegate::shared().setStringToSetScreen("fromLocalDevice");
    // The path is relative to the documents folder, so "Reports" typed here has to become
    // "Work/Reports" below it.
    AppDelegate::shared().setAppendPathString("Work");
    auto menu = open(AddDropBox::kCreateFolderMode);
    press(*menu, 1);
    EXPECT_EQ(alertText(), "Enter New Folder Name / Enter New Folder Name");
    answerPrompt("Reports");
    EXPECT_TRUE(fs::is_directory(documents() / "Work" / "Reports"));
    // For a local folder the reload carries no object. For a cloud folder it names the storage
    // whose list has to act.
    EXPECT_EQ(posted, (std::vector<std::string>{"dismissPopOverViewHome", "reloadTableForSubFolders"}));
}

TEST_F(AddDropBoxTest, ADuplicateNameInAnotherCaseIsRefusedAndThePromptComesBack) {
    AppDelegate::shared().setStringToSetScreen("fromLocalDevice");
    // Typing "reports" has to clash with "Reports" from this list. No such folder exists on disk,
    // so a check that only asked the file system would let the name through.
    storeListing({"Music", "Reports"});
    auto menu = open(AddDropBox::kCreateFolderMode);
    press(*menu, 1);
    answerPrompt("reports");
    EXPECT_EQ(alertText(), "Message / Name Already Taken");
    ASSERT_TRUE(ui().pressAlertButton("Ok"));
    EXPECT_EQ(alertText(), "Enter New Folder Name / Enter New Folder Name");
    EXPECT_FALSE(fs::exists(documents() / "reports"));
}

TEST_F(AddDropBoxTest, TypedNamesMustBeOneSafeComponent) {
    AppDelegate::shared().setStringToSetScreen("fromLocalDevice");
    fs::create_directories(documents() / "Work");
    // Starting one level down makes an escape visible: "../Escaped" would otherwise land in the
    // documents folder as "Escaped", which is looked for after the loop.
    AppDelegate::shared().setAppendPathString("Work");
    struct Case {
        std::string typed;
        std::string alert;
    };
    const std::string refused = "Message / A name cannot contain \"/\" or \"\\\".";
    const std::string dots = "Message / \".\" and \"..\" cannot be used as names: they stand for folders.";
    // The separator is tested before the dots, so "../Escaped" gets the message about slashes.
    // Length is counted in bytes: 300 against a limit of 255. Blanks, control characters and an
    // empty name each have a message of their own.
    const Case cases[] = {{"../Escaped", refused},
                          {"a/b", refused},
                          {"..", dots},
                          {".", dots},
                          {"  ", "Message / A name cannot be made of blanks only."},
                          {"two\nlines", "Message / A name cannot contain a line break, a tab or another control character."},
                          {std::string(300, 'n'), "Message / The name is too long: it takes 300 bytes, and a name may take at most 255."},
                          {"", "error / Plesase enter name"}};
    for (const auto& c : cases) {
        auto menu = open(AddDropBox::kCreateFolderMode);
        press(*menu, 1);
        answerPrompt(c.typed);
        EXPECT_EQ(alertText(), c.alert) << c.typed;
        // Pressed by position, because the alerts in this table need not share a button title.
        ASSERT_TRUE(ui().pressAlertButton(0));
    }
    EXPECT_FALSE(fs::exists(documents() / "Escaped"));
    EXPECT_FALSE(fs::exists(documents() / "Work" / "a"));
    EXPECT_FALSE(fs::exists(documents() / "Work" / "  "));
    // The recorded list runs over all eight menus, so zero means that none of the names got as far
    // as a reload.
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "reloadTableForSubFolders"), 0);

    // The same rule has to hold for a cloud folder, whose name is stored for the list to pick up
    // later. A refused name must not reach that store, or the list could still create it.
    AppDelegate::shared().setStringToSetScreen("fromGoogleDrive");
    auto menu = open(AddDropBox::kCreateFolderMode);
    press(*menu, 1);
    answerPrompt("x/../../y");
    EXPECT_EQ(alertText(), refused);
    EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kfolderNameField), "");
}

TEST_F(AddDropBoxTest, NamesTheProgramKeepsAreRefusedForNewFolders) {
    AppDelegate::shared().setStringToSetScreen("fromLocalDevice");
    // None of these exists on disk, so the refusal comes from the name itself and not from a clash
    // with a folder.
    for (const std::string typed : {"TempFilesFolder", "TempFolder", ".DS_Store"}) {
        auto menu = open(AddDropBox::kCreateFolderMode);
        press(*menu, 1);
        answerPrompt(typed);
        EXPECT_EQ(alertText(), "Message / \"" + typed + "\" is a name Velt Files keeps for itself. Please choose another name.");
        ASSERT_TRUE(ui().pressAlertButton(0));
        EXPECT_FALSE(fs::exists(documents() / typed));
    }
}

TEST_F(AddDropBoxTest, ACloudFolderNameIsLeftForTheVisibleListToCreate) {
    const std::pair<const char*, const char*> storages[] = {
        {"fromDropBox", "DropBox"}, {"fromSkyDrive", "SkyDrive"}, {"fromGoogleDrive", "GoogleDrive"}};
    // Dropbox needs its account here, since an unlinked one refuses before asking for a name. The
    // other two storages reach the prompt in this test without being linked.
    linkDropbox();
    for (const auto& [mode, word] : storages) {
        posted.clear();
        AppDelegate::shared().setStringToSetScreen(mode);
        auto menu = open(AddDropBox::kCreateFolderMode);
        press(*menu, 1);
        answerPrompt(std::string("New ") + word);
        EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kfolderNameField), std::string("New ") + word);
        // The typed name travels through the defaults and the object of the notification says
        // whose list should use it: "fromDropBox" becomes "DropBox".
        EXPECT_EQ(posted.back(), std::string("reloadTableForSubFolders:") + word);
    }
}

TEST_F(AddDropBoxTest, AnAlbumIsCreatedAndTheAlbumScreenTold) {
    auto albums = std::make_shared<AlbumScreen>();
    AppDelegate::shared().setObjChart(albums);
    auto menu = open(AddDropBox::kAddPhotoAlbumMode);
    press(*menu, 1);
    EXPECT_EQ(alertText(), "Enter New Album Name / Enter New Album Name");
    answerPrompt("Holiday");
    // The album screen is told once the pending work has run; without this the count could still
    // be 0.
    env.runUntilIdle();
    EXPECT_EQ(albums->created, 1);
    EXPECT_TRUE(fs::is_directory(platform::media::PhotoLibrary::defaultRoot() / "Holiday"));
}

TEST_F(AddDropBoxTest, AnAlbumNameTheListWouldHideIsRefusedWithAMessage) {
    auto albums = std::make_shared<AlbumScreen>();
    AppDelegate::shared().setObjChart(albums);
    // An empty album name has its own text, different from the one an empty folder name gets.
    const std::pair<std::string, std::string> cases[] = {
        {".hidden", "Message / An album name cannot begin with \".\": the album would not be listed."},
        {"", "Message / Please enter a name."},
        {" ", "Message / A name cannot be made of blanks only."},
    };
    for (const auto& [typed, alert] : cases) {
        auto menu = open(AddDropBox::kAddPhotoAlbumMode);
        press(*menu, 1);
        answerPrompt(typed);
        env.runUntilIdle();
        EXPECT_EQ(alertText(), alert) << typed;
        ASSERT_TRUE(ui().pressAlertButton(0));
    }
    EXPECT_EQ(albums->created, 0);
    EXPECT_FALSE(fs::exists(platform::media::PhotoLibrary::defaultRoot() / ".hidden"));
}

TEST_F(AddDropBoxTest, ATakenAlbumNameAsksAgainForAnAlbum) {
    auto albums = std::make_shared<AlbumScreen>();
    AppDelegate::shared().setObjChart(albums);
    // Folders and albums are checked against the same list, so a name stored here as a folder also
    // blocks an album, again whatever its case.
    storeListing({"Trip"});
    auto menu = open(AddDropBox::kAddPhotoAlbumMode);
    press(*menu, 1);
    answerPrompt("trip");
    EXPECT_EQ(alertText(), "Message / Name Already Taken");
    ASSERT_TRUE(ui().pressAlertButton("Ok"));
    EXPECT_EQ(alertText(), "Enter New Album Name / Enter New Album Name");
    // Answering the prompt that came back shows that it still belongs to albums: the result must
    // appear in the photo library and the album screen must be told, which a folder prompt would
    // not do.
    answerPrompt("Trip 2");
    env.runUntilIdle();
    EXPECT_EQ(albums->created, 1);
    EXPECT_TRUE(fs::is_directory(platform::media::PhotoLibrary::defaultRoot() / "Trip 2"));
}

TEST_F(AddDropBoxTest, TheLocalPartOfASyncedFolderIsFoundByWholeComponents) {
    // "Documents" stands twice in the root, so cutting at the first place the word occurs would
    // turn "Reports/2013" into "/velt/Documents/Reports/2013". A plain text prefix fails too,
    // since "DocumentsOld" begins with the root's text. The root itself, a relative path and a
    // path that climbs out with ".." have no local part.
    const fs::path documentsRoot = "/home/Documents/velt/Documents";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/home/Documents/velt/Documents/Reports/2013", "/Reports/2013"},
        {"/home/Documents/velt/Documents/Old Documents/Trip", "/Old Documents/Trip"},
        {"/home/Documents/velt/Documents/Trip/", "/Trip"},
        {"/home/Documents/velt/Documents", std::nullopt},
        {"/home/Documents/velt/DocumentsOld/Trip", std::nullopt},
        {"/home/Documents/Trip", std::nullopt},
        {"/home/Documents/velt/Documents/../Library", std::nullopt},
        {"Documents/Trip", std::nullopt},
    };
    for (const auto& [registered, expected] : cases) {
        EXPECT_EQ(AddDropBox::localPartOfSyncedPath(registered, documentsRoot), expected) << registered;
    }
}

TEST_F(AddDropBoxTest, PushSyncRunsEveryPairFromTheLastAndThenClearsMarksAndBadge) {
    linkDropbox();
    syncedFolder("Old Documents/Trip", "a.txt");
    syncedFolder("Reports", "b.txt");
    auto menu = open(AddDropBox::kSyncMode);
    press(*menu, 1);
    // The press has returned, but the uploads are still to come; the flag has to be up for that
    // whole time.
    EXPECT_TRUE(menu->isPushSyncRunning());
    env.advanceBy(120);

    EXPECT_TRUE(dropboxHas("/Trip/a.txt")) << "the folder below \"Old Documents\" synced itself, not an empty one";
    EXPECT_TRUE(dropboxHas("/Reports/b.txt"));
    EXPECT_FALSE(menu->isPushSyncRunning());
    // When every pair has synced, the whole dictionary of marks is removed rather than left empty.
    EXPECT_FALSE(env.defaults().objectForKey(user_default_keys::kModifiedDictionary).has_value());
    EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kdropboxSyncPath), "");
    // The banner opens before the popover closes, and the badge is hidden only after the banner's
    // end. The text behind "Hide/" is what the banner says last.
    EXPECT_EQ(posted, (std::vector<std::string>{"SyncingFolderNotification:Show", "dismissPopOverViewHome",
                                                "SyncingFolderNotification:Hide/2 folders synced with Dropbox",
                                                "BadgeSetToHidden"}));
}

TEST_F(AddDropBoxTest, PushSyncKeepsTheMarkOfAPairThatFailed) {
    linkDropbox();
    // Its Dropbox folder is gone, so its run fails.
    const fs::path failing = syncedFolder("Alpha", "a.txt", false);
    const fs::path syncing = syncedFolder("Beta", "b.txt");
    auto menu = open(AddDropBox::kSyncMode);
    press(*menu, 1);
    env.advanceBy(120);

    EXPECT_TRUE(dropboxHas("/Beta/b.txt"));
    EXPECT_FALSE(menu->isPushSyncRunning());
    // Marks are cleared pair by pair: the success of "Beta" must not take away the mark of
    // "Alpha", or the change that was not sent would no longer be shown.
    EXPECT_EQ(marks().count(failing.string()), 1u) << "a failed pair still shows as changed";
    EXPECT_EQ(marks().count(syncing.string()), 0u);
}

// A pair the sync refuses (its device folder can't be read, or a folder above it can't be searched) is
// told once, naming the folder, with the true cause on a line of its own; the end says how many of the
// folders synced; the other pair syncs.
TEST_F(AddDropBoxTest, APushSyncThatRefusesAPairSaysWhichAndWhy) {
    // Both paths are relative to the documents folder. The one made unreadable is either the
    // synced folder or its parent, and the alert has to name the synced one in both cases.
    struct Case {
        const char* what;
        fs::path synced;
        fs::path unreadable;
    };
    linkDropbox();
    syncedFolder("Beta", "b.txt");
    showStorageMenu();  // its check of the synced folders follows a failed pair
    // Counts "Beta" first and grows with each round, since pairs stay registered. The first round
    // ends with "1 of 2". In the second, "Alpha" is readable again and syncs, so with "Gamma"
    // refused the end says "2 of 3".
    int pairs = 1;
    for (const Case& c : {Case{"the folder itself", "Alpha", "Alpha"}, Case{"a folder above it", "Outer/Gamma", "Outer"}}) {
        SCOPED_TRACE(c.what);
        syncedFolder(c.synced, "a.txt");
        ++pairs;
        const fs::path unreadable = documents() / c.unreadable;
        fs::permissions(unreadable, fs::perms::none);
        posted.clear();
        {
            // Permission bits do not hold back a process running as root, so the sync has to run
            // while they are enforced. The block ends that state as soon as the sync is over.
            velt::testing::PermissionChecksOn asTheOwner;
            pushSync();
        }
        // Restored before anything is asserted: an ASSERT that fails leaves the test at once, and
        // a folder without permissions would get in the way of removing the test's files.
        fs::permissions(unreadable, fs::perms::owner_all);
        EXPECT_TRUE(dropboxHas("/Beta/b.txt"));
        EXPECT_FALSE(dropboxHas("/" + c.synced.filename().string() + "/a.txt"));
        const auto told = takeAlerts();
        // Both the sync and the check that follows it come upon the unreadable folder, yet the
        // person must read about it once.
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_EQ(told.front(), "Sync Error / Cannot sync, the folder \"" + c.synced.string() + "\" cannot be read.\n" +
                                    std::strerror(EACCES));
        const std::string done = "SyncingFolderNotification:Hide/" + std::to_string(pairs - 1) + " of " + std::to_string(pairs) +
                                 " folders synced with Dropbox";
        EXPECT_NE(std::find(posted.begin(), posted.end(), done), posted.end()) << ::testing::PrintToString(posted);
    }
}

TEST_F(AddDropBoxTest, AfterAFailedPairTheBadgeCountsOnlyWhatDidNotSync) {
    linkDropbox();
    const fs::path failing = syncedFolder("Alpha", "a.txt");
    syncedFolder("Beta", "b.txt");
    auto storageMenu = std::make_shared<LeftViewController>();
    platform::ui::Application::shared().presentationWindow()->setRootViewController(
        platform::ui::NavigationController::create(storageMenu));
    env.advanceBy(2);
    ASSERT_EQ(storageMenu->badgeView()->text(), "2") << "one new file in each synced folder";

    auto menu = open(AddDropBox::kSyncMode);
    press(*menu, 1);
    env.advanceBy(0.3);
    ASSERT_TRUE(dropboxHas("/Beta/b.txt")) << "the last pair syncs first";
    // The fault is set only after "Beta" is through. Set before the press, it would hit that
    // upload too and both pairs would fail.
    emulator->faults().failNext("/2/files/upload", 1000, 500);
    env.advanceBy(600);

    EXPECT_FALSE(dropboxHas("/Alpha/a.txt"));
    EXPECT_EQ(marks().count(failing.string()), 1u);
    ASSERT_TRUE(storageMenu->badgeView());
    // The check runs again after the failed pair, so the badge falls from 2 to 1 instead of being
    // hidden. The stored count has to agree with it.
    EXPECT_EQ(storageMenu->badgeView()->text(), "1") << "only the pair that failed still counts";
    EXPECT_EQ(env.defaults().integerForKey(user_default_keys::kbaddgeCount), 1);
}

// One sentence for two alerts: the push sync shows it under "Sync Error", the check of the synced
// folders under "Message". The title tells the tests which of them spoke.
constexpr const char* kTripMissing = "The synced folder \"Trip\" is not on this device. Nothing is sent to Dropbox for "
                                     "it until it is back or its sync is turned off.";

// A synced folder deleted outside the program: the first push sync stops on it; the badge check that
// follows must not make it again empty, or the second push sync would empty its Dropbox folder.
TEST_F(AddDropBoxTest, AFolderDeletedOutsideStaysGoneAndTwoPushSyncsLeaveItsDropboxFolderWhole) {
    linkDropbox();
    const fs::path trip = syncedFolder("Trip", "a.txt");
    showStorageMenu();
    // This first sync is what makes the case dangerous: it records "a.txt" as present on both
    // sides, so an empty local folder would later look like a file deleted here, to be deleted on
    // Dropbox too.
    pushSync();
    ASSERT_TRUE(dropboxHas("/Trip/a.txt"));

    fs::remove_all(trip);
    for (int round = 1; round <= 2; ++round) {
        pushSync();
        EXPECT_FALSE(fs::exists(trip)) << "round " << round;
        EXPECT_TRUE(dropboxHas("/Trip/a.txt")) << "round " << round;
        const auto alerts = takeAlerts();
        EXPECT_NE(std::find(alerts.begin(), alerts.end(), std::string("Sync Error / ") + kTripMissing), alerts.end())
            << "round " << round;
        EXPECT_NE(std::find(alerts.begin(), alerts.end(), std::string("Message / ") + kTripMissing), alerts.end())
            << "the check after the failed pair says so too, round " << round;
    }
}

// The same with the check that runs when the program starts.
TEST_F(AddDropBoxTest, AFolderMissingAtStartIsReportedByTheCheckAndNotMadeAgain) {
    linkDropbox();
    const fs::path trip = syncedFolder("Trip", "a.txt");
    pushSync();
    ASSERT_TRUE(dropboxHas("/Trip/a.txt"));
    fs::remove_all(trip);

    restartProgram();
    showStorageMenu();
    EXPECT_FALSE(fs::exists(trip));
    // No push sync has run since the restart, so the single alert must be the one from the check.
    EXPECT_EQ(takeAlerts(), std::vector<std::string>{std::string("Message / ") + kTripMissing});
    pushSync();
    EXPECT_FALSE(fs::exists(trip));
    EXPECT_TRUE(dropboxHas("/Trip/a.txt"));
}

// Renamed with the program's own rename, the folder keeps its pair under its new name: after a restart
// the check and the push sync work on "Voyage", and nothing makes "Trip" again.
TEST_F(AddDropBoxTest, ASyncedFolderRenamedHereKeepsSyncingUnderItsNewName) {
    linkDropbox();
    const fs::path trip = syncedFolder("Trip", "a.txt");
    pushSync();
    ASSERT_TRUE(dropboxHas("/Trip/a.txt"));

    auto worker = RenamingContent::create();
    // The rename takes an item as a list would hand it over, so one is built by hand with the
    // state the folder has on disk now.
    ListedItem listed({Storage::Device, {}, "Trip", {}, {}}, true, {});
    listed.device = platform::foundation::DeviceItemState::of(trip);
    worker->renameFileAtPathWithExtension(listed, RenamingContent::kFolderExtension);
    ASSERT_TRUE(ui().typeIntoAlertField("Voyage"));
    ASSERT_TRUE(ui().pressAlertButton("Rename"));
    env.runUntilIdle();
    const fs::path voyage = documents() / "Voyage";
    ASSERT_TRUE(fs::exists(voyage / "a.txt"));
    // Only a sync that reads the new local folder can send this file. The Dropbox side keeps its
    // old name, so it is expected as "/Trip/b.txt".
    writeFile(voyage / "b.txt", "written after the rename");
    ASSERT_TRUE(platform::foundation::FileManager::setModificationDate(voyage / "b.txt", env.clock().now()).ok());

    restartProgram();
    showStorageMenu();
    // Had the pair stayed under "Trip", the check would report that folder as missing here.
    EXPECT_TRUE(takeAlerts().empty());
    pushSync();
    EXPECT_FALSE(fs::exists(trip));
    EXPECT_TRUE(dropboxHas("/Trip/a.txt"));
    EXPECT_TRUE(dropboxHas("/Trip/b.txt"));
    EXPECT_TRUE(takeAlerts().empty());
    EXPECT_TRUE(marks().empty());
}

// The person turns a folder's sync off, or deletes the synced folder, from the list while its push
// sync is sending. Requests already out are answered, but no further step is taken for the pair, and
// the status the turn-off forgot stays forgotten: attached again, the pair is met as new, and nothing
// recorded of the run could turn a file missing on one side into a deletion on the other. The person
// ended the run, so no error is shown for it.
TEST_F(AddDropBoxTest, APairTurnedOffOrDeletedWhileItsPushSyncSendsTakesNoFurtherStep) {
    struct Case {
        std::string folder;  // a pair of its own for each case
        bool deleting;
    };
    linkDropbox();
    for (const Case& c : {Case{"Off", false}, Case{"Gone", true}}) {
        SCOPED_TRACE(c.folder);
        const std::string remote = "/" + c.folder;
        const fs::path trip = syncedFolder(c.folder, "a.txt");
        // More files than go up at once, so that some are still to be sent when the person acts.
        for (int i = 0; i < 31; ++i) {
            const fs::path file = trip / ("more" + std::to_string(i) + ".txt");
            writeFile(file, "more");
            ASSERT_TRUE(platform::foundation::FileManager::setModificationDate(file, env.clock().now()).ok());
        }
        // The delay holds back the answers, not the storing: files are already on Dropbox one step
        // later while the program still waits to hear about them. That opens the gap in which the
        // person acts.
        emulator->faults().delayNext("files/upload", 1000, 30);
        auto menu = open(AddDropBox::kSyncMode);
        press(*menu, 1);
        env.advanceBy(1);
        const auto storedBeforehand = dropboxNames(remote);
        ASSERT_FALSE(storedBeforehand.empty()) << "the first uploads are on their way";
        // There are 32 files in all, "a.txt" and the 31 others. Fewer than that on Dropbox proves
        // that the run is caught in the middle; with all of them stored, the test would prove
        // nothing.
        ASSERT_LT(storedBeforehand.size(), 32u) << "and others still wait";

        auto worker = offSyncAndDeleteFolder::create();
        if (c.deleting)
            worker->deleteSyncFolderWithNsviagetioView(
                offSyncAndDeleteFolder::listedDeviceFolder(trip.string(), deviceListingTime()), nullptr);
        else worker->offSyncFolderAtPathWithNsviagetioView(trip.string(), nullptr);
        ASSERT_TRUE(ui().pressAlertButton("Yes"));
        // The person's choice takes effect while the answers are still held back. Then the delays
        // are lifted and ample time passes, so a run that wrongly went on would send the remaining
        // files and show up as extra names below.
        env.advanceBy(0.5);
        emulator->faults().clear();
        env.advanceBy(120);

        EXPECT_FALSE(menu->isPushSyncRunning());
        EXPECT_EQ(dropboxNames(remote), storedBeforehand) << "nothing sent after the person acted";
        EXPECT_EQ(recordedBelow(remote), std::vector<std::string>{}) << "recorded again";
        const auto alerts = takeAlerts();
        if (c.deleting) {
            // What arrived before its answer came back was never recorded: it cannot be told from
            // someone else's, so the Dropbox folder stays, and the person reads why.
            ASSERT_EQ(alerts.size(), 1u);
            // Only the beginning is compared, since the items listed after it depend on which
            // uploads had arrived.
            EXPECT_EQ(alerts.front().rfind("Message / The Dropbox folder was not deleted: it holds items added or changed on Dropbox since the last sync:\n", 0), 0u)
                << alerts.front();
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
}

// A pair further down the queue, turned off while an earlier one syncs, is not synced when its turn comes.
TEST_F(AddDropBoxTest, APairTurnedOffBeforeItsTurnInAPushSyncIsNotSynced) {
    linkDropbox();
    const fs::path alpha = syncedFolder("Alpha", "a.txt");
    syncedFolder("Beta", "b.txt");
    emulator->faults().delayNext("files/upload", 1, 30);  // Beta's, the first pair to go
    auto menu = open(AddDropBox::kSyncMode);
    press(*menu, 1);
    // "Beta" is now waiting for its answer and "Alpha" has not begun, so turning "Alpha" off
    // touches a pair that is only queued.
    env.advanceBy(1);
    offSyncAndDeleteFolder::create()->offSyncFolderAtPathWithNsviagetioView(alpha.string(), nullptr);
    ASSERT_TRUE(ui().pressAlertButton("Yes"));
    env.advanceBy(120);

    EXPECT_FALSE(menu->isPushSyncRunning());
    EXPECT_TRUE(dropboxHas("/Beta/b.txt"));
    EXPECT_FALSE(dropboxHas("/Alpha/a.txt"));
    EXPECT_EQ(recordedBelow("/Alpha"), std::vector<std::string>{});
    EXPECT_TRUE(takeAlerts().empty());
    // The total is the number of pairs the run began with, so a pair taken out on the way still
    // counts in "of 2". It brings no alert, because leaving it out was the person's own choice.
    EXPECT_NE(std::find(posted.begin(), posted.end(), "SyncingFolderNotification:Hide/1 of 2 folders synced with Dropbox"),
              posted.end())
        << "the banner's end does not say that one folder did not sync";
}

// Each iPad Sync tap opens a fresh popover: a second tap while a push sync runs starts nothing, and
// once the first has ended a new one may start.
TEST_F(AddDropBoxTest, OnlyOnePushSyncRunsAtATimeWhicheverMenuStartsIt) {
    linkDropbox();
    syncedFolder("Reports", "b.txt");
    // The held upload keeps the first run going while the second menu is opened and pressed.
    emulator->faults().delayNext("files/upload", 1, 30);
    auto first = open(AddDropBox::kSyncMode);
    press(*first, 1);
    auto second = open(AddDropBox::kSyncMode);
    press(*second, 1);
    EXPECT_TRUE(first->isPushSyncRunning());
    // Each menu reports only the run it started, but the rule of one at a time holds across menus:
    // the second one is refused although its own flag is down.
    EXPECT_FALSE(second->isPushSyncRunning());
    env.advanceBy(120);

    EXPECT_TRUE(dropboxHas("/Reports/b.txt"));
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "SyncingFolderNotification:Show"), 1);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), "SyncingFolderNotification:Hide/1 folder synced with Dropbox"), 1);
    EXPECT_TRUE(takeAlerts().empty());
    press(*second, 1);
    EXPECT_TRUE(second->isPushSyncRunning()) << "the first has ended";
    // Lets this last run finish before the test ends.
    env.advanceBy(120);
}

TEST_F(AddDropBoxTest, APushSyncWithNothingToSyncSaysWhyAndShowsNoBanner) {
    auto menu = open(AddDropBox::kSyncMode);
    press(*menu, 1);
    EXPECT_EQ(alertText(), "No Dropbox Account / Please add a Dropbox account");
    ASSERT_TRUE(ui().pressAlertButton("Ok"));

    linkDropbox();
    press(*menu, 1);
    EXPECT_EQ(alertText(), "Message / No folder is synced with Dropbox yet: in the Dropbox list choose Edit, tick a "
                           "folder and tap Sync.");
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    EXPECT_FALSE(menu->isPushSyncRunning());
    // The missing account is told before the missing pairs. Each of the two presses closes the
    // popover, and no banner is opened that would then have to be closed.
    EXPECT_EQ(posted, (std::vector<std::string>{"dismissPopOverViewHome", "dismissPopOverViewHome"}));

    useDevice(platform::ui::DeviceProfile::iPhone());
    auto phoneMenu = std::make_shared<AddDropBox>(std::string());
    phoneMenu->showAlertForiPhoneSyncoperation();
    EXPECT_EQ(alertText(), "Message / No folder is synced with Dropbox yet: in the Dropbox list choose Edit, tick a "
                           "folder and tap Sync.") << "the iPhone's Sync tab says so instead of asking";
}

TEST_F(AddDropBoxTest, OnThePhoneTheSyncTabAsksFirstAndClearsTheTabBadge) {
    useDevice(platform::ui::DeviceProfile::iPhone());
    linkDropbox();
    syncedFolder("Reports", "b.txt");
    auto tabBar = std::make_shared<platform::ui::TabBar>();
    std::vector<std::shared_ptr<platform::ui::TabBarItem>> items;
    for (int i = 0; i < 4; ++i) items.push_back(std::make_shared<platform::ui::TabBarItem>("", platform::ui::Image(), i));
    // The fourth tab carries the badge, so the bar needs at least four items for this to have a
    // place.
    items[3]->setBadgeValue("2");
    tabBar->setItems(items);
    AppDelegate::shared().setIPhoneDeviceTabBar(tabBar);
    AppDelegate::shared().setNumberOfSyncFolderUpdatedFiles(2);

    auto phoneMenu = std::make_shared<AddDropBox>(std::string());
    phoneMenu->showAlertForiPhoneSyncoperation();
    EXPECT_EQ(alertText(), "Sync needed / This will sync all the folders that need to updated");
    ASSERT_TRUE(ui().pressAlertButton("Sync"));
    // The only pointer the test holds to the menu is dropped as soon as the sync is confirmed. The
    // run has to carry on by itself and still clear the counts at its end.
    phoneMenu.reset();
    env.advanceBy(120);

    EXPECT_TRUE(dropboxHas("/Reports/b.txt"));
    // The badge is taken off altogether, not set to "0"; the stored count and the one the app
    // keeps in memory both go back to 0 with it.
    EXPECT_EQ(items[3]->badgeValue(), std::nullopt);
    EXPECT_EQ(env.defaults().integerForKey(user_default_keys::kbaddgeCount), 0);
    EXPECT_EQ(AppDelegate::shared().numberOfSyncFolderUpdatedFiles(), 0);
}

}  // namespace
