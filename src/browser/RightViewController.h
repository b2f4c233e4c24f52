#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/ItemRecord.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBRestClientDelegate.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "services/GoogleDriveNewFolder.h"
#include "services/RenamingContentDelegate.h"
#include "services/SkyDriveFolderContentDelegate.h"

class AppDelegate;
class FolderLevelInputs;
class ScratchFolder;

// The root folder screen (level 0): the top folder of the storage the state object names. Its members
// are spread over files by topic: RightViewController.cpp (load, documents files, teardown),
// RightViewController_Appearance.cpp (appearing, disappearing, rotation, the iPhone panel, popovers),
// RightViewController_Listing.cpp (the listing of each storage and cloud folder creation),
// RightViewController_Rows.cpp (the rows, ticking them and the edit toolbar's highlighting),
// RightViewController_RowTap.cpp (the row tap: ticking, opening folders, the local preview),
// RightViewController_Preview.cpp (cloud previews and their download answers),
// RightViewController_SkyDrive.cpp (the SkyDrive answers by user state), RightViewController_Rename.cpp
// (the long-press rename) and RightViewController_Alerts.cpp (the alert answers and the unzip).
class RightViewController : public platform::ui::ViewController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public platform::ui::SearchBarDelegate,
                            public platform::ui::AlertViewDelegate,
                            public platform::clouds::dropbox::DBRestClientDelegate,
                            public platform::clouds::live::LiveOperationDelegate,
                            public SkyDriveFolderContentDelegate,
                            public GoogleDriveNewFolder,
                            public RenamingContentDelegate {
public:
    static constexpr const char* kClassName = "RightViewController";
    static constexpr const char* kNibName = "RightViewContoller";
    static constexpr const char* kPlaceholderFileName = "textfileForUploadingOnDropBoxTep.txt";
    static constexpr const char* kPlaceholderText = "One\nTwo\nThree\nFour\ntreg";
    static constexpr const char* kManualFileName = "Quick Start Manual.pdf";
    // The screens a folder row opens; they register themselves by these names.
    static constexpr const char* kFolderLevelClassName = "FolderItemList";
    static constexpr const char* kPhotoAlbumClassName = "PhotoAlbum";

    static std::shared_ptr<RightViewController> create(std::string nibName = kNibName);
    // Lets the state layer build the root screen by class name (the container's interface file names it).
    static void registerClass();
    ~RightViewController() override;
    std::string className() const override { return kClassName; }

    // Life of the screen.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;
    void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;
    void backGroundDelete();
    void resetLayOut();
    void updateNavBar();

    // The iPhone panel laid over the list: opened by the operations that need a destination or a
    // menu, closed by a tap on the list or by those operations.
    void showPanel(std::shared_ptr<platform::ui::NavigationController> panel, platform::ui::Rect frame,
                   std::shared_ptr<platform::ui::ScrollView> scroll = nullptr);
    bool isPanelOpen() const { return static_cast<bool>(m_tapGestureRecognizer); }
    void removeScrollViewFromSuperView();

    void dismissPopOverViewHome1();
    void dismissPopOverViewHome2();

    // Listing (RightViewController_Listing.cpp).
    void showFolderAndFiles();
    void loadContent();
    void getGDriveFilesAndFolders();
    std::shared_ptr<platform::clouds::gdrive::GDriveService> driveService();
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> restClient();
    // What the table shows: the local listing when it holds a record, else the cloud listing.
    const ItemRecordList& shownListing() const { return m_arrayofFolders.empty() ? m_arrListFile : m_arrayofFolders; }
    const ItemRecordList& tempHolderArray() const { return m_tempHolderArray; }

    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient& client,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient& client,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientCreatedFolder(platform::clouds::dropbox::DBRestClient& client,
                                 const platform::clouds::dropbox::DBMetadata& folder) override;
    void restClientCreateFolderFailedWithError(platform::clouds::dropbox::DBRestClient& client,
                                               const platform::clouds::dropbox::DBError& error) override;
    void folderContentLoaded(const ItemRecordList& records) override;
    void folderContentLoadingFailedSender(const platform::foundation::Error& error, SkyDriveFolderContent& sender) override;
    void googleDriveNewFolderCreated(bool created) override;

    // Rows (RightViewController_Rows.cpp).
    int numberOfSectionsInTableView(platform::ui::TableView& table) override;
    int tableViewNumberOfRowsInSection(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView& table,
                                                                               platform::ui::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::string tableViewTitleForHeaderInSection(platform::ui::TableView& table, int section) override;
    // Gives the local listing's keys the rows the records now stand at, after a record was removed.
    void resetArray();
    // The check button of a row (its tag is the row) ticks or unticks that row.
    void selectItem(platform::ui::Button& button);
    // Offers or withdraws the iPad Sync and Zip buttons as the selection changes.
    void setHighlitingState();

    // Row tap (RightViewController_RowTap.cpp) and previews (RightViewController_Preview.cpp).
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void restClientLoadProgressForFile(platform::clouds::dropbox::DBRestClient& client, double progress,
                                       const std::string& destPath) override;
    void restClientLoadedFile(platform::clouds::dropbox::DBRestClient& client, const std::string& destPath) override;
    void restClientLoadFileFailedWithError(platform::clouds::dropbox::DBRestClient& client,
                                           const platform::clouds::dropbox::DBError& error) override;
    void liveDownloadOperationProgressed(const platform::clouds::live::LiveOperationProgress& progress,
                                         const std::string& dataSoFar,
                                         platform::clouds::live::LiveOperation& operation) override;

    // SkyDrive answers by user state (RightViewController_SkyDrive.cpp).
    void liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) override;
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation& operation) override;
    // Sends the deletion of the last identifier still to delete.
    void deleteFile();

    // Long-press rename (RightViewController_Rename.cpp).
    void renameFile(platform::ui::GestureRecognizer& recognizer);
    void fileRenamedSuccessfully() override;
    void googleDriveFileRenamed(bool renamed) override;

    // Alert answers and the unzip (RightViewController_Alerts.cpp).
    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;
    void unZipOperation();
    // True for exactly one character among letters, digits and . _ % + -.
    static bool isAlpha(const std::string& text);

    // Outlets and the members the later topics share.
    const std::shared_ptr<platform::ui::TableView>& tblRightView() const { return m_tblRightView; }
    const std::shared_ptr<platform::ui::SearchBar>& folderFileSeatchBar() const { return m_folderFileSeatchBar; }
    const std::shared_ptr<platform::ui::Toolbar>& iPadToolBar() const { return m_iPadToolBar; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    void setActivityIndicator(std::shared_ptr<platform::ui::ActivityIndicatorView> value) { m_activityIndicator = std::move(value); }
    const std::shared_ptr<platform::ui::PopoverController>& popOverController() const { return m_popOverController; }
    void setPopOverController(std::shared_ptr<platform::ui::PopoverController> value) { m_popOverController = std::move(value); }
    const std::shared_ptr<platform::ui::ActionSheet>& supportPopover() const { return m_supportPopover; }
    void setSupportPopover(std::shared_ptr<platform::ui::ActionSheet> value) { m_supportPopover = std::move(value); }
    const std::shared_ptr<platform::ui::Button>& toolBarCreateFolder() const { return m_toolBarCreateFolder; }
    void setToolBarCreateFolder(std::shared_ptr<platform::ui::Button> value) { m_toolBarCreateFolder = std::move(value); }
    const std::shared_ptr<platform::ui::Button>& toolBarCreateDocs() const { return m_toolBarCreateDocs; }
    void setToolBarCreateDocs(std::shared_ptr<platform::ui::Button> value) { m_toolBarCreateDocs = std::move(value); }
    const std::shared_ptr<platform::ui::Button>& toolBarCopyButton() const { return m_toolBarCopyButton; }
    void setToolBarCopyButton(std::shared_ptr<platform::ui::Button> value) { m_toolBarCopyButton = std::move(value); }
    const std::shared_ptr<platform::ui::Button>& toolBarMoveButton() const { return m_toolBarMoveButton; }
    void setToolBarMoveButton(std::shared_ptr<platform::ui::Button> value) { m_toolBarMoveButton = std::move(value); }
    const std::shared_ptr<platform::ui::Button>& toolBarDeleteButton() const { return m_toolBarDeleteButton; }
    void setToolBarDeleteButton(std::shared_ptr<platform::ui::Button> value) { m_toolBarDeleteButton = std::move(value); }
    const std::shared_ptr<platform::ui::Button>& syncButton() const { return m_syncButton; }
    const std::shared_ptr<platform::ui::Button>& zipButton() const { return m_zipButton; }
    bool isEditButtonPressed() const { return m_isEditButtonPressed; }
    // Edit mode as the Edit button leaves it; the rows show it at the next reload.
    void setIsEditButtonPressed(bool value) { m_isEditButtonPressed = value; }
    bool isAnyItemChoosen() const { return m_isAnyItemChoosen; }
    // The selection map of edit mode: row number as decimal text to "Selected".
    const std::map<std::string, std::string>& dataDictionary() const { return m_dataDictionary; }
    const ItemRecordList& arrayofFolders() const { return m_arrayofFolders; }
    void setArrayofFolders(ItemRecordList value) { m_arrayofFolders = std::move(value); }
    const ItemRecordList& arrListFile() const { return m_arrListFile; }
    bool openDocfromDropbox() const { return m_openDocfromDropbox; }
    // The progress box shown now (preview download, unzip, SkyDrive deletions) and a preview's bar.
    const std::shared_ptr<platform::ui::AlertView>& alertProgress() const { return m_alertProgress; }
    void setAlertProgress(std::shared_ptr<platform::ui::AlertView> value) { m_alertProgress = std::move(value); }
    const std::shared_ptr<platform::ui::ProgressView>& progressView() const { return m_progressView; }
    // SkyDrive items still to delete; the last one is being deleted.
    const std::vector<std::string>& arrayOfObjectID() const { return m_arrayOfObjectID; }
    void setArrayOfObjectID(std::vector<std::string> value) { m_arrayOfObjectID = std::move(value); }

protected:
    explicit RightViewController(std::string nibName);

private:
    void placeDocumentsFiles();
    void startSpinner();
    void stopSpinner();
    void showAlert(const std::string& title, const std::string& message, const std::string& button);
    void setToolbarButtonsHidden(bool editButtonsHidden);
    void layOutForPhoneScreen();
    void localListing();
    void createCloudFolder(const std::string& name);
    // Records the folder name the add-folder prompt left, clearing it; empty when there is none.
    std::string takeFolderNameField();

    // A cloud file on its way to the preview: its own scratch space, the file being written there
    // and the name it is previewed under.
    struct PreviewDownload {
        std::shared_ptr<ScratchFolder> scratch;
        std::filesystem::path file;
        std::string name;
    };
    struct SkyDrivePreview {
        std::shared_ptr<platform::clouds::live::LiveOperation> operation;
        PreviewDownload download;
    };

    // The text under `key`, empty when the record has none.
    static std::string valueOf(const ItemRecord& record, const std::string& key);
    // Rows.
    void buildRow(platform::ui::TableViewCell& cell, const ItemRecord& record, int row, bool isLocal);
    std::string folderIconName(const std::string& folderName, int row, bool isLocal) const;
    void addCheckButton(platform::ui::TableViewCell& cell, int row, bool isLocal);
    void offerButton(const std::shared_ptr<platform::ui::Button>& button, bool offered);
    // Row tap.
    void toggleRowSelection(platform::ui::TableView& table, int row);
    void openRow(platform::ui::TableView& table, int row);
    void previewLocalFile(const std::string& name);
    void openLocalFolder(const std::string& name);
    void openCloudFolder(const ItemRecord& record, const std::string& name);
    void pushPhotoAlbum();
    // The level screen by its registered class, or none (logged) when it is not available.
    static std::shared_ptr<FolderLevelInputs> makeFolderLevel();
    void pushScreen(const std::shared_ptr<platform::ui::ViewController>& next);
    void callPreviewService();
    // Previews.
    void previewDropboxFile(const std::string& name);
    void previewSkyDriveFile(const ItemRecord& record, const std::string& name);
    void previewGoogleDriveFile(const ItemRecord& record, int row, const std::string& name);
    // Own scratch space and a file in it for `name`; an Error when the name is not one safe component.
    static platform::foundation::Result<PreviewDownload> makePreviewDownload(const std::string& name);
    // Moves a finished download to Documents/TempFilesFolder/<name>, where the preview service looks.
    static platform::foundation::Status placeForPreview(const PreviewDownload& download);
    void showPreviewBox(platform::ui::Rect barFrame);
    void closeProgressBox();
    // SkyDrive answers.
    void appendCreatedSkyDriveFolder(const platform::clouds::live::LiveOperation& operation);
    void skyDrivePreviewArrived(platform::clouds::live::LiveOperation& operation);
    void skyDriveFileDeleted();
    // Rename.
    bool renameLocalItem(const ItemRecord& record, int row);
    bool renameCloudItem(const ItemRecord& record, int row);
    // Alerts.
    void cancelAnswer();
    void startUnzip();

    AppDelegate* m_objAppdel = nullptr;
    std::shared_ptr<platform::ui::TableView> m_tblRightView;
    std::shared_ptr<platform::ui::SearchBar> m_folderFileSeatchBar;
    std::shared_ptr<platform::ui::Toolbar> m_iPadToolBar;
    std::shared_ptr<platform::ui::Button> m_toolBarCreateFolder;
    std::shared_ptr<platform::ui::Button> m_toolBarCreateDocs;
    std::shared_ptr<platform::ui::Button> m_toolBarCopyButton;
    std::shared_ptr<platform::ui::Button> m_toolBarMoveButton;
    std::shared_ptr<platform::ui::Button> m_toolBarDeleteButton;
    std::shared_ptr<platform::ui::Button> m_syncButton;
    std::shared_ptr<platform::ui::Button> m_zipButton;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<platform::ui::BarButtonItem> m_rightEditButton;
    std::shared_ptr<platform::ui::BarButtonItem> m_leftSupportButton;
    std::shared_ptr<platform::ui::PopoverController> m_popOverController;
    std::shared_ptr<platform::ui::ActionSheet> m_supportPopover;
    std::shared_ptr<platform::ui::ScrollView> m_customPopOverScroll;
    std::shared_ptr<platform::ui::NavigationController> m_navControllerForPopOver;
    std::shared_ptr<platform::ui::TapGestureRecognizer> m_tapGestureRecognizer;
    ItemRecordList m_tempHolderArray;
    ItemRecordList m_arrayofFolders;
    ItemRecordList m_arrListFile;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_restClient;
    std::map<std::string, std::string> m_dataDictionary;
    bool m_isEditButtonPressed = false;
    bool m_isAnyItemChoosen = false;
    bool m_isSupportButtonPressed = false;
    int m_deletedIndex = 0;
    bool m_iSreloadData = false;
    // Set when a long-press rename starts; every row build clears it, so one press renames once.
    bool m_recallRenameFile = false;
    bool m_openDocfromDropbox = false;
    std::shared_ptr<platform::ui::AlertView> m_alertProgress;
    std::shared_ptr<platform::ui::ProgressView> m_progressView;
    std::vector<std::string> m_arrayOfObjectID;
    std::optional<PreviewDownload> m_dropboxPreview;
    std::vector<SkyDrivePreview> m_skyDrivePreviews;
};
