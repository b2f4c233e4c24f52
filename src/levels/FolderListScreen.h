#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/FolderAddress.h"
#include "actions/ServiceWaitCountdown.h"
#include "state/ListedItem.h"
#include "state/CloudSignIns.h"
#include "state/ItemRecord.h"
#include "state/Storage.h"
#include "state/TransferHandOver.h"
#include "state/UnzipRecords.h"
#include "levels/FolderLevelInputs.h"
#include "levels/LevelTable.h"
#include "levels/SharedListing.h"
#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/dropbox/DBRestClientDelegate.h"
#include "platform/clouds/gdrive/GDriveService.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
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
#include "actions/RenamingContentDelegate.h"

class AccessoryScreen;
class AppDelegate;
class CreateGDriveFolder;
class ScratchFolder;
class ArchiveSnapshot;

// One folder of the chosen storage as a list: the root browser and the ten folder levels are this
// class with their own row of levels::kLevels, plus a few hooks only the root overrides. The
// navigation stack owns the screen; its requests, posts and registrations hold it only weakly, so an
// answer that arrives after the screen is gone is dropped.
//
// Members are spread over files by topic: FolderListScreen.cpp (load, outlets, helpers),
// _Appearance.cpp (appearing, disappearing, rotation, the iPhone panel, popovers), _Listing.cpp
// (the listing of each storage and cloud folder creation), _Rows.cpp (the rows and ticking them),
// _RowTap.cpp (the row tap: ticking, opening folders, the local preview), _Accessory.cpp (the file
// actions of one file row: the popover or the iPhone file sheet and its answers), _SwipeDelete.cpp
// (the swipe delete of one row), _Preview.cpp (cloud
// previews), _SkyDrive.cpp (the SkyDrive answers by request), _Rename.cpp (the long-press rename) and
// _Alerts.cpp (the alert answers and the unzip); _NewFolder.cpp opens the new-folder popover. A
// screen that is not on top changes nothing shared: its late answers list it when it is shown again.
class FolderListScreen : public platform::ui::ViewController,
                         public platform::ui::TableViewDataSource,
                         public platform::ui::TableViewDelegate,
                         public platform::ui::SearchBarDelegate,
                         public platform::ui::AlertViewDelegate,
                         public platform::ui::ActionSheetDelegate,
                         public platform::clouds::dropbox::DBRestClientDelegate,
                         public platform::clouds::live::LiveOperationDelegate,
                         public GoogleDriveNewFolder,
                         public RenamingContentDelegate,
                         public PanelHolder,
                         public FolderLevelInputs {
public:
    ~FolderListScreen() override;
    std::string className() const override { return std::string(m_level.className); }
    const levels::LevelRow& level() const { return m_level; }

    // What the screen before it hands over (FolderLevelInputs): where the folder shown lies.
    void setFolderPath(const std::string& path) override { m_folderPath = path; }
    void setSkyDriveFolderId(const std::string& folderId) override { m_skyDriveFolderId = folderId; }
    void setSkyDriveFolderName(const std::string& name) override { m_skyDriveFolderName = name; }
    void setGoogleDriveFolderName(const std::string& name) override { m_googleDriveFolderName = name; }
    void setGoogleDriveFolderID(const std::string& folderId) override { m_googleDriveFolderID = folderId; }
    // The folder shown below the storage root, names joined by "/" ("" at the root).
    const std::string& folderPath() const { return m_folderPath; }
    const std::string& skyDriveFolderId() const { return m_skyDriveFolderId; }
    const std::string& googleDriveFolderID() const { return m_googleDriveFolderID; }

    // Life of the screen.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation orientation) override;
    void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;
    void resetLayOut();
    void updateNavBar();

    // What a listing was started by: the screen's appearance, or a reload asked for while it is shown.
    enum class ListingCause { Appearance, Reload };
    // Leaves edit mode, forgets the listing and lists the folder shown again.
    void relist(ListingCause cause = ListingCause::Appearance);

    // The iPhone panel laid over the list: opened by the operations that need a destination or a
    // menu, closed by a tap on the list or by those operations.
    void showPanel(std::shared_ptr<platform::ui::NavigationController> panel, platform::ui::Rect frame,
                   std::shared_ptr<platform::ui::ScrollView> scroll = nullptr);
    bool isPanelOpen() const { return static_cast<bool>(m_tapGestureRecognizer); }
    const std::shared_ptr<platform::ui::NavigationController>& navControllerForPopOver() const { return m_navControllerForPopOver; }
    void removeScrollViewFromSuperView();
    void dismissPopOverView();
    void closePanel() override;

    // Listing (FolderListScreen_Listing.cpp).
    std::shared_ptr<platform::clouds::gdrive::GDriveService> driveService();
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> restClient();
    // What the table shows, for the storage it was listed from.
    const ItemRecordList& shownListing() const { return m_listing.records(); }
    const ItemRecordList& tempHolderArray() const { return m_tempHolderArray.records(); }

    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient& client,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient& client,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientCreatedFolder(platform::clouds::dropbox::DBRestClient& client,
                                 const platform::clouds::dropbox::DBMetadata& folder) override;
    void restClientWaiting(platform::clouds::dropbox::DBRestClient& client, const platform::net::RetryWait& wait) override;
    void restClientCreateFolderFailedWithError(platform::clouds::dropbox::DBRestClient& client,
                                               const platform::clouds::dropbox::DBError& error) override;
    void googleDriveNewFolderCreated(bool created) override;

    // Rows (FolderListScreen_Rows.cpp).
    int numberOfSectionsInTableView(platform::ui::TableView& table) override;
    int tableViewNumberOfRowsInSection(platform::ui::TableView& table, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView& table,
                                                                               platform::ui::IndexPath indexPath) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    std::string tableViewTitleForHeaderInSection(platform::ui::TableView& table, int section) override;
    // Gives the listing's keys the rows the records now stand at, after a record was removed.
    void resetArray();

    // Search (FolderListScreen_Search.cpp): narrows the rows shown to the names that begin with the
    // typed text; Cancel shows the whole listing again. Ticks go with every change of the rows.
    void searchBarTextDidChange(platform::ui::SearchBar& searchBar, const std::string& searchText) override;
    void searchBarCancelButtonClicked(platform::ui::SearchBar& searchBar) override;
    // The check button of a row (its tag is the row) ticks or unticks that row.
    void selectItem(platform::ui::Button& button);
    // Offers or withdraws the iPad Sync and Zip buttons as the selection changes.
    void setHighlitingState();

    // Edit mode (FolderListScreen_EditMode.cpp): the Edit button, the iPhone edit toolbar's words and
    // the iPad Move and Copy buttons.
    void edit();
    void iPhoneEditOperation(const platform::foundation::Notification& notification);
    // Hands the ticked items to the transfer destination screen for a copy or a move.
    void copyAndMove(bool move);
    // Dropbox: hands the lowest ticked folder to the transfer destination screen to attach it for
    // sync; device: asks to turn sync off for the lowest ticked folder when it is attached or changed.
    void syncingOperation();

    // Delete and zip of what is ticked (FolderListScreen_Delete.cpp, FolderListScreen_Zip.cpp).
    // Asks before deleting; a ticked folder that is synced or changed gets the sync worker's question
    // instead, and then nothing else is deleted.
    void deleteOperation();
    // Zips the one ticked local item into "<name>.zip" beside it.
    void alertForZippingFile();
    // True while a delete of listed items (swiped or ticked) waits for answers.
    bool isDeleteRunning() const { return !m_tickedDeletes.empty(); }

    // The iPad toolbar's New Folder (FolderListScreen_NewFolder.cpp): a folder in the folder shown.
    void newFolderCreateButtonPressed();

    // Row tap (FolderListScreen_RowTap.cpp) and previews (FolderListScreen_Preview.cpp).
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void restClientLoadProgressForFile(platform::clouds::dropbox::DBRestClient& client, double progress,
                                       const std::string& destPath) override;
    void restClientLoadedFile(platform::clouds::dropbox::DBRestClient& client, const std::string& destPath) override;
    void restClientLoadFileFailedWithError(platform::clouds::dropbox::DBRestClient& client,
                                           const platform::clouds::dropbox::DBError& error) override;
    void liveDownloadOperationProgressed(const platform::clouds::live::LiveOperationProgress& progress,
                                         const std::string& dataSoFar,
                                         platform::clouds::live::LiveOperation& operation) override;

    // File actions of one file row (FolderListScreen_Accessory.cpp). The tap captures the file whole;
    // the popover, the sheet and every action answer with that capture, whatever is listed later.
    void tableViewAccessoryButtonTappedForRowWithIndexPath(platform::ui::TableView& table,
                                                           platform::ui::IndexPath indexPath) override;
    void acccessoryButtonTappedOniPhoneDevice();
    void pointFileActionsPopoverAtRow();
    void keepFileActionsPopoverAtItsRow();
    void pointNewFolderPopover();
    void actionSheetClickedButtonAtIndex(platform::ui::ActionSheet& sheet, int buttonIndex) override;
    // The cell whose accessory button was tapped last, and its row on a cloud storage (-1: none).
    const std::shared_ptr<platform::ui::TableViewCell>& thisCell() const { return m_thisCell; }
    int indexPathForGDrive() const { return m_indexPathForGDrive; }
    // The file of the detail button tapped last, as it was listed at the tap.
    struct TappedFile {
        // The file as listed, which a destructive action is bound to.
        ListedItem listed;
        FileAddress address;
        std::string webContentLink;
        // The size as the transfer banner reads it ("12.34/KB"), and a Drive file's byte count.
        std::string sizeAndUnit;
        std::string driveBytes;
        // The sign-ins its listing was asked under, which every action on it is bound to.
        CloudSignIns listedUnder;
    };
    const std::optional<TappedFile>& tappedFile() const { return m_tappedFile; }

    // Swipe delete of one row (FolderListScreen_SwipeDelete.cpp), without asking: a local row goes at
    // once, a cloud row with the listing that follows the storage's answer.
    bool tableViewCanEditRowAtIndexPath(platform::ui::TableView& table, platform::ui::IndexPath indexPath) override;
    void tableViewCommitEditingStyle(platform::ui::TableView& table, platform::ui::TableViewCellEditingStyle style,
                                     platform::ui::IndexPath indexPath) override;

    // SkyDrive answers by request (FolderListScreen_SkyDrive.cpp).
    void liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) override;
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation& operation) override;

    // Long-press rename (FolderListScreen_Rename.cpp).
    void renameFile(platform::ui::GestureRecognizer& recognizer);
    void fileRenamedSuccessfully() override;
    void renamedItemChangedSinceListed() override;
    void renameEndedWithoutRename() override;

    // Alert answers and the unzip (FolderListScreen_Alerts.cpp).
    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;
    void unZipOperation();
    // Where the unzip of the archive `fileName` of the folder shown writes its tree: that folder, or
    // one of the archive's base name in it, as the level says.
    struct UnzipTarget {
        std::filesystem::path folder;
        // The same below Documents ("" for Documents itself).
        std::string below;
        bool intoNamedFolder = false;
        std::string baseName;
    };
    platform::foundation::Result<UnzipTarget> unzipTarget(const std::string& fileName) const;
    // At the tap: the files the archive's would replace, as the person's listing showed them (below
    // the folder shown, as they are now, unless changed since the listing), kept in m_unzipSeen.
    void noteFilesTheUnzipWouldReplace(const ListedItem& archive);
    // The unzip's end: the person is told what failed, or what was kept, and the archive goes where
    // the level says so. `read` is the archive as it was read (none when it could not be), `listed` as
    // the person tapped it.
    void unzipEnded(const platform::foundation::Status& extracted, const std::string& told, const ArchiveSnapshot* read,
                    const std::string& fileName, const std::optional<ListedItem>& listed);
    // True for exactly one character among letters, digits and . _ % + -.
    static bool isAlpha(const std::string& text);

    // Outlets and the members the topics share.
    const std::shared_ptr<platform::ui::TableView>& listTable() const { return m_table; }
    const std::shared_ptr<platform::ui::SearchBar>& searchBar() const { return m_searchBar; }
    const std::shared_ptr<platform::ui::Toolbar>& iPadToolBar() const { return m_iPadToolBar; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    void setActivityIndicator(std::shared_ptr<platform::ui::ActivityIndicatorView> value) { m_activityIndicator = std::move(value); }
    const std::shared_ptr<platform::ui::PopoverController>& popOverController() const { return m_popOverController; }
    void setPopOverController(std::shared_ptr<platform::ui::PopoverController> value) { m_popOverController = std::move(value); }
    const std::shared_ptr<platform::ui::Button>& toolBarCreateFolder() const { return m_toolBarCreateFolder; }
    const std::shared_ptr<platform::ui::Button>& toolBarCreateDocs() const { return m_toolBarCreateDocs; }
    const std::shared_ptr<platform::ui::Button>& toolBarCopyButton() const { return m_toolBarCopyButton; }
    const std::shared_ptr<platform::ui::Button>& toolBarMoveButton() const { return m_toolBarMoveButton; }
    const std::shared_ptr<platform::ui::Button>& toolBarDeleteButton() const { return m_toolBarDeleteButton; }
    const std::shared_ptr<platform::ui::Button>& syncButton() const { return m_syncButton; }
    const std::shared_ptr<platform::ui::Button>& zipButton() const { return m_zipButton; }
    bool isEditButtonPressed() const { return m_isEditButtonPressed; }
    // Edit mode as the Edit button leaves it; the rows show it at the next reload.
    void setIsEditButtonPressed(bool value) { m_isEditButtonPressed = value; }
    bool isAnyItemChoosen() const { return m_isAnyItemChoosen; }
    // The selection of edit mode as the rows it ticks: row number as decimal text to "Selected".
    std::map<std::string, std::string> dataDictionary() const;
    // The rows of the listing shown whose items are ticked, in row order.
    std::vector<int> tickedRows() const;
    // Replaces the listing, as an answer of the storage shown would.
    void setListing(ItemRecordList value);
    bool openDocfromDropbox() const { return m_openDocfromDropbox; }
    // The progress box shown now (preview download, unzip, SkyDrive deletions) and a preview's bar.
    const std::shared_ptr<platform::ui::AlertView>& alertProgress() const { return m_alertProgress; }
    void setAlertProgress(std::shared_ptr<platform::ui::AlertView> value) { m_alertProgress = std::move(value); }
    const std::shared_ptr<platform::ui::ProgressView>& progressView() const { return m_progressView; }
    // SkyDrive items still to delete; the last one is being deleted.

protected:
    FolderListScreen(const levels::LevelRow& level, std::string nibName);

    // Hooks only the root browser fills.
    virtual void onLoadExtras() {}
    // Runs first in every appearance.
    virtual void onAppearExtras() {}
    // The title for the storage shown.
    virtual std::string titleFor(Storage storage) const;
    // Records placed before the folder's own entries of a local listing.
    virtual ItemRecordList leadingLocalRows() const { return {}; }
    // False stops the listing of the storage before it starts (after the hook said why).
    virtual bool mayList(Storage, ListingCause) { return true; }

    AppDelegate& state() const { return *m_objAppdel; }
    std::optional<Storage> storage() const { return m_storage; }
    std::shared_ptr<platform::ui::NavigationController> shownNavigation() const { return navigationController(); }
    static void showAlert(const std::string& title, const std::string& message, const std::string& button);
    // Unticks every row.
    void emptySelection();
    void startSpinner();
    void stopSpinner();
    // Asks before listing SkyDrive that a client is signed in; false when it is not (and says so).
    bool skyDriveSignedIn();
    // Whether SkyDrive still holds the sign-in the listing shown was asked under: the screen's own
    // SkyDrive requests on it start only then, and begin under that sign-in.
    bool skyDriveListedUnderPresentSignIn() const;

    // Keys of the explicit Photos entry of the root's local listing.
    static constexpr const char* kPhotosEntryKey = "PhotosEntry";
    static bool isPhotosEntry(const ItemRecord& record) { return record.contains(kPhotosEntryKey); }

private:
    class SkyDriveListing;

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
        bool cancelled = false;
    };

    static std::string lowercased(std::string text);
    // The records with the keys of the rows they stand at in the list given, every other key kept.
    static ItemRecordList renumbered(ItemRecordList records);
    // The text under `key`, empty when the record has none.
    static std::string valueOf(const ItemRecord& record, const std::string& key);
    // The folder shown below Documents; an Error when a part of the path is not one safe name.
    platform::foundation::Result<std::filesystem::path> localFolder() const;
    // The Dropbox path of the folder shown ("/" at the root) and of an entry in it.
    std::string dropboxFolder() const;
    std::string dropboxChild(const std::string& name) const;
    void setToolbarButtonsHidden(bool editButtonsHidden);
    void layOutForPhoneScreen();
    void subscribe();
    void resetEditState();
    // Drops every answer still to come, closes the progress box and stops the downloads: the screen
    // has left the navigation stack, and nothing it started may reach the person any more.
    void endWork();
    bool isInsideSyncedFolder() const;
    void replaceListing(SharedListing records, bool alsoSearchBase);
    void listLocal();
    void listDropbox();
    void listSkyDrive();
    void listGoogleDrive();
    void skyDriveListed(std::uint64_t generation, const ItemRecordList& records);
    void skyDriveListingFailed(std::uint64_t generation, const platform::foundation::Error& error);
    // The listing `generation` of `storage` waits on its service (FolderListScreen_ListingWait.cpp):
    // said under the spinner while that listing is the one shown, until it goes on or ends.
    void listingWaiting(std::uint64_t generation, Storage storage, const platform::net::RetryWait& wait);
    void showListingWait(Storage storage, const platform::net::RetryWait& wait);
    // The listing's wait in words under the spinner, counting down; none: the label goes.
    void showListingWaitWords(const std::optional<std::string>& words);
    void hideListingWait();
    // The alert text of a failed listing of the folder shown; `fixedMessage` is the level's own, if any.
    std::string listingFailureText(std::string_view fixedMessage, const platform::foundation::Error& error) const;
    void reloadTableForNewData(const platform::foundation::Notification& notification);
    void createCloudFolder(const std::string& name);
    // Creates, on the storage shown when it is `storage`, the folder the add-folder prompt named.
    void createFolderNamedInField(Storage storage);
    // Records the folder name the add-folder prompt left, clearing it; empty when there is none.
    std::string takeFolderNameField();
    // Rows.
    bool showsEmptyFolderRow() const;
    void buildRow(platform::ui::TableViewCell& cell, const ItemRecord& record, int row, const std::string& folderIcon);
    bool isRowTicked(int row) const;
    // What names the item of a row whatever row it stands at; empty for a row that names no item.
    std::string itemIdentity(int row) const;
    // Ticks or unticks a row; answers whether it is ticked now.
    bool toggleTick(int row);
    // The name of the file or folder of a listed row; empty for none.
    std::string nameAt(int row) const;
    bool isFolderRow(int row) const;
    // Forgets the row built for `row`, after something changed that row's views in place.
    void forgetBuiltRow(int row);
    std::string folderIconName(const ItemRecord& record, const std::string& folderName) const;
    void addCheckButton(platform::ui::TableViewCell& cell, int row, const levels::RowFrames& frames);
    void offerButton(const std::shared_ptr<platform::ui::Button>& button, bool offered);
    const levels::RowFrames& rowFrames() const;
    // Row tap.
    void toggleRowSelection(platform::ui::TableView& table, int row);
    void openRow(platform::ui::TableView& table, int row);
    void previewLocalFile(const ListedItem& tapped);
    void openFolder(const ItemRecord& record, const std::string& name);
    void pushPhotoAlbum();
    void pushScreen(const std::shared_ptr<platform::ui::ViewController>& next);
    void callPreviewService();
    // Previews.
    void previewDropboxFile(const std::string& name);
    void previewSkyDriveFile(const ItemRecord& record, const std::string& name);
    void previewGoogleDriveFile(const ItemRecord& record, int row, const std::string& name);
    static platform::foundation::Result<PreviewDownload> makePreviewDownload(const std::string& name);
    void showPreviewBox(const std::string& title, const std::string& message, platform::ui::Rect barFrame);
    void closeProgressBox();
    // SkyDrive answers.
    void appendCreatedSkyDriveFolder(const platform::clouds::live::LiveOperation& operation);
    // A SkyDrive request for `userState` that failed, or could not start: the person hears it.
    void skyDriveRequestFailed(const std::string& userState,
                               const std::optional<platform::foundation::Error>& cause = std::nullopt);
    // What the screen's own SkyDrive requests are for.
    static constexpr const char* kSkyDriveCreateFolderState = "Create_Folder";
    static constexpr const char* kSkyDrivePreviewState = "file_to_Preview";
    void skyDrivePreviewArrived(platform::clouds::live::LiveOperation& operation);
    // True when the operation was a swipe delete, which it then no longer is.
    // File actions.
    TappedFile captureFile(const ItemRecord& record, int row) const;
    // A file actions screen for the file tapped, which it acts on whatever is listed later.
    std::shared_ptr<AccessoryScreen> fileActionsFor(const TappedFile& file) const;
    // Names the tapped file in the state object, where the preview service and the banner read it.
    void noteTappedFile(const TappedFile& file);
    void sendFileActionCode(int code);
    void openTransferPanel(const std::string& operationName);
    void showShareSheet();
    // Swipe delete.
    // Rename.
    bool renameLocalItem(const ItemRecord& record, int row);
    // The folder shown, as its storage's requests address it, and the row's item as listed there, for
    // a request bound to it.
    FolderAddress shownFolder() const;
    ListedItem listedRow(const ItemRecord& record, int row) const;
    // The file row the listing of the folder shown gave under `name` (searched or not), as listed; none
    // when it gave none.
    std::optional<ListedItem> listedFileNamed(const std::string& name) const;
    bool renameCloudItem(const ItemRecord& record, int row);
    // Alerts.
    void cancelAnswer();
    void startUnzip();
    // Multi-item delete, zip and hand-over.
    class ListedDeleteRun;
    // What a delete of listed items did: how many went, the message of each item left because it
    // changed since the listing, and the name and reason of each that failed.
    struct DeleteOutcome {
        int deleted = 0;
        std::vector<std::string> changed;
        std::vector<std::pair<std::string, std::string>> failed;
    };
    void showEmptySelection();
    void deleteAnswer();
    // A device folder that is synced or holds one goes only through the sync worker's question.
    bool holdsSyncedFolder(const ListedItem& item);
    std::shared_ptr<ListedDeleteRun> deleteRunOf(std::vector<ListedItem> items, bool inTurn);
    void deleteListedItems(std::vector<ListedItem> items, bool inTurn);
    void swipeDelete(const ListedItem& item);
    void listedDeleteEnded(const ListedDeleteRun& run, const DeleteOutcome& outcome);
    // What a delete of the level's rows in `storage` tells the person of its outcome, whether or not its
    // screen is still there.
    static void showDeleteOutcome(const levels::LevelRow& level, Storage storage, const DeleteOutcome& outcome);
    void zipFinished(bool written);
    // Lists the folder again when the screen is the one shown; a screen further down the stack lists
    // at its next appearance, and must not name its folder in the state object meanwhile.
    void relistWhenShown();
    // The file of a tapped row is gone: says so and lists the folder again.
    void fileNoLongerThere(const std::string& name);
    bool isOnTop() const;
    // Names the folder shown in the state object, where the prompts, the preview service and the
    // file actions read it: only the screen on top may.
    void noteShownFolder();
    TransferHandOver handOverOf(const std::vector<int>& rows) const;
    void openTransferScreen(TransferHandOver handOver, const std::string& unavailable);

    const levels::LevelRow& m_level;
    AppDelegate* m_objAppdel = nullptr;
    std::optional<Storage> m_storage;
    std::string m_folderPath;
    std::string m_skyDriveFolderId;
    std::string m_skyDriveFolderName;
    std::string m_googleDriveFolderID;
    std::string m_googleDriveFolderName;

    std::shared_ptr<platform::ui::TableView> m_table;
    std::shared_ptr<platform::ui::SearchBar> m_searchBar;
    std::shared_ptr<platform::ui::Toolbar> m_iPadToolBar;
    std::shared_ptr<platform::ui::Button> m_toolBarCreateFolder;
    std::shared_ptr<platform::ui::Button> m_toolBarCreateDocs;
    std::shared_ptr<platform::ui::Button> m_toolBarCopyButton;
    std::shared_ptr<platform::ui::Button> m_toolBarMoveButton;
    std::shared_ptr<platform::ui::Button> m_toolBarDeleteButton;
    std::shared_ptr<platform::ui::Button> m_syncButton;
    std::shared_ptr<platform::ui::Button> m_zipButton;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<platform::ui::Label> m_listingWaitLabel;
    ServiceWaitCountdown m_listingWaits{[this](const std::optional<std::string>& words) { showListingWaitWords(words); }};
    std::shared_ptr<platform::ui::BarButtonItem> m_rightEditButton;
    std::shared_ptr<platform::ui::PopoverController> m_popOverController;
    // What the popover held in m_popOverController points at, so that a turn can point it there again.
    enum class PopoverAnchor { FileActionsRow, NewFolderButton, Fixed };
    PopoverAnchor m_popOverAnchor = PopoverAnchor::Fixed;
    std::shared_ptr<platform::ui::ScrollView> m_customPopOverScroll;
    std::shared_ptr<platform::ui::NavigationController> m_navControllerForPopOver;
    std::shared_ptr<platform::ui::TapGestureRecognizer> m_tapGestureRecognizer;
    std::vector<platform::foundation::ObserverToken> m_whileShown;

    // One listing, of the storage it was asked from; an answer for any other request is dropped.
    SharedListing m_listing;
    // The listing whole, each row with its time: the search's base, and the one record of what the
    // person saw, whatever rows a search shows now. The zip and the unzip replace a file only in the
    // version a row of it holds.
    SharedListing m_tempHolderArray;
    std::uint64_t m_listingGeneration = 0;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_listingClient;
    // The sign-ins the listing shown was asked under. What the person does on its rows or in its
    // folder is work begun under them: once the account is signed out or signed in again, it fails
    // as signed-out work does, and never takes the same names or the root in the account of now.
    CloudSignIns m_listedUnder;
    std::shared_ptr<SkyDriveListing> m_skyDriveListing;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_restClient;

    // A row stays the same views for as long as it shows the same item in the same state: the page
    // addresses a touch to the row's views, so a touch begun just before a relist or an after-appearing
    // pass must still find them.
    struct BuiltRow {
        ItemRecord record;
        std::optional<Storage> storage;
        bool editing = false;
        bool ticked = false;
        std::string folderIcon;
        std::shared_ptr<platform::ui::TableViewCell> cell;
        bool operator==(const BuiltRow& other) const {
            return record == other.record && storage == other.storage && editing == other.editing &&
                   ticked == other.ticked && folderIcon == other.folderIcon;
        }
    };
    std::map<int, BuiltRow> m_builtRows;

    // The ticked items by identity, emptied whenever the listing or the filter changes.
    std::set<std::string> m_selection;
    // The deletes begun here and not yet ended; their pending requests, not these, keep them going.
    std::vector<std::shared_ptr<ListedDeleteRun>> m_tickedDeletes;
    std::vector<std::shared_ptr<ListedDeleteRun>> m_swipeDeletes;
    // SkyDrive deletions of single rows by a swipe: their answers never touch a multi-item run.
    bool m_isEditButtonPressed = false;
    bool m_isAnyItemChoosen = false;
    bool m_iSreloadData = false;
    // Set when a long-press rename starts: cleared by the next row build at the root (or its prompt
    // ending without a rename), by the next press at the levels that allow one rename per press.
    bool m_recallRenameFile = false;
    bool m_openDocfromDropbox = false;
    std::shared_ptr<platform::ui::AlertView> m_alertProgress;
    std::shared_ptr<platform::ui::ProgressView> m_progressView;
    std::shared_ptr<platform::ui::TableViewCell> m_thisCell;
    int m_indexPathForGDrive = -1;
    std::optional<TappedFile> m_tappedFile;
    // The archive the unzip question was asked for.
    std::string m_unzipArchiveName;
    // The archive as listed when the person tapped it: only that very file is unzipped.
    std::optional<ListedItem> m_unzipArchiveListed;
    // The files that stood where its files go when it was tapped: only these versions are replaced.
    std::vector<UnzipSeenFile> m_unzipSeen;
    // Set by the unzip box's Cancel; held from the unzip's start until it has ended.
    std::shared_ptr<std::atomic<bool>> m_unzipCancel;
    std::optional<PreviewDownload> m_dropboxPreview;
    std::vector<SkyDrivePreview> m_skyDrivePreviews;
    std::shared_ptr<CreateGDriveFolder> m_googleDrivePreview;
    // Set once the screen left the navigation stack; the answers still to come are then dropped.
    bool m_leftStack = false;
};
