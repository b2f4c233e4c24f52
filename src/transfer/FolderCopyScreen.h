#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/ServiceWaitCountdown.h"
#include "actions/DestinationFolders.h"
#include "actions/StorageRequests.h"
#include "state/StatusBannerHold.h"
#include "state/TransferHandOver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"
#include "transfer/TransferChecks.h"
#include "transfer/CancelledRunReport.h"
#include "transfer/TransferRun.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class Label;
class ProgressView;
class ScrollView;
class TableView;
}  // namespace platform::ui
class PhotoCopyRun;
class SyncAttach;

// The transfer destination screen: a list screen's chosen items (or the photo grid's photos, or the
// Dropbox folder to attach for sync) go into a folder the person picks here, of any storage. The
// destination is taken from the folder shown when the confirm button is pressed and kept in the run,
// so later browsing never redirects it. One run at a time per screen; while it runs, its progress
// overlay shows with a Cancel that stops it. The opener's popover owns the screen; a running transfer
// is owned by the screen and answers it through a weak reference. Main run loop only.
class FolderCopyScreen : public platform::ui::ViewController,
                         public platform::ui::TableViewDataSource,
                         public platform::ui::TableViewDelegate,
                         public platform::ui::AlertViewDelegate,
                         public TransferHandOverReceiver {
public:
    static constexpr const char* kClassName = "FolderCopyScreen";
    static constexpr const char* kNoSelection = "NoSelection";
    static constexpr const char* kSyncMode = "fromSyncDropBoxFolder";
    static constexpr const char* kPhotoMode = "uploadAlbumPhotoOperation";
    // The storage buttons' tags.
    enum StorageTag { DeviceTag = 0, DropboxTag = 1, SkyDriveTag = 3, GoogleDriveTag = 4 };

    static void registerClass();
    static std::shared_ptr<FolderCopyScreen> create();
    std::string className() const override { return kClassName; }

    void takeHandOver(TransferHandOver handOver) override;
    const TransferHandOver& handOver() const { return m_handOver; }

    // What the screen shows: "NoSelection" (the storage chooser), "iPad", "Dropbox", "SkyDrive", "GoogleDrive".
    const std::string& stringToSetTitle() const { return m_stringToSetTitle; }
    FolderAddress shownFolder() const { return m_destination.current(); }
    const std::vector<StorageRequests::Entry>& deviceFolderArray() const { return m_listing; }
    bool isRunning() const;
    const std::shared_ptr<platform::ui::View>& downloadView() const { return m_downloadView; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    const std::shared_ptr<platform::ui::Button>& buttonCopy() const { return m_buttonCopy; }

    // Controls.
    void buttonPressed(int tag);
    void back();
    void cancel();
    void createNewFolderButtonPressed();
    void copyHereButtonPressed();
    void cancelButtonPressed();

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

private:
    FolderCopyScreen() = default;

    // FolderCopyScreen.cpp: frame, layout, progress overlay.
    bool isSyncMode() const { return m_handOver.stringToSetScreen == kSyncMode; }
    bool isPhotoMode() const { return m_handOver.stringToSetScreen == kPhotoMode; }
    void buildChooser();
    void buildFooter();
    void buildOverlay();
    void showChooser();
    void layOutChooser();
    void placeSpinner();
    // The chooser or the listing, whichever shows, laid out around the run's overlay.
    void layOutShown();
    platform::ui::Size room();
    void resizeViewForLocalFolders();
    void layOutListing();
    void startSpinner();
    void stopSpinner();
    void showMessage(const std::string& title, const std::string& message, const std::string& button = "OK");
    void showOverlay(const std::string& text);
    void setOverlayProgress(double fraction);
    void hideOverlay();

    // FolderCopyScreen_Listing.cpp: choosing a storage, listing, opening and leaving folders, new folder.
    void chooseStorage(Storage storage);
    void listShownFolder();
    void openRow(std::size_t row);
    void createFolderNamed(const std::string& name);
    std::string storageRootTitle() const;

    // FolderCopyScreen_Confirm.cpp: the confirm, the replace question and the run's answers.
    void confirmTransfer();
    // Why a confirm pressed while a run goes starts nothing.
    std::string runUnderWayText() const;
    void askNextClash();
    void startTransfer();
    // Those of now, but for the source's account the sign-in its listing was read under: items
    // chosen from a listing of an account signed out or in again since are not reached, and the
    // same names in the account of now are never taken for them.
    CloudSignIns runSignIns() const;
    bool askTurnOffForRemovedSyncedFolders(bool move);
    void transferProgressed(double fraction, const std::string& itemName);
    // The run waits on a service (`wait` with no length: it goes on again).
    void transferWaiting(Storage storage, const platform::net::RetryWait& wait);
    // The words of the run's waits, counting down, on the overlay and the banner; none: it goes on.
    void showWait(const std::optional<std::string>& words);
    void transferEnded(const TransferRun::Outcome& outcome);
    // A cancelled run has put back what it was replacing, or says what it kept under another name.
    void cancelSettled(const std::vector<std::string>& notes, bool move);
    void tellWhatArrivedBeforeCancel(const std::vector<std::string>& notes, bool move, cancelled_run::RunRecord run);
    void endRun(bool succeeded);
    // Clears what the status banner reads as the transfer's size, unless another run holds the banner.
    void clearBannerSizes();
    void closeChooserOnPhone();
    // Each item written into a device folder attached for sync counts as a change there.
    void recordDeviceChanges(const FolderAddress& destination, std::size_t items);

    // FolderCopyScreen_Modes.cpp: photo copy and sync attach.
    void confirmPhotoCopy();
    void confirmSyncAttach();

    TransferHandOver m_handOver;
    std::string m_stringToSetTitle = kNoSelection;

    // Views.
    // The storage buttons; they scroll where a short panel leaves them less room than they take.
    std::shared_ptr<platform::ui::ScrollView> m_customButtonView;
    std::shared_ptr<platform::ui::TableView> m_tableViewAcceccory;
    std::shared_ptr<platform::ui::View> m_footerView;
    std::shared_ptr<platform::ui::Button> m_buttonCopy;
    std::shared_ptr<platform::ui::Button> m_addFolderButton;
    std::shared_ptr<platform::ui::View> m_downloadView;
    std::shared_ptr<platform::ui::Label> m_labelForOperationProgress;
    // What the progress label said before a wait took its place, and said since beneath it.
    std::optional<std::string> m_labelBeforeWait;
    ServiceWaitCountdown m_waits{[this](const std::optional<std::string>& words) { showWait(words); }};
    std::shared_ptr<platform::ui::ProgressView> m_progressViewSecond;
    std::shared_ptr<platform::ui::Button> m_cancelButton;
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<platform::ui::AlertView> m_folderPrompt;
    std::shared_ptr<platform::ui::AlertView> m_replaceQuestion;

    // Browsing.
    DestinationFolders m_destination;
    std::vector<StorageRequests::Entry> m_listing;
    // Whether m_listing is the shown folder's: until its answer, nothing is checked against it.
    enum class Listing { Loading, Loaded, Unreadable };
    Listing m_listingState = Listing::Loading;
    // Listing answers for a folder no longer shown are dropped.
    std::uint64_t m_listingGeneration = 0;
    std::shared_ptr<StorageRequests> m_listingRequests = StorageRequests::create();

    // A confirmed transfer waiting for the replace question: what it will send and where.
    std::vector<TransferRun::Item> m_pendingItems;
    std::optional<FolderAddress> m_pendingDestination;
    std::vector<NameClash> m_pendingClashes;
    std::size_t m_clashIndex = 0;
    std::shared_ptr<TransferRun> m_run;
    FolderAddress m_runDestination;
    // The run's destination as listed when it started, and the listing after a cancel that it is
    // compared with.
    std::vector<StorageRequests::Entry> m_destinationBeforeRun;
    std::shared_ptr<StorageRequests> m_cancelCheck;
    std::shared_ptr<PhotoCopyRun> m_photoRun;
    // Taken when the run in hand announces itself on the status banner; its end hides the banner
    // only while the banner is still this run's, and the banner's Cancel stops it only then. A run
    // shown only in the overlay never hears the banner's Cancel.
    StatusBannerHold m_bannerHold{[this] {
        const auto keptUntilReturn = sharedAs<FolderCopyScreen>();
        if (isRunning()) cancelButtonPressed();
    }};
    std::shared_ptr<SyncAttach> m_syncAttach;
};
