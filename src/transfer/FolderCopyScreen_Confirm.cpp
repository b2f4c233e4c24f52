#include "transfer/FolderCopyScreen.h"

#include <algorithm>
#include <utility>

#include "actions/SyncChangeRecord.h"
#include "state/NotificationNames.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/net/HttpTransport.h"
#include "state/AppDelegate.h"
#include "actions/TransferSizes.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "services/CountFolderToSync.h"
#include "services/DropboxContentHash.h"
#include "services/DropboxLeftOutText.h"
#include "actions/offSyncAndDeleteFolder.h"
#include "transfer/CancelledRunReport.h"
#include "transfer/TransferFailureAlert.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::NotificationCenter;

namespace {

constexpr const char* kReplaceQuestion =
    "This folder name already exists in this location. Do you want to replace it?";
constexpr const char* kUnreadable = "This folder's content could not be read. Please open it again.";

// What a run between two storages announces on the status banner when it starts, in order: downloads
// as downloads; nothing within one storage, and nothing for a move, where the overlay alone shows the
// work, but the upload of device items into Google Drive, which announces itself either way.
std::vector<std::string> runBannerTexts(Storage source, Storage destination, bool move, bool withFolders) {
    if (source == destination) return {};
    if (destination == Storage::GoogleDrive && source == Storage::Device) return {"GDrive/Uploading..."};
    if (move) return {};
    switch (destination) {
        case Storage::GoogleDrive: return {"GDrive/Uploading..."};
        case Storage::Device:
            if (source == Storage::GoogleDrive) return {"GDrive/Downloading"};
            if (source == Storage::Dropbox) return {"FileOperation/Downloading..."};
            return {"Show", "FileOperation/Downloading..."};
        case Storage::Dropbox:
            // Device folders go up first, and their upload announces itself alone.
            if (source == Storage::Device && withFolders) return {"FileOperation/Uploading..."};
            return {"Show", "FileOperation/Uploading..."};
        case Storage::SkyDrive:
            // A Dropbox selection comes down first, on its way to SkyDrive.
            if (source == Storage::Dropbox) return {"FileOperation/Downloading..."};
            return {"Show", "FileOperation/Uploading..."};
    }
    return {};
}

std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string text;
    for (const auto& note : notes) text += (text.empty() ? "" : "\n") + note;
    return text;
}

}  // namespace

void FolderCopyScreen::copyHereButtonPressed() {
    if (m_stringToSetTitle == kNoSelection) return;
    // One run at a time: a second press while one runs or waits for its question starts nothing, and
    // the person hears why.
    if (isRunning()) return showMessage("Message", runUnderWayText());
    if (isSyncMode()) return confirmSyncAttach();
    if (isPhotoMode()) return confirmPhotoCopy();
    confirmTransfer();
}

// A cancelled run still counts while it puts back what it was replacing.
std::string FolderCopyScreen::runUnderWayText() const {
    const bool move = m_run && m_run->kind() == TransferRun::Kind::Move;
    if (m_run && m_downloadView->isHidden())
        return std::string("The cancelled ") + (move ? "move" : "copy") + " is still putting things back. Please wait a moment.";
    return std::string("A ") + (move ? "move" : "copy") + " is under way here. Wait for it to end, or cancel it.";
}

void FolderCopyScreen::confirmTransfer() {
    if (m_handOver.items.empty()) return showMessage("Message", "Please select files or folders first.");
    // Every check below reads the listing of the folder shown, never one left behind.
    if (m_listingState == Listing::Loading) return showMessage("Message", kFolderStillLoading);
    if (m_listingState == Listing::Unreadable) return showMessage("Message", kUnreadable);
    const FolderAddress destination = m_destination.current();
    if (auto refusal = destinationRefusal(m_handOver, destination, m_destination.openedFolders(), m_listing))
        return showMessage("Message", *refusal);
    // Files and folders alike: nothing of the destination is replaced without the person's yes.
    auto clashes = nameClashes(m_handOver, m_listing);
    if (auto refusal = replaceRefusal(m_handOver, destination, clashes)) return showMessage("Message", *refusal);
    m_pendingItems.clear();
    for (const auto& item : m_handOver.items)
        m_pendingItems.push_back({item.listed, std::nullopt});
    m_pendingDestination = destination;
    m_pendingClashes = std::move(clashes);
    m_clashIndex = 0;
    askNextClash();
}

void FolderCopyScreen::askNextClash() {
    if (m_clashIndex >= m_pendingClashes.size()) return startTransfer();
    m_replaceQuestion = std::make_shared<ui::AlertView>(
        "Message", kReplaceQuestion, std::weak_ptr<ui::AlertViewDelegate>(sharedAs<FolderCopyScreen>()), std::nullopt,
        std::vector<std::string>{"Cancel", "YES"});
    m_replaceQuestion->show();
}

CloudSignIns FolderCopyScreen::runSignIns() const {
    const CloudSignIns now = CloudSignIns::current();
    return m_handOver.listedUnder ? now.withListingOf(m_handOver.source, *m_handOver.listedUnder) : now;
}

void FolderCopyScreen::startTransfer() {
    const bool move = m_handOver.isForMoveOperation;
    if (askTurnOffForRemovedSyncedFolders(move)) {
        m_pendingItems.clear();
        m_pendingClashes.clear();
        m_pendingDestination.reset();
        return;
    }
    m_runDestination = *m_pendingDestination;
    m_destinationBeforeRun = m_listing;
    m_run = TransferRun::create(std::move(m_pendingItems), *m_pendingDestination,
                                move ? TransferRun::Kind::Move : TransferRun::Kind::Copy, runSignIns());
    m_pendingItems.clear();
    m_pendingClashes.clear();
    m_pendingDestination.reset();
    // The banner's total is this run's, never one left by an earlier transfer; it reaches the banner
    // only if this run shows there, never under another run's size line.
    const auto bytes = deviceSelectionBytes(m_handOver);
    m_bannerHold.setSizes("", bytes ? totalSizeText(*bytes) : "");
    showOverlay(move ? "Moving... Please wait" : "Copying... Please wait");
    NotificationCenter::defaultCenter().post(notification_names::kRunStarted);
    m_bannerHold.letGo();
    const bool withFolders = std::any_of(m_handOver.items.begin(), m_handOver.items.end(),
                                         [](const TransferItem& item) { return item.listed.isFolder; });
    for (const auto& text : runBannerTexts(fileStorageOf(m_handOver.source), m_runDestination.storage, move, withFolders)) {
        if (!m_bannerHold.taken()) m_bannerHold.take();
        m_bannerHold.post(text);
    }
    startSpinner();
    auto weak = std::weak_ptr<FolderCopyScreen>(sharedAs<FolderCopyScreen>());
    m_run->whenWaiting([weak](Storage storage, const platform::net::RetryWait& wait) {
        if (auto self = weak.lock()) self->transferWaiting(storage, wait);
    });
    m_run->start(
        [weak](double fraction, const std::string& itemName) {
            if (auto self = weak.lock()) self->transferProgressed(fraction, itemName);
        },
        [weak](const TransferRun::Outcome& outcome) {
            if (auto self = weak.lock()) self->transferEnded(outcome);
        });
}

// A device folder the run would remove (moved off the device, or replaced) may hold synced folders:
// their sync is asked about first and nothing starts; the person moves again once it is off.
bool FolderCopyScreen::askTurnOffForRemovedSyncedFolders(bool move) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    const FolderAddress& destination = *m_pendingDestination;
    std::vector<std::string> synced;
    auto collect = [&](const fs::path& removed) {
        for (auto& path : CountFolderToSync::followDeviceFolder(removed.string(), std::nullopt)) synced.push_back(std::move(path));
    };
    for (const auto& item : m_pendingItems) {
        if (move && item.source.isFolder && item.source.address.storage == Storage::Device && destination.storage != Storage::Device)
            collect(documents / item.source.address.folder / item.source.name());
        if (item.replaces && destination.storage == Storage::Device) collect(documents / destination.folder / item.replaces->name);
    }
    for (const auto& path : synced) offSyncAndDeleteFolder::create()->offSyncFolderAtPathWithNsviagetioView(path, view());
    return !synced.empty();
}

void FolderCopyScreen::transferWaiting(Storage storage, const platform::net::RetryWait& wait) { m_waits.heard(storage, wait); }

void FolderCopyScreen::showWait(const std::optional<std::string>& words) {
    if (words) {
        if (!m_labelBeforeWait) m_labelBeforeWait = m_labelForOperationProgress->text();
        m_labelForOperationProgress->setText(*words);
    } else if (m_labelBeforeWait) {
        m_labelForOperationProgress->setText(*std::exchange(m_labelBeforeWait, std::nullopt));
    }
    m_bannerHold.say(std::string(notification_names::kBannerWait) + words.value_or(""));
}

void FolderCopyScreen::transferProgressed(double fraction, const std::string& itemName) {
    const bool move = m_run && m_run->kind() == TransferRun::Kind::Move;
    const std::string doing = (move ? "Moving " : "Copying ") + itemName;
    // Other files of the run go on while one waits: the wait stays in view until it ends.
    if (m_waits.waiting()) {
        m_labelBeforeWait = doing;
    } else {
        m_labelForOperationProgress->setText(doing);
    }
    setOverlayProgress(fraction);
    // The banner's bar moves only for a run that announced itself there and still has it.
    if (!m_bannerHold.holds()) return;
    // With the item's size known, the banner shows that item: its size and how far it has come;
    // else how far the whole run has come.
    const auto& items = m_handOver.items;
    const auto item = std::find_if(items.begin(), items.end(), [&](const TransferItem& each) { return each.listed.name() == itemName; });
    const auto itemsLeft = static_cast<std::size_t>(items.end() - item);
    const BannerSizes sizes =
        item == items.end() ? BannerSizes{} : itemBannerSizes(m_handOver, *item, m_runDestination.storage, itemsLeft);
    auto& state = AppDelegate::shared();
    state.setDownlabelFileSize(sizes.downlabelFileSize);
    state.setFolderFilseSize(sizes.folderFilseSize);
    if (sizes.empty()) return m_bannerHold.post(fraction);
    const double position = fraction * static_cast<double>(items.size()) - static_cast<double>(item - items.begin());
    m_bannerHold.post(std::clamp(position, 0.0, 1.0));
}

void FolderCopyScreen::transferEnded(const TransferRun::Outcome& answer) {
    // The run goes with endRun(); its answer is kept here.
    const TransferRun::Outcome outcome = answer;
    const bool move = m_run && m_run->kind() == TransferRun::Kind::Move;
    endRun(outcome.succeeded);
    recordDeviceChanges(m_runDestination, outcome.arrived.size());
    if (!outcome.succeeded) {
        const std::string notes = joinedNotes(outcome.notes);
        const auto alert = transferFailureAlert(fileStorageOf(m_handOver.source), m_runDestination.storage,
                                                move ? TransferRun::Kind::Move : TransferRun::Kind::Copy, outcome,
                                                m_handOver.items.size(),
                                                m_handOver.items.empty() ? std::string() : m_handOver.items.front().listed.name());
        showMessage(alert.title, alert.message + (notes.empty() ? "" : "\n" + notes));
        return;
    }
    closeChooserOnPhone();
    if (!outcome.notes.empty()) showMessage("Message", joinedNotes(outcome.notes));
    if (!outcome.notCopied.empty()) showMessage("Message", dropbox_left_out::notCopiedMessage(outcome.notCopied));
    if (!outcome.skipped.empty()) {
        std::string names;
        for (const auto& name : outcome.skipped) names += (names.empty() ? "" : ", ") + name;
        showMessage("Message", "These Google Drive documents have no file content to transfer and were left where "
                               "they are: " + names);
    }
    if (!outcome.skipped.empty() || !outcome.notCopied.empty()) return;
    // A move that left a source behind did not wholly happen, nor did a run with an item refused (a
    // replace of an item changed since the listing): its note says what stayed and why.
    const bool everyItemArrived = outcome.arrived.size() >= m_handOver.items.size();
    if (!everyItemArrived) return;
    if (move) {
        if (outcome.sourcesKept.empty()) showMessage("Done", "File successfully moved");
    } else if (!ui::Device::current().isPad()) {
        // The iPad's banner says a copy has ended; the iPhone's goes with it, and the chooser has closed.
        showMessage("Done", "File successfully copied");
    }
}

// The iPhone's chooser covers the list: a finished run closes it, so the person sees the list again
// and the message of the run above it.
void FolderCopyScreen::closeChooserOnPhone() {
    if (ui::Device::current().isPad()) return;
    if (auto holder = m_handOver.holder.lock()) holder->closePanel();
}

void FolderCopyScreen::recordDeviceChanges(const FolderAddress& destination, std::size_t items) {
    if (destination.storage != Storage::Device) return;
    const auto folder = platform::foundation::AppHome::current().documents() / destination.folder;
    recordChangeInAttachedFolder(folder, static_cast<int>(items));
}

void FolderCopyScreen::clearBannerSizes() {
    // The sizes are another run's while it holds the banner.
    if (StatusBannerHold::held() && !m_bannerHold.holds()) return;
    auto& state = AppDelegate::shared();
    state.setDownlabelFileSize("");
    state.setFolderFilseSize("");
}

void FolderCopyScreen::endRun(bool succeeded) {
    m_run.reset();
    m_waits.stop();
    m_labelBeforeWait.reset();
    clearBannerSizes();
    stopSpinner();
    hideOverlay();
    // A failed run's banner goes without its done label: the alert says what happened.
    if (m_bannerHold.taken()) m_bannerHold.end(succeeded ? "Hide" : notification_names::kBannerHideAfterFailure);
    auto& center = NotificationCenter::defaultCenter();
    center.post(notification_names::kreloadTableForSubFolders);
    // Only the root browser's own device items, copied or moved on the device, have it list itself
    // again: any other run leaves the person at the level they started it from.
    if (m_handOver.isComingFromRightView && m_handOver.source == Storage::Device && m_runDestination.storage == Storage::Device &&
        m_handOver.stringToSetScreen.empty())
        center.post(notification_names::kloadFilesAndFolders);
    if (m_stringToSetTitle != kNoSelection) listShownFolder();
}

void FolderCopyScreen::cancelSettled(const std::vector<std::string>& notes, bool move) {
    cancelled_run::RunRecord record;
    if (m_run)
        record = {m_run->outcome().storedIds, m_run->outcome().unanswered, m_run->outcome().answered, m_run->outcome().keptForOthers};
    m_run.reset();
    if (m_stringToSetTitle != kNoSelection) listShownFolder();
    NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    tellWhatArrivedBeforeCancel(notes, move, std::move(record));
}

// The destination is read once the run has put back what it was replacing: what stands there then
// under an item's name, did not before the run, and is the run's by the identifier the destination
// gave it, is what the cancel came too late for (cancelled_run).
void FolderCopyScreen::tellWhatArrivedBeforeCancel(const std::vector<std::string>& notes, bool move,
                                                   cancelled_run::RunRecord run) {
    std::vector<std::string> names;
    for (const auto& item : m_handOver.items) names.push_back(item.listed.name());
    const Storage destination = m_runDestination.storage;
    // A device file whose sending to Dropbox was cut off before its answer is known by its bytes there.
    if (destination == Storage::Dropbox && m_handOver.source == Storage::Device) {
        const auto documents = platform::foundation::AppHome::current().documents();
        for (const auto& name : run.unanswered) {
            const auto item = std::find_if(m_handOver.items.begin(), m_handOver.items.end(),
                                           [&](const TransferItem& each) { return each.listed.name() == name && !each.listed.isFolder; });
            if (item == m_handOver.items.end()) continue;
            auto path = platform::foundation::containedChild((documents / item->listed.address.folder).lexically_normal(), name);
            if (path.ok()) run.sentContentHashes[name] = dropboxContentHashOf(path.value());
        }
    }
    m_cancelCheck = StorageRequests::create();
    m_cancelCheck->list(m_runDestination, [weak = std::weak_ptr<FolderCopyScreen>(sharedAs<FolderCopyScreen>()),
                                           before = std::move(m_destinationBeforeRun), names, destination, notes,
                                           move, run = std::move(run)](platform::foundation::Result<std::vector<StorageRequests::Entry>> after) {
        const auto self = weak.lock();
        if (!self) return;
        self->m_cancelCheck.reset();
        const std::string said = after.ok() ? cancelled_run::message(move, destination,
                                                                     cancelled_run::arrivedItems(destination, before, after.value(),
                                                                                                 names, run))
                                            : cancelled_run::unknownArrivalMessage(move, destination);
        self->showMessage("Message", said + (notes.empty() ? "" : "\n" + joinedNotes(notes)));
    });
}
