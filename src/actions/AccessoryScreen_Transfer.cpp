#include "actions/AccessoryScreen.h"
#include "actions/SyncChangeRecord.h"
#include "platform/foundation/AppHome.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressView.h"

using platform::foundation::NotificationCenter;

namespace {

constexpr double kDoneMessageDelay = 1.0;

std::string bannerText(Storage source, Storage destination) {
    if (destination == Storage::GoogleDrive) return "GDrive/Uploading...";
    if (destination == Storage::Device && source != Storage::Device) return "FileOperation/Downloading...";
    return "FileOperation/Uploading...";
}

}  // namespace

void AccessoryScreen::copyHereButtonPressed() {
    if (!m_destination.storage()) return;
    // One run at a time: a second press would start a second chain beside the first.
    if (m_transfer && m_transfer->isRunning())
        return showMessage("Message", "Please wait until the running copy or move has ended.");
    const FileAddress source = fileInHand();
    for (const auto& entry : m_listing) {
        if (!entry.isFolder && entry.name == source.name) return showMessage("Message", "File already exist.");
    }
    const bool move = m_buttonCopy && m_buttonCopy->currentTitle() == "Move Here";
    // Source, destination and kind are fixed now; later steps in the picker do not change the run.
    const FolderAddress destination = m_destination.current();
    m_transfer = SingleFileTransfer::create(source, destination,
                                            move ? SingleFileTransfer::Kind::Move : SingleFileTransfer::Kind::Copy);
    m_transferShowsBox = move;
    m_doneMessage.cancel();
    if (move) {
        showDownloadBox("Please wait");
        m_progressView->setFrame({17, 40, 250, 32});
    } else {
        postBanner(bannerText(source.storage, destination.storage));
    }
    startAnimatingActivityIndicator();
    auto self = sharedAs<AccessoryScreen>();
    auto run = m_transfer;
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
    postBanner(fraction);
}

void AccessoryScreen::transferEnded(const SingleFileTransfer::Outcome& outcome, bool showedBox) {
    const FolderAddress destination = m_transfer->destination();
    const FileAddress source = m_transfer->source();
    const auto kind = m_transfer->kind();
    m_transfer.reset();
    animatingActivityIndicatorHide();
    if (showedBox) closeDownloadBox();
    if (outcome.result == SingleFileTransfer::Result::Failed) {
        if (!showedBox) postBanner("Hide");
        return showMessage(outcome.title, outcome.message);
    }
    // A device folder attached for sync has changed: the file arrived there, or a move took it away.
    const auto documents = platform::foundation::AppHome::current().documents();
    if (destination.storage == Storage::Device) recordChangeInAttachedFolder(documents / destination.folder);
    if (source.storage == Storage::Device && kind == SingleFileTransfer::Kind::Move)
        recordChangeInAttachedFolder(documents / source.folder);
    const FolderAddress shown = m_destination.current();
    if (m_destination.storage() && shown.storage == destination.storage && shown.folder == destination.folder) {
        m_listing.push_back({outcome.storedName, false, {}});
        if (isViewLoaded()) m_table->reloadData();
    }
    NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    if (showedBox) return showMessage("Done", "File successfully moved");
    auto self = sharedAs<AccessoryScreen>();
    m_doneMessage = platform::foundation::RunLoop::main().postDelayed(
        platform::foundation::Seconds(kDoneMessageDelay), [self] { self->postBanner("Hide"); }, "accessory done message");
}
