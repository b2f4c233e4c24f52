#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/AppProtocols.h"
#include "state/KeptUntilAnswered.h"
#include "state/StatusBannerHold.h"
#include "platform/clouds/live/LiveAuthDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "state/OptionsMenu.h"
#include "platform/ui/ViewController.h"
#include "services/DropboxFolderSync.h"

class AppDelegate;

namespace platform::media {
class PhotoLibrary;
}
namespace platform::ui {
class Button;
class TableView;
class TextField;
class View;
}  // namespace platform::ui

// The small accounts and options menu: one class serving five short menus chosen by its mode (unlink
// an account, link one, new folder, push sync, new photo album), plus two services that outlive the
// menu: the prompt for a new folder or album name, and the push sync that runs one two-way Dropbox
// sync per synced pair, one pair after the other. On the iPad it sits in a popover; the iPhone
// container keeps one without a view for its New Folder and Sync tabs.
class AddDropBox : public platform::ui::ViewController,
                   public platform::ui::AlertViewDelegate,
                   public DropboxFolderSyncDelegate,
                   public platform::clouds::live::LiveAuthDelegate,
                   public OptionsMenu {
public:
    static constexpr const char* kClassName = "AddDropBox";
    static constexpr const char* kInterfaceName = "AddDropBox";

    // Modes.
    static constexpr const char* kUnlinkAccountMode = "fromUnlinkAccount";
    static constexpr const char* kAddAccountMode = "objAddDropBoxAccount";
    static constexpr const char* kCreateFolderMode = "fromCreateFolderOption";
    static constexpr const char* kSyncMode = "SyncOperation";
    static constexpr const char* kAddPhotoAlbumMode = "AddPhotoAlbum";

    // Makes the class known by name, so screens below the shell can open it.
    static void registerClass();

    // With no interface name the menu has no layout of its own (the iPhone container's instance).
    explicit AddDropBox(std::string nibName = kInterfaceName);
    std::string className() const override { return kClassName; }

    const std::string& stringToSetScreen() const { return m_stringToSetScreen; }
    void setStringToSetScreen(std::string mode) override { m_stringToSetScreen = std::move(mode); }
    bool isCreatingAlbum() const { return m_isCreatingAlbum; }
    void setIsCreatingAlbum(bool value) override { m_isCreatingAlbum = value; }
    const std::string& levelFolder() const { return m_levelFolder; }
    void setLevelFolder(std::string value) { m_levelFolder = std::move(value); }
    bool isSyncFolderAddSubFolder() const { return m_isSyncFolderAddSubFolder; }
    void setIsSyncFolderAddSubFolder(bool value) { m_isSyncFolderAddSubFolder = value; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) override { return true; }

    // The one action of every button; the sender's tag says which.
    void addCloudAccount(platform::ui::UiObject& sender);
    // The name prompt, for a folder or (with true) an album.
    void createFolder(bool album);
    void showAlertForiPhoneSyncoperation();
    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;

    // The push sync.
    void getKeyArray();
    void callSyncOperation();
    void syncComplete(DropboxFolderSync& sync) override;
    void postNotificationWiithDelay();
    void callHideNotificationBadge();
    bool isPushSyncRunning() const { return m_pushSyncRunning; }
    // The synced folder's path below Documents ("/Reports/2013"), or none when it does not lie below.
    static std::optional<std::string> localPartOfSyncedPath(const std::string& registeredPath,
                                                            const std::filesystem::path& documents);

    // The SkyDrive client's answer to the sign-out.
    void authCompleted(platform::clouds::live::LiveConnectSessionStatus status,
                       std::shared_ptr<const platform::clouds::live::LiveConnectSession> session,
                       const std::string& userState) override;

    // Outlets, for the opener and tests.
    const std::shared_ptr<platform::ui::TableView>& customTableView() const { return m_customTableView; }
    const std::shared_ptr<platform::ui::View>& addAccountView() const { return m_addAccountView; }
    const std::shared_ptr<platform::ui::Button>& buttonFirstForCloud() const { return m_buttonFirstForCloud; }
    const std::shared_ptr<platform::ui::Button>& buttonSecondForCloud() const { return m_buttonSecondForCloud; }
    const std::shared_ptr<platform::ui::Button>& buttonThirdForCloud() const { return m_buttonThirdForCloud; }
    const std::shared_ptr<platform::ui::TextField>& folderNameTextField() const { return m_folderNameTextField; }

private:
    AppDelegate& app();
    void layOutMode();
    void unlinkAccount(int tag);
    void addAccount(int tag);
    void showMessage(const std::string& title, const std::string& message, const std::string& button,
                     bool answerHere = false);
    void postDismissPopover();
    // False, after telling the person why, when a push sync would have nothing to do.
    bool mayStartPushSync();
    // Create prompt answers.
    void answerCreatePrompt(const std::string& typedName);
    bool isNameTaken(const std::string& name) const;
    void createAlbum(const std::string& name);
    void createLocalFolder(const std::string& name);
    // Push sync helpers.
    void startPairAfter(double seconds);
    void finishPushSync();
    void restartBadgeCount();

    std::string m_stringToSetScreen;
    bool m_isCreatingAlbum = false;
    std::string m_levelFolder;
    bool m_isSyncFolderAddSubFolder = false;
    AppDelegate* objApp = nullptr;

    std::shared_ptr<platform::ui::TableView> m_customTableView;
    std::shared_ptr<platform::ui::View> m_addAccountView;
    std::shared_ptr<platform::ui::Button> m_buttonFirstForCloud;
    std::shared_ptr<platform::ui::Button> m_buttonSecondForCloud;
    std::shared_ptr<platform::ui::Button> m_buttonThirdForCloud;
    std::shared_ptr<platform::ui::TextField> m_folderNameTextField;

    // Push sync: the synced pairs (local folder, Dropbox folder), consumed from the end.
    std::vector<std::string> m_arrayAllKeys;
    std::vector<std::string> m_arrayAllValues;
    std::vector<std::string> m_syncedLocalPaths;
    bool m_anyPairFailed = false;
    // The folders the push sync in hand set out to sync, and what its banner says at its end.
    std::size_t m_pairsInRun = 0;
    std::string m_doneWords;
    bool m_pushSyncRunning = false;
    std::shared_ptr<DropboxFolderSync> m_syncer;
    // From the push sync's "Show" to its "Hide".
    StatusBannerHold m_bannerHold;
    std::shared_ptr<platform::media::PhotoLibrary> m_library;
    // A push sync keeps the menu alive after its popover has closed.
    KeptUntilAnswered m_keepAlive{"push sync: let go at the end"};
};
