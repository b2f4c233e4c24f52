/*
 * Signs in to and out of SkyDrive and Google Drive through the container and checks the stored
 * login or link state, the sign-in pages opened and the notifications posted. The fixture
 * subscribes in its constructor, before launch(), and collects notification names in order, so a
 * test can compare the whole sequence. A sign-in that needs a page runs in two steps: the login
 * call followed by runUntilIdle() opens the page, then the redirect from followSignInPage() is
 * handed back and a second runUntilIdle() lets the outcome settle.
 */
#include <gtest/gtest.h>

#include "ContainerTestSupport.h"
#include "actions/StorageRequests.h"
#include "state/CloudAccess.h"
#include "state/GDriveSignInViewController.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/clouds/gdrive/GoogleSignIn.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Keychain.h"
#include "platform/net/CloudSettings.h"
#include "platform/ui/Button.h"

namespace {

using container_testing::ContainerTest;
using platform::clouds::gdrive::GoogleSignIn;

class SignInTest : public ContainerTest {
protected:
    SignInTest() {
        for (const char* name : {notification_names::kUnLinkAccount, notification_names::kloadFilesAndFolders,
                                 notification_names::kreloadTableForSubFolders}) {
            m_tokens.push_back(env.center().observe(name, [this](const auto& n) { posted.push_back(n.name); }));
        }
    }
    bool loginFlag() { return env.defaults().boolForKey(user_default_keys::kLogin); }
    // Null when nothing is presented or when it is another screen, so it doubles as the check that
    // the sign-in screen has gone.
    std::shared_ptr<GDriveSignInViewController> signInScreen() {
        return std::dynamic_pointer_cast<GDriveSignInViewController>(container()->presentedViewController());
    }

    std::vector<std::string> posted;
    // The callbacks write to posted through this. Members are destroyed in reverse order, so
    // declaring the tokens after posted means they go first.
    std::vector<platform::foundation::ObserverToken> m_tokens;
};

TEST_F(SignInTest, AStoredSkyDriveSessionSignsInWithoutAPage) {
    linkSkyDrive();
    // Cleared so that the true checked below has to come from the app and not from the setup.
    ASSERT_TRUE(env.defaults().setBool(false, user_default_keys::kLogin).ok());
    launch();
    container()->skyDriveLogin();
    env.runUntilIdle();
    EXPECT_TRUE(loginFlag());
    EXPECT_TRUE(openedPages().empty());
    EXPECT_EQ(posted, (std::vector<std::string>{notification_names::kUnLinkAccount, notification_names::kloadFilesAndFolders}));
    ASSERT_TRUE(AppDelegate::shared().liveClient());
    EXPECT_TRUE(AppDelegate::shared().liveClient()->session());
}

// After a restart with SkyDrive linked, a copy or move there (any screen's requests) reaches it
// without the person opening SkyDrive in the storage list first.
TEST_F(SignInTest, ALinkedSkyDriveServesEveryScreenFromTheStart) {
    linkSkyDrive();
    launch();
    auto requests = StorageRequests::create();
    // Stays empty until the callback runs, which separates a request that never answered from one
    // that answered with an error.
    std::optional<platform::foundation::Result<StorageRequests::Entry>> made;
    requests->createFolder({Storage::SkyDrive, "me/skydrive"}, "Arrivals", [&](auto result) { made = result; });
    env.runUntilIdle();
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->ok()) << made->error().message;
    std::vector<std::string> names;
    requests->list({Storage::SkyDrive, "me/skydrive"}, [&](auto listed) {
        // A failed ASSERT here leaves only the lambda; names then stays empty, so the comparison
        // below fails too.
        ASSERT_TRUE(listed.ok()) << listed.error().message;
        for (const auto& entry : listed.value()) names.push_back(entry.name);
    });
    env.runUntilIdle();
    EXPECT_EQ(names, std::vector<std::string>{"Arrivals"});
    EXPECT_TRUE(openedPages().empty()) << "a linked account asks for no sign-in";
}

TEST_F(SignInTest, WithoutASessionTheSignInPageDecides) {
    launch();
    container()->skyDriveLogin();
    env.runUntilIdle();
    ASSERT_EQ(openedPages().size(), 1u);
    EXPECT_TRUE(AppDelegate::shared().liveClient()->handleRedirect(followSignInPage("allow")));
    env.runUntilIdle();
    EXPECT_TRUE(loginFlag());
    EXPECT_TRUE(CloudAccess::isSkyDriveLinked());

    posted.clear();
    ASSERT_TRUE(env.defaults().setBool(true, user_default_keys::kLogin).ok());
    // With the stored session removed, the next login has to go to the page again. The flag was
    // set to true just before, so the false checked below shows that a denial actively clears it.
    platform::foundation::Keychain::shared().removeItem(platform::clouds::live::LiveConnectClient::kKeychainItem);
    container()->skyDriveLogin();
    env.runUntilIdle();
    // The client is fetched again and not kept from the first half, because each login replaces
    // it.
    EXPECT_TRUE(AppDelegate::shared().liveClient()->handleRedirect(followSignInPage("deny")));
    env.runUntilIdle();
    EXPECT_FALSE(loginFlag());
    EXPECT_TRUE(posted.empty());
}

TEST_F(SignInTest, EachSkyDriveLoginStartsFromAFreshClient) {
    linkSkyDrive();
    launch();
    container()->skyDriveLogin();
    env.runUntilIdle();
    auto first = AppDelegate::shared().liveClient();
    container()->skyDriveLogin();
    env.runUntilIdle();
    EXPECT_NE(AppDelegate::shared().liveClient(), first);
    // The replacement client must pick up the stored session, not start signed out.
    EXPECT_TRUE(AppDelegate::shared().liveClient()->session());
}

TEST_F(SignInTest, AMissingClientSettingIsNamedInsteadOfSigningIn) {
    launch();
    platform::net::CloudSettings::current().liveClientId.clear();
    platform::net::CloudSettings::current().googleClientId.clear();
    // Asked for only after the IDs are cleared, since the message depends on which setting is
    // missing.
    const auto liveMessage = platform::net::CloudSettings::current().missingSettingMessage(platform::net::CloudService::Live);
    ASSERT_TRUE(liveMessage);
    container()->skyDriveLogin();
    env.runUntilIdle();
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_EQ(ui().visibleAlert()->message, *liveMessage);
    // Dismisses the SkyDrive alert, so the one found after googleDriveLogin() can only be
    // Google's.
    ui().pressAlertButton("OK");
    EXPECT_FALSE(AppDelegate::shared().liveClient());

    container()->googleDriveLogin();
    env.runUntilIdle();
    ASSERT_TRUE(ui().visibleAlert());
    EXPECT_FALSE(signInScreen());
    EXPECT_TRUE(openedPages().empty());
}

TEST_F(SignInTest, GoogleDriveSignInWritesTheKeychainAndTellsTheMenus) {
    launch();
    container()->googleDriveLogin();
    env.runUntilIdle();
    ASSERT_TRUE(signInScreen());
    EXPECT_FALSE(signInScreen()->backButton()->isHidden());
    ASSERT_EQ(openedPages().size(), 1u);
    EXPECT_TRUE(GoogleSignIn::handleRedirectForPendingSignIn(followSignInPage("allow")));
    env.runUntilIdle();
    EXPECT_FALSE(signInScreen());
    EXPECT_TRUE(CloudAccess::isGoogleDriveLinked());
    // The order matters, and the second name differs from SkyDrive's: here the subfolder table is
    // reloaded, there the files and folders are loaded.
    EXPECT_EQ(posted, (std::vector<std::string>{notification_names::kUnLinkAccount, notification_names::kreloadTableForSubFolders}));

    posted.clear();
    container()->logoutGoogleDrive();
    EXPECT_FALSE(CloudAccess::isGoogleDriveLinked());
    EXPECT_EQ(posted, std::vector<std::string>{notification_names::kUnLinkAccount});
    container()->logoutGoogleDrive();
    // posted is not cleared between the two logouts, so a count of 2 means that logging out while
    // already unlinked still announces it.
    EXPECT_EQ(posted.size(), 2u);
}

TEST_F(SignInTest, BackingOutOfGoogleDriveSignInChangesNothing) {
    // Linked beforehand, so the test can show that backing out keeps an existing link.
    linkGoogleDrive();
    launch();
    container()->googleDriveLogin();
    env.runUntilIdle();
    ASSERT_TRUE(signInScreen());
    ui().tapView(signInScreen()->backButton());
    EXPECT_FALSE(signInScreen());
    EXPECT_TRUE(CloudAccess::isGoogleDriveLinked());
    EXPECT_TRUE(posted.empty());
}

TEST_F(SignInTest, AFailedGoogleDriveSignInIsDismissedWithoutNews) {
    launch();
    container()->googleDriveLogin();
    env.runUntilIdle();
    // True although access was denied: the redirect still belongs to the pending sign-in and is
    // consumed by it.
    EXPECT_TRUE(GoogleSignIn::handleRedirectForPendingSignIn(followSignInPage("deny")));
    env.runUntilIdle();
    EXPECT_FALSE(signInScreen());
    EXPECT_FALSE(CloudAccess::isGoogleDriveLinked());
    EXPECT_TRUE(posted.empty());
}

}  // namespace
