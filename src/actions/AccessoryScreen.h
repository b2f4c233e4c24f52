#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/ServiceWaitCountdown.h"
#include "actions/DestinationFolders.h"
#include "actions/FolderAddress.h"
#include "state/ListedItem.h"
#include "actions/SingleFileTransfer.h"
#include "actions/StorageRequests.h"
#include "state/AppProtocols.h"
#include "state/KeptUntilAnswered.h"
#include "state/StatusBannerHold.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/DocumentInteractionController.h"
#include "platform/media/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ProgressView;
}  // namespace platform::ui
class PickerSkyDriveSignIn;
class ScratchFolder;

// The file actions screen: one file handed over by a list screen, and what can be done with it
// (preview, mail, share link, open in, zip, delete, and copy or move into a folder of any storage
// chosen in the screen's own destination picker). The list screen's popover or panel holds it; while
// one of its requests, runs, composers or menus is pending, that pending answer holds it too, so an
// action started from an iPhone sheet completes after its opener let go. Main run loop only.
class AccessoryScreen : public platform::ui::ViewController,
                        public platform::ui::TableViewDataSource,
                        public platform::ui::TableViewDelegate,
                        public platform::ui::AlertViewDelegate,
                        public platform::media::MailComposeViewControllerDelegate,
                        public platform::media::DocumentInteractionControllerDelegate {
public:
    enum FileActionCode { Preview = 0, Copy = 1, Move = 2, EmailFile = 3, ShareFileLink = 4, OpenIn = 5, ZipFile = 6, Delete = 7 };
    static constexpr const char* kClassName = "AccessoryScreen";
    static constexpr const char* kNoSelection = "NoSelection";
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 376;
    // The picker's bar of buttons under its list.
    static constexpr double kFooterHeight = 44;

    // Makes the class known by name, so that the list screens can create it without linking it.
    static void registerClass();
    static std::shared_ptr<AccessoryScreen> create();
    std::string className() const override { return kClassName; }

    // Hand-over from the opener.
    const std::string& stringToSetTitle() const { return m_stringToSetTitle; }
    void setStringToSetTitle(std::string value) { m_stringToSetTitle = std::move(value); }
    bool isComingFromRightView() const { return m_isComingFromRightView; }
    void setIsComingFromRightView(bool value) { m_isComingFromRightView = value; }
    const std::string& stringToSetComingState() const { return m_stringToSetComingState; }
    void setStringToSetComingState(std::string value) { m_stringToSetComingState = std::move(value); }
    bool isComingFromDropbox() const { return m_isComingFromDropbox; }
    void setIsComingFromDropbox(bool value) { m_isComingFromDropbox = value; }
    const std::string& skyDriveFileID() const { return m_skyDriveFileID; }
    void setSkyDriveFileID(std::string value) { m_skyDriveFileID = std::move(value); }
    const std::string& googleDiveFileID() const { return m_googleDiveFileID; }
    void setGoogleDiveFileID(std::string value) { m_googleDiveFileID = std::move(value); }
    const std::string& googleDriveFileDownloadURL() const { return m_googleDriveFileDownloadURL; }
    void setGoogleDriveFileDownloadURL(std::string value) { m_googleDriveFileDownloadURL = std::move(value); }
    const std::string& webContentURL() const { return m_webContentURL; }
    void setWebContentURL(std::string value) { m_webContentURL = std::move(value); }
    const std::string& stringOperationName() const { return m_stringOperationName; }
    void setStringOperationName(std::string value) { m_stringOperationName = std::move(value); }
    // The file as the opener captured it when the person tapped: every action then acts on it, whatever
    // the shared state says later.
    void setFileInHand(ListedItem file) { m_capturedFile = std::move(file); }
    // The row the same listing showed under the name the file's archive would take ("<name>.zip"), if
    // any: the one item a zip of the file may replace, while it is still that version.
    void setArchiveAsListed(std::optional<ListedItem> listed) { m_archiveAsListed = std::move(listed); }
    // The sign-ins the file's listing was asked under: what is done to the file is work begun under
    // them, which fails as signed-out work does once its account was signed out or signed in again,
    // and never takes the same name in the account of now.
    void setListedUnder(CloudSignIns signIns) { m_listedUnder = std::move(signIns); }
    // The size its row showed ("12.5/KB"), which the status banner reads while a download or copy of this
    // file shows there; "" when the row gave none. Kept here: the banner's shared fields belong to the
    // work the banner shows.
    const std::string& listedSizeText() const { return m_listedSizeText; }
    void setListedSizeText(std::string value) { m_listedSizeText = std::move(value); }
    std::shared_ptr<platform::ui::ViewController> senderSuperView() const { return m_senderSuperView.lock(); }
    void setSenderSuperView(std::weak_ptr<platform::ui::ViewController> value) { m_senderSuperView = std::move(value); }
    // The screen the file actions lie over (the iPad popover's or the iPhone panel's opener).
    void setPanelHolder(std::weak_ptr<PanelHolder> value) { m_panelHolder = std::move(value); }

    // The dispatcher of the file action codes; `controller` presents the composer when the screen's
    // own view is not shown (an iPhone sheet answer).
    void allFileOperationWithViewController(int code, const std::shared_ptr<platform::ui::ViewController>& controller);

    // The destination picker.
    void copyAndMoveOption();
    void back();
    void cancel();
    void createNewFolderButtonPressed();
    void copyHereButtonPressed();

    // What the picker shows.
    const std::shared_ptr<platform::ui::TableView>& tableViewAcceccory() const { return m_table; }
    const std::shared_ptr<platform::ui::Button>& buttonCopy() const { return m_buttonCopy; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    const std::shared_ptr<platform::ui::AlertView>& alertProgress() const { return m_alertProgress; }
    const std::vector<StorageRequests::Entry>& deviceFolderArray() const { return m_listing; }
    const std::shared_ptr<SingleFileTransfer>& runningTransfer() const { return m_transfer; }

    // UI callbacks.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfSectionsInTableView(platform::ui::TableView&) override;
    int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
    std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(platform::ui::TableView&,
                                                                                platform::ui::IndexPath indexPath) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&, platform::ui::IndexPath indexPath) override;
    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;
    void mailComposeControllerDidFinishWithResult(platform::media::MailComposeViewController& controller,
                                                  platform::media::MailComposeResult result,
                                                  const std::optional<platform::foundation::Error>& error) override;
    void documentInteractionControllerDidEndSendingToApplication(platform::media::DocumentInteractionController&,
                                                                 const std::string& application) override;
    void documentInteractionControllerDidDismissOpenInMenu(platform::media::DocumentInteractionController&) override;

private:
    // What the progress box shows: an action's download, or a move.
    enum class BoxShows { ActionDownload, Transfer };

    AccessoryScreen() = default;

    // The file in hand, from the hand-over: its name is used as given, never shortened.
    FileAddress fileInHand() const;
    // Those of now, but for the file's account the one its listing was asked under.
    CloudSignIns actionSignIns() const;
    // AccessoryScreen.cpp
    void buildActionPanel();
    void showActionList();
    void startAnimatingActivityIndicator();
    void animatingActivityIndicatorHide();
    void showMessage(const std::string& title, const std::string& message);
    void showDownloadBox(const std::string& message, BoxShows shows);
    void closeDownloadBox();
    std::shared_ptr<platform::ui::ViewController> presenter();
    // A box's Cancel stops only what that box shows; the status banner's stops what it shows.
    void cancelAction();
    void cancelTransfer();
    // Takes the file actions away, as their holder shows them; false when nothing holds them.
    bool closePanel();

    // AccessoryScreen_Actions.cpp
    void preview(const FileAddress& file);
    void mailFile(const FileAddress& file);
    void shareFileLink(const FileAddress& file);
    void openInAction(const FileAddress& file);
    void zipFile(const FileAddress& file);
    void askToDelete();
    // Only the file as captured at the tap, and only while it is still the one listed.
    void deleteFile();
    // Fetches a cloud file into a scratch folder of this screen's own, behind the download box.
    void fetchForAction(const FileAddress& file, std::function<void(std::shared_ptr<ScratchFolder>, std::filesystem::path)> then);
    void presentMail(std::shared_ptr<platform::media::MailComposeViewController> composer);
    void openInFile(const std::filesystem::path& path, std::shared_ptr<ScratchFolder> temporaryCopy);
    void endOpenIn();

    // AccessoryScreen_Picker.cpp
    void chooseStorage(Storage storage);
    void openFolder(const StorageRequests::Entry& entry);
    void listCurrentFolder();
    void createFolderNamed(const std::string& name);
    void signInToSkyDrive();
    std::string storageRootTitle() const;

    // AccessoryScreen_Transfer.cpp
    void transferEnded(const SingleFileTransfer::Outcome& outcome, bool showedBox);
    void transferProgressed(double fraction, bool showedBox);
    // The run waits on a service (`wait` with no length: it goes on again).
    void transferWaiting(Storage storage, const platform::net::RetryWait& wait);
    // The words of the run's waits, counting down, in its box or on the banner; none: it goes on.
    void showTransferWait(const std::optional<std::string>& words);
    // A Google Drive file has arrived: the Google Drive folder the picker showed last is kept.
    void rememberGoogleDriveFolderShown() const;
    // A file stored as `storedName` in `destination` gets its row while the picker shows that folder.
    void showArrived(const FolderAddress& destination, const std::string& storedName);

    // Hand-over.
    std::string m_stringToSetTitle;
    bool m_isComingFromRightView = false;
    std::string m_stringToSetComingState;
    bool m_isComingFromDropbox = false;
    std::string m_skyDriveFileID;
    std::string m_googleDiveFileID;
    std::string m_googleDriveFileDownloadURL;
    std::string m_webContentURL;
    std::string m_stringOperationName;
    std::weak_ptr<platform::ui::ViewController> m_senderSuperView;
    std::optional<ListedItem> m_capturedFile;
    std::optional<ListedItem> m_archiveAsListed;
    // The archive this screen's last zip wrote, as it took its name: a next zip replaces it as the
    // program's own, while it is still as written.
    std::optional<platform::foundation::DeviceItemState> m_archiveWritten;
    std::optional<CloudSignIns> m_listedUnder;
    std::string m_listedSizeText;
    std::weak_ptr<PanelHolder> m_panelHolder;

    // Views.
    std::shared_ptr<platform::ui::View> m_actionPanel;
    std::shared_ptr<platform::ui::TableView> m_table;
    std::shared_ptr<platform::ui::View> m_footerView;
    std::shared_ptr<platform::ui::Button> m_buttonCopy;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<platform::ui::AlertView> m_alertProgress;
    BoxShows m_boxShows = BoxShows::ActionDownload;
    std::shared_ptr<platform::ui::ProgressView> m_progressView;
    std::shared_ptr<platform::ui::AlertView> m_deleteQuestion;
    std::shared_ptr<platform::ui::AlertView> m_folderPrompt;

    // The picker: the storage list, or a folder of a storage with the way back to its root.
    std::vector<std::string> m_itemArray;
    DestinationFolders m_destination;
    std::vector<StorageRequests::Entry> m_listing;
    // Listing answers for a folder no longer shown are dropped.
    std::uint64_t m_listingGeneration = 0;
    // Whether m_listing is the shown folder's: until its answer, no name is checked against it.
    bool m_listingLoaded = false;
    std::shared_ptr<StorageRequests> m_pickerRequests = StorageRequests::create();
    std::shared_ptr<PickerSkyDriveSignIn> m_skyDriveSignIn;
    // The Google Drive folder the picker listed last, "" until it shows one; leaving Google Drive keeps it.
    std::string m_stringForGDriveFolderID;

    // The single-file action running (one at a time) and the temporary copies it made.
    std::shared_ptr<StorageRequests> m_actionRequests;
    std::shared_ptr<ScratchFolder> m_mailCopy;
    std::shared_ptr<ScratchFolder> m_openInCopy;
    std::shared_ptr<platform::media::DocumentInteractionController> m_documentController;
    std::shared_ptr<platform::media::MailComposeViewController> m_composer;
    // An action's download speaks on the status banner while no run holds it; the banner's Cancel then
    // stops that download.
    StatusBannerHold m_actionBannerHold{[this] {
        const auto keptUntilReturn = sharedAs<AccessoryScreen>();
        cancelAction();
    }};
    // The composer and the open-in menu answer a delegate they do not keep: while one of them is up,
    // the screen keeps itself, so that an iPhone action whose opener let go still hears the answer.
    KeptUntilAnswered m_keptWhileShowing{"file actions: let go at the end"};

    std::shared_ptr<SingleFileTransfer> m_transfer;
    bool m_transferShowsBox = false;
    ServiceWaitCountdown m_transferWaits{[this](const std::optional<std::string>& words) { showTransferWait(words); }};
    // What the running copy announced on the status banner; it hides the banner only if it showed it.
    std::vector<std::string> m_bannerTexts;
    // Held from a copy's first banner text to its "Hide", which waits for the done message, or, for a
    // copy that does not announce itself, from its first progress the banner shows to its end; the
    // banner's Cancel stops the copy while the banner is its own.
    StatusBannerHold m_bannerHold{[this] {
        const auto keptUntilReturn = sharedAs<AccessoryScreen>();
        cancelTransfer();
    }};
    platform::foundation::TaskHandle m_doneMessage;
};
