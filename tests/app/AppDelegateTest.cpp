/*
 * Exercises the application delegate from launch to background, largely through
 * Application::shared(), and reads the results from the window, the user defaults and the Dropbox
 * session. A Dropbox link runs in two halves: linkInBrowser() starts it and brings back the return
 * address, then handleOpenURL() takes that address and runUntilIdle() lets the outcome arrive. The
 * link starts from the left controller, so launch() has to come first. Notifications are counted
 * only for names given to listen() beforehand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/ShellClasses.h"
#include "app/ViewController.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/foundation/ExtendedAttributes.h"
#include "platform/foundation/Log.h"
#include "platform/rating/RatingPrompt.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTestFixture.h"
#include "state/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::clouds::dropbox::DBSession;
using platform::ui::Application;

// Counts the calls instead of setting a flag, so a second report of the same link would also fail
// a test.
class LinkListener : public dropboxLogin {
public:
    void dropboxLoginSuccessfully() override { ++told; }
    int told = 0;
};

class AppDelegateTest : public velt::testing::AppTestFixture {
protected:
    AppDelegateTest() { registerShellClasses(); }

    // Sees only what listen() recorded, so a count of 0 proves something only if listen() was
    // called for that name before the action.
    int countPosts(const char* name) {
        return static_cast<int>(std::count(m_posted.begin(), m_posted.end(), std::string(name)));
    }
    // The callback writes to m_posted through this. m_tokens is declared after m_posted and is
    // therefore destroyed before it.
    void listen(const char* name) {
        m_tokens.push_back(env.center().observe(name, [this](const auto& n) { m_posted.push_back(n.name); }));
    }
    // Starts a Dropbox link and answers the service's page with `choice`; the return address.
    std::string linkInBrowser(const std::string& choice = "allow") {
        // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in
        // a function that returns a string.
        EXPECT_TRUE(DBSession::sharedSession()->linkFromController(AppDelegate::shared().leftController()).ok());
        return followSignInPage(choice);
    }

    std::vector<std::string> m_posted;
    std::vector<platform::foundation::ObserverToken> m_tokens;
};

TEST_F(AppDelegateTest, LaunchShowsTheContainerInTheWindowAndResetsTheBackButtonFlag) {
    // Seeded with true, so the false read after the launch shows a reset and not merely an unset
    // key.
    ASSERT_TRUE(env.defaults().setBool(true, user_default_keys::kshowBackButton).ok());
    std::ofstream(documents() / "leftover") << "x";
    // What an earlier run left in the scratch folder it made.
    fs::create_directories(ScratchFolder::create().value()->path().parent_path() / "op-1");

    launch();

    AppDelegate& objApp = AppDelegate::shared();
    EXPECT_FALSE(env.defaults().boolForKey(user_default_keys::kshowBackButton));
    ASSERT_TRUE(objApp.window());
    EXPECT_TRUE(objApp.window()->isKeyWindow());
    ASSERT_TRUE(objApp.leftController());
    EXPECT_EQ(objApp.window()->rootViewController(), objApp.leftController());
    EXPECT_EQ(objApp.leftController()->viewControllers().front()->className(), "ViewController");
    EXPECT_FALSE(fs::exists(documents() / "TempFilesFolder"));
    // A plain file in the documents folder must survive whatever cleaning the launch does.
    EXPECT_TRUE(fs::exists(documents() / "leftover"));
    EXPECT_EQ(DBSession::sharedSession()->appKey(), kDropboxAppKey);
    EXPECT_EQ(DBSession::sharedSession()->root(), "dropbox");
}

TEST_F(AppDelegateTest, LaunchCountsAUseOfTheRatingPromptWhichAsksWhenDue) {
    using platform::rating::RatingPrompt;
    RatingPrompt::setShared(nullptr);
    // One use short of the threshold: with a threshold of 10 this would store 9, and the launch
    // itself would make the tenth use.
    const int usesBefore = RatingPrompt::shared()->settings().usesUntilPrompt - 1;
    ASSERT_TRUE(env.defaults().setInteger(usesBefore, RatingPrompt::kUseCountKey).ok());
    // The first use is put 30 days before the test clock's present, so that a prompt which also
    // waits for days to pass is due.
    ASSERT_TRUE(env.defaults().setObject(env.clock().now() - std::chrono::hours(24 * 30), RatingPrompt::kFirstUseDateKey).ok());

    launch();

    EXPECT_EQ(env.defaults().integerForKey(RatingPrompt::kUseCountKey), usesBefore + 1);
    auto alerts = AppDelegate::shared().window()->visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->title(), "Rate Velt Files");
    // The prompt is shared by the whole process, so it is dropped again for the tests that follow.
    RatingPrompt::setShared(nullptr);
}

TEST_F(AppDelegateTest, ApplicationMainStartsTheDelegateNamedByClass) {
    // Queued before main() starts its loop, which would otherwise have nothing to end it.
    env.loop().post([] { platform::foundation::RunLoop::main().quit(); });
    EXPECT_EQ(Application::main(AppDelegate::kClassName), 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate()));
    EXPECT_TRUE(AppDelegate::shared().window());
    // No quit is queued for this call, so an unknown class name has to return 1 without entering
    // the loop.
    EXPECT_EQ(Application::main("NoSuchDelegate"), 1);
}

TEST_F(AppDelegateTest, AMissingMainInterfaceFailsTheLaunchAndSaysWhy) {
    platform::ui::Bundle::overrideResourcesFolder(env.root());
    // Capturing starts before the launch, since the message is logged while the launch fails.
    platform::foundation::LogCapture log;
    Application::shared().setDelegate(std::make_shared<AppDelegate>());
    EXPECT_FALSE(Application::shared().launch());
    EXPECT_TRUE(log.contains("MainWindow.json"));
    // The override is static and would otherwise reach into later tests.
    platform::ui::Bundle::overrideResourcesFolder(std::nullopt);
}

TEST_F(AppDelegateTest, CompletedDropboxLinkTellsTheMenusAndTheCloudsScreen) {
    launch();
    auto listener = std::make_shared<LinkListener>();
    AppDelegate::shared().setDropboxDelegate(listener);
    // Set to true so that the link can be seen to clear it.
    ASSERT_TRUE(env.defaults().setBool(true, user_default_keys::kfromDropBoxList).ok());
    listen(notification_names::kUnLinkAccount);

    EXPECT_TRUE(Application::shared().handleOpenURL(linkInBrowser()));
    env.runUntilIdle();

    EXPECT_TRUE(DBSession::sharedSession()->isLinked());
    EXPECT_EQ(countPosts(notification_names::kUnLinkAccount), 1);
    EXPECT_FALSE(env.defaults().boolForKey(user_default_keys::kfromDropBoxList));
    EXPECT_EQ(listener->told, 1);
}

TEST_F(AppDelegateTest, DeniedOrForeignReturnAddressesChangeNothing) {
    launch();
    listen(notification_names::kUnLinkAccount);
    // Only the path is wrong here, so the address is refused although it carries a code.
    EXPECT_FALSE(Application::shared().handleOpenURL("http://127.0.0.1:8765/oauth/elsewhere?code=1"));

    const std::string denied = linkInBrowser("deny");
    // A denial still counts as handled: true means the address was recognised, not that an account
    // was linked.
    EXPECT_TRUE(Application::shared().handleOpenURL(denied));
    env.runUntilIdle();

    EXPECT_FALSE(DBSession::sharedSession()->isLinked());
    EXPECT_EQ(countPosts(notification_names::kUnLinkAccount), 0);
}

TEST_F(AppDelegateTest, EachEntryIntoTheBackgroundBeginsATaskThatItsHandlerEnds) {
    launch();
    auto& app = Application::shared();
    app.enterBackground();
    app.enterForeground();
    app.enterBackground();
    // Coming back to the foreground does not end the first task, so two entries leave two tasks
    // until they expire.
    EXPECT_EQ(app.backgroundTaskCount(), 2u);
    app.expireBackgroundTasks();
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
}

TEST_F(AppDelegateTest, MarksAFileWithTheOneByteAttribute) {
    const fs::path file = documents() / "a.txt";
    writeFile(file, "x");
    AppDelegate::addSkipBackupAttributeToPath(file);
    // Marking twice must leave the same single byte, neither failing nor appending.
    AppDelegate::addSkipBackupAttributeToPath(file);
    auto value = platform::foundation::ExtendedAttributes::get(file, "SubFolderFile");
    // Only a file system without extended attributes skips the test; another error falls through
    // to the assertion below.
    if (!value && platform::foundation::ExtendedAttributes::isUnsupported(value.error())) GTEST_SKIP() << "no extended attributes here";
    ASSERT_TRUE(value.ok());
    // One byte with the value 1, not the character '1'.
    EXPECT_EQ(value.value(), std::string(1, '\1'));
}

TEST_F(AppDelegateTest, SharedStateIsTheApplicationsDelegateAndListsAreShared) {
    AppDelegate& objApp = AppDelegate::shared();
    EXPECT_EQ(&objApp, Application::shared().delegate().get());
    auto rows = std::make_shared<ItemRecordList>();
    objApp.setArrayToAvoidDuplicateFolder(rows);
    // Added through the test's own pointer after the list was handed over. A delegate that had
    // copied the list would still report 0 rows.
    rows->push_back({{folderKey(0), platform::foundation::Value("A")}});
    EXPECT_EQ(AppDelegate::shared().arrayToAvoidDuplicateFolder()->size(), 1u);
}

}  // namespace
