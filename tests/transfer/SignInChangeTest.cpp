#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "platform/clouds/gdrive/GDriveAuthorization.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"

namespace velt::testing {
namespace {

// A cloud a folder is moved out of, and the request that carries its files' content down.
struct Account {
    Storage storage;
    const char* carries;
};

constexpr Account kAccounts[] = {
    {Storage::Dropbox, "files/download"},
    {Storage::SkyDrive, "/graph/download/"},
    {Storage::GoogleDrive, "alt=media"},
};

class SignInChangeTest : public FolderCopyScreenFixture {
protected:
    // The person signs out of the account and in again (the emulator has one account per service), as
    // the settings or the iPad's storage list allow while a run goes on.
    void signOutAndIn(Storage storage) {
        switch (storage) {
            case Storage::Dropbox:
                platform::clouds::dropbox::DBSession::sharedSession()->unlinkAll();
                linkDropbox();
                break;
            case Storage::SkyDrive: {
                AppDelegate::shared().liveClient()->logout();
                linkSkyDrive();
                auto client = platform::clouds::live::LiveConnectClient::initWithClientIdScopesDelegateUserState(
                    kLiveClientId, {"wl.signin", "wl.basic", "wl.skydrive_update"}, nullptr, "");
                ASSERT_TRUE(client.ok()) << client.error().message;
                AppDelegate::shared().setLiveClient(client.value());
                break;
            }
            case Storage::GoogleDrive:
                ASSERT_TRUE(platform::clouds::gdrive::GDriveAuthorization::removeAuthFromKeychainForName(
                                CloudAccess::kGoogleDriveKeychainItem)
                                .ok());
                linkGoogleDrive();
                break;
            case Storage::Device: break;
        }
        env.runUntilIdle();
    }
};

// A folder is moved from a cloud onto the device; while its first file comes down, the person signs
// out of that cloud and in again. Not one more request of the move reaches the service, the move ends
// with its failure told, and every source file stays where it was. Listings asked for after the new
// sign-in, and a transfer screen opened after it, work.
TEST_F(SignInChangeTest, AMoveBegunBeforeASignOutAndInSendsNothingMoreAndRemovesNoSource) {
    const std::vector<Node> tree{{"a1.txt", sampleBytes(2000)}, {"deep/d.bin", sampleBytes(4000)}};
    int n = 0;
    for (const auto& account : kAccounts) {
        SCOPED_TRACE(std::string(storageTitle(account.storage)));
        const std::string tag = "s" + std::to_string(++n);
        const Place from = makeFolderIn(root(account.storage), "src" + tag);
        const Place to = makeFolderIn(root(Storage::Device), "dst" + tag);
        TransferHandOver handOver = moveOutOf(from);
        handOver.items.push_back(putTreeIn(from, "alpha", tree));
        open(handOver);
        browseTo(Storage::Device, {"dst" + tag});

        emulator->faults().delayNext(account.carries, 1, 30);
        ASSERT_TRUE(ui().tapButton("Move Here"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning());
        signOutAndIn(account.storage);
        const std::size_t sentBefore = emulator->requestCount();
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();

        EXPECT_EQ(emulator->requestCount(), sentBefore)
            << "sent after the new sign-in, the latest: " << ::testing::PrintToString(emulator->latestRequests());
        EXPECT_FALSE(screen->isRunning());
        EXPECT_FALSE(dismissAlerts().empty()) << "the move ended without a word";
        for (const auto& node : tree)
            EXPECT_EQ(fileAt(from, "alpha/" + node.path), node.bytes) << node.path << " was removed from its source";
        EXPECT_EQ(namesIn(from), std::vector<std::string>{"alpha"});
        open(moveOutOf(from));
        browseTo(account.storage, {"src" + tag});
    }
}

}  // namespace
}  // namespace velt::testing
