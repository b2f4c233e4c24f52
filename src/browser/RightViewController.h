#pragma once

#include <memory>
#include <string>

#include "app/state/ItemRecord.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBRestClientDelegate.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "services/GoogleDriveNewFolder.h"
#include "services/SkyDriveFolderContentDelegate.h"

class AppDelegate;

// The root folder screen (level 0): the top folder of the storage the state object names. Its members
// are spread over files by topic: RightViewController.cpp (load, documents files, teardown),
// RightViewController_Appearance.cpp (appearing, disappearing, rotation, the iPhone panel, popovers),
// RightViewController_Listing.cpp (the listing of each storage and cloud folder creation) and
// RightViewController_Table.cpp (the table's rows).
class RightViewController : public platform::ui::ViewController,
                            public platform::ui::TableViewDataSource,
                            public platform::ui::TableViewDelegate,
                            public platform::ui::SearchBarDelegate,
                            public platform::clouds::dropbox::DBRestClientDelegate,
                            public platform::clouds::live::LiveOperationDelegate,
                            public SkyDriveFolderContentDelegate,
                            public GoogleDriveNewFolder {
public:
    static constexpr const char* kClassName = "RightViewController";
    static constexpr const char* kNibName = "RightViewContoller";
    static constexpr const char* kPlaceholderFileName = "textfileForUploadingOnDropBoxTep.txt";
    static constexpr const char* kPlaceholderText = "One\nTwo\nThree\nFour\ntreg";
    static constexpr const char* kManualFileName = "Quick Start Manual.pdf";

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
    void liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) override;
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation& operation) override;
    void googleDriveNewFolderCreated(bool created) override;

    // Table (RightViewController_Table.cpp).
    int tableViewNumberOfRowsInSection(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView& table,
                                                                               platform::ui::IndexPath indexPath) override;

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
    bool m_isEditButtonPressed = false;
    bool m_isAnyItemChoosen = false;
    bool m_isSupportButtonPressed = false;
    int m_deletedIndex = 0;
    bool m_iSreloadData = false;
};
