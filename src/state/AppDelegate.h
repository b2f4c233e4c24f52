#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state/AppProtocols.h"
#include "state/ItemRecord.h"
#include "state/Storage.h"
#include "platform/ui/Application.h"

namespace platform::ui {
class NavigationController;
class ProgressView;
class TabBar;
class Window;
}  // namespace platform::ui

namespace platform::clouds::live {
class LiveConnectClient;
}

class StatusBannerHold;

// The application delegate and, with it, the one record of process-wide state that every screen and
// several workers read and write directly. Screens fetch it once with shared() and keep it as
// `objApp`, a plain pointer: the application owns it for the whole run, and a screen holding it
// strongly would form a cycle through the delegate-typed properties below, which keep their screens.
// Everything here is touched on the main thread only; nothing is saved between runs.
class AppDelegate : public platform::ui::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
public:
    // The name the program's entry and the interface files give the delegate class.
    static constexpr const char* kClassName = "AppDelegate";
    // The main interface file: the window and the navigation stack whose root is the container.
    static constexpr const char* kMainInterfaceName = "MainWindow";

    // Makes the delegate class known by name to the application (idempotent).
    static void registerClass();
    // The application's delegate; when the application has none of this class yet (a screen tested on
    // its own), a fresh, unlaunched one is installed and returned.
    static AppDelegate& shared();

    // Application life.
    bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& application,
                                                  const std::map<std::string, std::string>& options) override;
    bool applicationHandleOpenURL(platform::ui::Application& application, const std::string& url) override;
    void applicationDidEnterBackground(platform::ui::Application& application) override;

    // Removes the scratch download folder, but never while an operation owns a part of it: only the
    // unowned scratch left by earlier runs or finished operations goes (see ScratchFolder).
    static void deleteExtraDirctory();
    // Marks one file with the one-byte attribute "SubFolderFile" = 1; failures leave things as they were.
    static void addSkipBackupAttributeToPath(const std::filesystem::path& path);

    // Shell wiring.
    const std::shared_ptr<platform::ui::Window>& window() const { return m_window; }
    void setWindow(std::shared_ptr<platform::ui::Window> window) { m_window = std::move(window); }
    const std::shared_ptr<platform::ui::NavigationController>& leftController() const { return m_leftController; }
    void setLeftController(std::shared_ptr<platform::ui::NavigationController> controller) {
        m_leftController = std::move(controller);
    }
    const std::shared_ptr<PushPage>& objPush() const { return m_objPush; }
    void setObjPush(std::shared_ptr<PushPage> value) { m_objPush = std::move(value); }
    const std::shared_ptr<editButtonOperationOniPhone>& editDelegate() const { return m_editDelegate; }
    void setEditDelegate(std::shared_ptr<editButtonOperationOniPhone> value) { m_editDelegate = std::move(value); }
    const std::shared_ptr<updateSyncLabel>& syncFileCount() const { return m_syncFileCount; }
    void setSyncFileCount(std::shared_ptr<updateSyncLabel> value) { m_syncFileCount = std::move(value); }
    const std::shared_ptr<dropboxLogin>& dropboxDelegate() const { return m_dropboxDelegate; }
    void setDropboxDelegate(std::shared_ptr<dropboxLogin> value) { m_dropboxDelegate = std::move(value); }
    const std::shared_ptr<SetChart>& objChart() const { return m_objChart; }
    void setObjChart(std::shared_ptr<SetChart> value) { m_objChart = std::move(value); }
    const std::shared_ptr<platform::ui::TabBar>& iPhoneDeviceTabBar() const { return m_iPhoneDeviceTabBar; }
    void setIPhoneDeviceTabBar(std::shared_ptr<platform::ui::TabBar> value) { m_iPhoneDeviceTabBar = std::move(value); }
    const std::string& strOrientation() const { return m_strOrientation; }
    void setStrOrientation(std::string value) { m_strOrientation = std::move(value); }
    int interFaceOrientation() const { return m_interFaceOrientation; }
    void setInterFaceOrientation(int value) { m_interFaceOrientation = value; }
    bool isiPadDevice() const { return m_isiPadDevice; }
    void setIsiPadDevice(bool value) { m_isiPadDevice = value; }

    // Storage and folder shown.
    const std::string& stringToSetScreen() const { return m_stringToSetScreen; }
    void setStringToSetScreen(std::string value) { m_stringToSetScreen = std::move(value); }
    // The stored mode text read as a storage: nothing for any other text.
    std::optional<Storage> screenStorage() const { return storageFromMode(m_stringToSetScreen); }
    void setScreenStorage(Storage storage) { m_stringToSetScreen = modeText(storage); }
    const std::string& appendPathString() const { return m_appendPathString; }
    void setAppendPathString(std::string value) { m_appendPathString = std::move(value); }
    bool isFromSyncedFolder() const { return m_isFromSyncedFolder; }
    void setIsFromSyncedFolder(bool value) { m_isFromSyncedFolder = value; }

    // The file in hand.
    const std::string& myFileName() const { return m_myFileName; }
    void setMyFileName(std::string value) { m_myFileName = std::move(value); }
    const std::string& strFileName() const { return m_strFileName; }
    void setStrFileName(std::string value) { m_strFileName = std::move(value); }
    const std::string& stringForSkyDriveObjectID() const { return m_stringForSkyDriveObjectID; }
    void setStringForSkyDriveObjectID(std::string value) { m_stringForSkyDriveObjectID = std::move(value); }
    const std::string& strNewFile() const { return m_strNewFile; }
    void setStrNewFile(std::string value) { m_strNewFile = std::move(value); }
    // Shared, not copied: later changes by the screen that stored the list are seen by its readers.
    const std::shared_ptr<ItemRecordList>& arrayToAvoidDuplicateFolder() const { return m_arrayToAvoidDuplicateFolder; }
    void setArrayToAvoidDuplicateFolder(std::shared_ptr<ItemRecordList> value) {
        m_arrayToAvoidDuplicateFolder = std::move(value);
    }
    const std::string& gdriveFileDownlableSize() const { return m_gdriveFileDownlableSize; }
    void setGdriveFileDownlableSize(std::string value) { m_gdriveFileDownlableSize = std::move(value); }
    const std::shared_ptr<platform::clouds::live::LiveConnectClient>& liveClient() const { return m_liveClient; }
    void setLiveClient(std::shared_ptr<platform::clouds::live::LiveConnectClient> value) {
        m_liveClient = std::move(value);
    }

    // Transfer progress and folder transfers.
    const std::shared_ptr<platform::ui::ProgressView>& appProgressView() const { return m_appProgressView; }
    void setAppProgressView(std::shared_ptr<platform::ui::ProgressView> value) { m_appProgressView = std::move(value); }
    float totalPartitionOfProgressView() const { return m_totalPartitionOfProgressView; }
    void setTotalPartitionOfProgressView(float value) { m_totalPartitionOfProgressView = value; }
    const std::string& downlabelFileSize() const { return m_downlabelFileSize; }
    void setDownlabelFileSize(std::string value) { m_downlabelFileSize = std::move(value); }
    const std::string& folderFilseSize() const { return m_folderFilseSize; }
    void setFolderFilseSize(std::string value) { m_folderFilseSize = std::move(value); }
    bool isOperationInProgress() const { return m_isOperationInProgress; }
    void setIsOperationInProgress(bool value) { m_isOperationInProgress = value; }
    int decreamentInteger() const { return m_decreamentInteger; }
    void setDecreamentInteger(int value) { m_decreamentInteger = value; }
    int intFolderLoadIndex() const { return m_intFolderLoadIndex; }
    void setIntFolderLoadIndex(int value) { m_intFolderLoadIndex = value; }
    bool observer() const { return m_observer; }
    void setObserver(bool value) { m_observer = value; }
    const std::string& mutablePathString() const { return m_mutablePathString; }
    void setMutablePathString(std::string value) { m_mutablePathString = std::move(value); }
    // The workers append to it in place.
    std::vector<std::string>& filesPathArray() { return m_filesPathArray; }
    void setFilesPathArray(std::vector<std::string> value) { m_filesPathArray = std::move(value); }
    bool downLoadOnDropBox() const { return m_downLoadOnDropBox; }
    void setDownLoadOnDropBox(bool value) { m_downLoadOnDropBox = value; }

    // The runs that have taken the status banner and not let go, in the order they took it: the last
    // holds it. Each StatusBannerHold adds and removes itself; none is owned here.
    std::vector<StatusBannerHold*>& bannerRuns() { return m_bannerRuns; }

    // Sync.
    int numberOfSyncFolderUpdatedFiles() const { return m_numberOfSyncFolderUpdatedFiles; }
    void setNumberOfSyncFolderUpdatedFiles(int value) { m_numberOfSyncFolderUpdatedFiles = value; }

private:
    bool createWindowFromMainInterface();
    void createDropboxSession();
    void dropboxLinkEnded();

    std::shared_ptr<platform::ui::Window> m_window;
    std::shared_ptr<platform::ui::NavigationController> m_leftController;
    std::shared_ptr<PushPage> m_objPush;
    std::shared_ptr<editButtonOperationOniPhone> m_editDelegate;
    std::shared_ptr<updateSyncLabel> m_syncFileCount;
    std::shared_ptr<dropboxLogin> m_dropboxDelegate;
    std::shared_ptr<SetChart> m_objChart;
    std::shared_ptr<platform::ui::TabBar> m_iPhoneDeviceTabBar;
    std::string m_strOrientation;
    int m_interFaceOrientation = 0;
    bool m_isiPadDevice = false;

    std::string m_stringToSetScreen;
    std::string m_appendPathString;
    bool m_isFromSyncedFolder = false;

    std::string m_myFileName;
    std::string m_strFileName;
    std::string m_stringForSkyDriveObjectID;
    std::string m_strNewFile;
    std::shared_ptr<ItemRecordList> m_arrayToAvoidDuplicateFolder;
    std::string m_gdriveFileDownlableSize;
    std::shared_ptr<platform::clouds::live::LiveConnectClient> m_liveClient;

    std::shared_ptr<platform::ui::ProgressView> m_appProgressView;
    float m_totalPartitionOfProgressView = 0;
    std::string m_downlabelFileSize;
    std::string m_folderFilseSize;
    bool m_isOperationInProgress = false;
    int m_decreamentInteger = 0;
    int m_intFolderLoadIndex = 0;
    bool m_observer = false;
    std::string m_mutablePathString;
    std::vector<std::string> m_filesPathArray;
    bool m_downLoadOnDropBox = false;
    std::vector<StatusBannerHold*> m_bannerRuns;

    int m_numberOfSyncFolderUpdatedFiles = 0;
};
