#include "actions/AccessoryScreen.h"

#include <filesystem>

#include "actions/FailureCause.h"
#include "actions/ServiceWaitText.h"
#include "actions/SyncChangeRecord.h"
#include "actions/TransferSizes.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/net/HttpTransport.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/ProgressView.h"

using platform::foundation::NotificationCenter;

namespace {

constexpr double kDoneMessageDelay = 1.0;
// What a move's box says while the move goes on.
constexpr const char* kMoveBoxText = "Please wait";

// This screen copies one file beside the others and replaces none; the list's Edit mode asks first and
// replaces, and the person is told so.
constexpr const char* kNameTakenHere =
    "File already exist.\nTo replace it, tick the file in the list's Edit mode and use Copy or Move there.";

// What a copy between the two storages announces on the status banner, in order; nothing for the
// copies within the device, within Dropbox and within SkyDrive, which show only the spinner.
std::vector<std::string> bannerTexts(Storage source, Storage destination) {
    switch (destination) {
        case Storage::GoogleDrive:
            if (source == Storage::GoogleDrive) return {"GDrive/Copying..."};
            if (source == Storage::Dropbox && !platform::ui::Device::current().isPad()) return {};
            return {"GDrive/Uploading..."};
        case Storage::Device:
            switch (source) {
                case Storage::Device: return {};
                case Storage::GoogleDrive: return {"Show", "FileOperation/Downloading..."};
                case Storage::SkyDrive: return {"FileOperation/Dowloading..."};
                case Storage::Dropbox: return {"FileOperation/Downloading..."};
            }
            return {};
        case Storage::Dropbox:
        case Storage::SkyDrive:
            if (source == destination) return {};
            if (source == Storage::GoogleDrive) return {"FileOperation/Downloading..."};
            return {"FileOperation/Uploading..."};
    }
    return {};
}

// A request that failed is told in this screen's words for it, a file left alone as it changed since
// it was listed, or as the folder chosen for it did, by its own sentence; where a service, the line or
// this device failed, the cause follows on a line of its own.
AlertText failureAlert(const FileAddress& source, const FolderAddress& destination, SingleFileTransfer::Kind kind,
                       const SingleFileTransfer::Outcome& outcome) {
    const bool move = kind == SingleFileTransfer::Kind::Move;
    if (outcome.clientError && outcome.arrivedUnchecked)
        return arrivedUncheckedAlert(source.name, source.storage, destination.storage, move,
                                     move && source.storage != destination.storage, *outcome.clientError);
    if (outcome.clientError && outcome.failedRequest)
        return failedRequestAlert(TransferScreen::FileActions, *outcome.failedRequest, source.storage, destination.storage,
                                  move, *outcome.clientError);
    return {outcome.title, withCause(outcome.message, outcome.clientError)};
}

// A device file whose run failed because it is no longer where it was listed: removed or renamed
// outside the program after the folder was listed. A move that had copied it says that instead.
bool deviceFileGone(const FileAddress& file, const SingleFileTransfer::Outcome& outcome) {
    if (file.storage != Storage::Device || outcome.message.starts_with("The file was copied")) return false;
    const auto documents = platform::foundation::AppHome::current().documents();
    const auto folder = (documents / file.folder).lexically_normal();
    const auto path = platform::foundation::containedChild(folder, file.name);
    if (!path.ok()) return false;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path.value(), error);
    return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

void AccessoryScreen::copyHereButtonPressed() {
    if (!m_destination.storage()) return;
    // One run at a time: a second press would start a second chain beside the first.
    if (m_transfer && m_transfer->isRunning())
        return showMessage("Message", "Please wait until the running copy or move has ended.");
    // The name is checked against the folder shown, never against one left behind or not yet read.
    if (!m_listingLoaded) return showMessage("Message", kFolderStillLoading);
    const FileAddress source = fileInHand();
    for (const auto& entry : m_listing) {
        if (!entry.isFolder && entry.name == source.name) return showMessage("Message", kNameTakenHere);
    }
    const bool move = m_buttonCopy && m_buttonCopy->currentTitle() == "Move Here";
    // Source, destination and kind are fixed now; later steps in the picker do not change the run.
    const FolderAddress destination = m_destination.current();
    // A move removes the source only while it is still the file the person tapped: without the record
    // of the tap it is refused. A copy removes nothing, so the file's address is enough.
    if (move && !m_capturedFile)
        return showMessage("Message", "\"" + source.name + "\" was not moved: list its folder again and choose it there.");
    m_transfer = SingleFileTransfer::create(m_capturedFile ? *m_capturedFile : ListedItem(source, false, {}), destination,
                                            move ? SingleFileTransfer::Kind::Move : SingleFileTransfer::Kind::Copy,
                                            std::nullopt, {}, actionSignIns());
    m_transferShowsBox = move;
    // A copy whose done message is still due ends on the banner now, so its done goes with this start.
    m_doneMessage.cancel();
    if (m_bannerHold.holds()) m_bannerHold.end("Hide");
    m_bannerHold.letGo();
    NotificationCenter::defaultCenter().post(notification_names::kRunStarted);
    // The banner's size is this file's, once the banner shows this copy: a device file's read now, a
    // cloud file's as its row gave it.
    std::string size = m_listedSizeText;
    if (source.storage == Storage::Device) {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(
            platform::foundation::AppHome::current().documents() / source.folder / source.name, error);
        size = error ? std::string() : fileSizeText(static_cast<std::int64_t>(bytes));
    }
    m_bannerHold.setSizes(size, "");
    if (move) {
        showDownloadBox(kMoveBoxText, BoxShows::Transfer);
        m_progressView->setFrame({17, 40, 250, 32});
    } else {
        m_bannerTexts = bannerTexts(source.storage, destination.storage);
        if (!m_bannerTexts.empty()) m_bannerHold.take();
        for (const auto& text : m_bannerTexts) m_bannerHold.post(text);
    }
    startAnimatingActivityIndicator();
    auto self = sharedAs<AccessoryScreen>();
    auto run = m_transfer;
    // Weakly: the run keeps this until its requests end, and this screen keeps the run.
    run->whenWaiting([weakSelf = std::weak_ptr(self), weakRun = std::weak_ptr(run)](Storage storage,
                                                                                   const platform::net::RetryWait& wait) {
        const auto screen = weakSelf.lock();
        if (screen && screen->m_transfer && screen->m_transfer == weakRun.lock())
            screen->transferWaiting(storage, wait);
    });
    run->start([self, run](double fraction) {
                   if (self->m_transfer == run) self->transferProgressed(fraction, self->m_transferShowsBox);
               },
               [self, run](const SingleFileTransfer::Outcome& outcome) {
                   if (self->m_transfer != run) return;
                   self->transferEnded(outcome, self->m_transferShowsBox);
               });
}

void AccessoryScreen::transferProgressed(double fraction, bool showedBox) {
    if (showedBox) {
        if (m_progressView) m_progressView->setProgress(fraction);
        return;
    }
    // A copy that announced itself moves the bar only while the banner is still its own; one that did
    // not reports as other work does.
    if (!m_bannerTexts.empty()) return m_bannerHold.post(fraction);
    m_bannerHold.offer(fraction);
}

void AccessoryScreen::transferWaiting(Storage storage, const platform::net::RetryWait& wait) {
    m_transferWaits.heard(storage, wait);
}

void AccessoryScreen::showTransferWait(const std::optional<std::string>& words) {
    if (m_transferShowsBox) {
        if (m_alertProgress) m_alertProgress->setMessage(words.value_or(kMoveBoxText));
        return;
    }
    m_bannerHold.say(std::string(notification_names::kBannerWait) + words.value_or(""));
}

void AccessoryScreen::transferEnded(const SingleFileTransfer::Outcome& outcome, bool showedBox) {
    const FolderAddress destination = m_transfer->destination();
    const FileAddress source = m_transfer->source();
    const auto kind = m_transfer->kind();
    m_transfer.reset();
    m_transferWaits.stop();
    animatingActivityIndicatorHide();
    if (showedBox && m_boxShows == BoxShows::Transfer) closeDownloadBox();
    const bool bannerShown = !showedBox && !std::exchange(m_bannerTexts, {}).empty();
    // A copy that did not announce itself says no end there: the banner it took as it reported goes.
    if (!bannerShown) m_bannerHold.letGo();
    if (outcome.result == SingleFileTransfer::Result::Failed) {
        if (bannerShown) m_bannerHold.end(notification_names::kBannerHideAfterFailure);
        if (deviceFileGone(source, outcome)) {
            // Said as a tap on its row says it; the folder is listed again, and the actions of a file no
            // longer listed go with its row.
            showMessage("Message", "\"" + platform::foundation::displayableName(source.name) + "\" is no longer in this folder.");
            if (!platform::ui::Device::current().isPad()) closePanel();
            NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
            return;
        }
        // A file that arrived is listed, whatever its check after found.
        if (outcome.arrivedUnchecked) showArrived(destination, outcome.storedName);
        const auto alert = failureAlert(source, destination, kind, outcome);
        return showMessage(alert.title, alert.message);
    }
    if (source.storage == Storage::GoogleDrive) rememberGoogleDriveFolderShown();
    // A device folder attached for sync has changed: the file arrived there, or a move took it away.
    const auto documents = platform::foundation::AppHome::current().documents();
    if (destination.storage == Storage::Device) recordChangeInAttachedFolder(documents / destination.folder);
    if (source.storage == Storage::Device && kind == SingleFileTransfer::Kind::Move)
        recordChangeInAttachedFolder(documents / source.folder);
    showArrived(destination, outcome.storedName);
    NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    // The iPhone's panel lies over the list it was opened from: a finished run closes it and says so
    // above the list (the iPhone's banner goes with the run's end).
    const bool phonePanel = !m_stringOperationName.empty() && !platform::ui::Device::current().isPad();
    if (phonePanel) closePanel();
    if (phonePanel && !showedBox) {
        if (bannerShown) m_bannerHold.end("Hide");
        return showMessage("Done", "File successfully copied");
    }
    if (showedBox) {
        if (!outcome.sourceStayed.empty()) return showMessage("Message", outcome.sourceStayed);
        // The move from SkyDrive into Google Drive ends with the delete of its source, and says so.
        if (source.storage == Storage::SkyDrive && destination.storage == Storage::GoogleDrive)
            return showMessage("Message", "File deleted successfully");
        return showMessage("Done", "File successfully moved");
    }
    // The done is the copy's last word on the banner, a second after its work: the hold lasts until it
    // is shown, unless the banner has another run to show.
    if (!bannerShown || !m_bannerHold.workEnded()) return;
    auto self = sharedAs<AccessoryScreen>();
    m_doneMessage = platform::foundation::RunLoop::main().postDelayed(
        platform::foundation::Seconds(kDoneMessageDelay), [self] { self->m_bannerHold.end("Hide"); }, "accessory done message");
}

void AccessoryScreen::showArrived(const FolderAddress& destination, const std::string& storedName) {
    const FolderAddress shown = m_destination.current();
    if (!m_destination.storage() || shown.storage != destination.storage || shown.folder != destination.folder) return;
    m_listing.push_back({storedName, false, {}});
    if (isViewLoaded()) m_table->reloadData();
}

void AccessoryScreen::rememberGoogleDriveFolderShown() const {
    if (m_stringForGDriveFolderID.empty()) return;
    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    defaults.setString(m_stringForGDriveFolderID, user_default_keys::kstringForGDriveFolderID);
    defaults.synchronize();
}
