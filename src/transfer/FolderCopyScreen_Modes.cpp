#include "transfer/FolderCopyScreen.h"

#include <algorithm>
#include <filesystem>

#include "actions/FailureCause.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PhotoAsset.h"
#include "transfer/PhotoCopyRun.h"
#include "actions/TransferSizes.h"
#include "transfer/SyncAttach.h"

namespace fs = std::filesystem;

void FolderCopyScreen::confirmPhotoCopy() {
    if (m_handOver.photos.empty()) return showMessage("Message", "Please select photos first.");
    const FolderAddress destination = m_destination.current();
    m_photoRun = PhotoCopyRun::create(m_handOver.photos, destination);
    std::int64_t bytes = 0;
    for (const auto& photo : m_handOver.photos) bytes += static_cast<std::int64_t>(photo->defaultRepresentationSize());
    // The total reaches the banner only if this copy shows there.
    m_bannerHold.setSizes("", totalSizeText(bytes));
    showOverlay("Copying... Please wait");
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kRunStarted);
    // A device folder, and Google Drive, whose upload reports in the overlay, show the copy there only.
    if (destination.storage == Storage::Dropbox || destination.storage == Storage::SkyDrive) {
        m_bannerHold.take();
        m_bannerHold.post("Show");
        m_bannerHold.post("FileOperation/Uploading...");
    }
    startSpinner();
    auto weak = std::weak_ptr<FolderCopyScreen>(sharedAs<FolderCopyScreen>());
    m_photoRun->start(
        [weak](double fraction) {
            if (auto self = weak.lock()) {
                self->setOverlayProgress(fraction);
                self->m_bannerHold.post(fraction);
            }
        },
        [weak, destination](const PhotoCopyRun::Outcome& answer) {
            // The run goes with endRun(); its answer is kept here.
            const PhotoCopyRun::Outcome outcome = answer;
            auto self = weak.lock();
            if (!self) return;
            self->m_photoRun.reset();
            self->endRun(outcome.succeeded);
            self->recordDeviceChanges(destination, outcome.stored.size());
            for (std::size_t i = 0; i < outcome.alreadyThere.size(); ++i) self->showMessage("Message", "Image already exist");
            if (!outcome.succeeded) {
                // A folder changed since it was listed is told in the run's own words; a request that
                // failed in the storage's words for it, then the cause on a line of its own, then the
                // photos not sent.
                using FolderCheck = PhotoCopyRun::Outcome::FolderCheck;
                if (outcome.folderCheck == FolderCheck::Changed) return self->showMessage("Message", outcome.message);
                const auto& cause = outcome.clientError;
                AlertText alert{"Error", withCause(outcome.message, cause)};
                if (cause && outcome.folderCheck == FolderCheck::UncheckedAfter)
                    alert = arrivedUncheckedAlert(outcome.failedName, Storage::Device, destination.storage, false, false, *cause);
                else if (cause && outcome.failedRequest)
                    alert = failedRequestAlert(TransferScreen::PhotoCopy, *outcome.failedRequest, Storage::Device,
                                               destination.storage, false, *cause);
                const auto notSent = outcome.notSent.find_first_not_of(' ');
                if (notSent != std::string::npos) alert.message += "\n" + outcome.notSent.substr(notSent);
                return self->showMessage(alert.title, alert.message);
            }
            // Every destination says the photos arrived; the iPhone's chooser closes over the grid.
            self->closeChooserOnPhone();
            self->showMessage("Message", "Photos successfully copied.", "DONE");
        });
}

void FolderCopyScreen::confirmSyncAttach() {
    if (m_stringToSetTitle != "iPad") return;
    // Without a chosen Dropbox folder there is nothing to attach.
    const auto folder = std::find_if(m_handOver.items.begin(), m_handOver.items.end(),
                                     [](const TransferItem& item) { return item.listed.isFolder; });
    if (folder == m_handOver.items.end()) return showMessage("Message", "Please select a Dropbox folder to sync.");
    if (!platform::foundation::safePathComponent(folder->listed.name()).ok())
        return showMessage("Message", "The folder name \"" + platform::foundation::displayableName(folder->listed.name()) +
                                          "\" can't be used on the device.");
    auto& defaults = platform::foundation::UserDefaults::standardUserDefaults();
    // The engine takes its folders from shared defaults: a sync already running must finish first.
    if (!defaults.stringForKey(user_default_keys::kdropboxSyncPath).empty())
        return showMessage("Message", "A sync is running. Please try again when it has finished.");
    std::string dropboxFolder = m_handOver.sourceFolder;
    while (!dropboxFolder.empty() && dropboxFolder.front() == '/') dropboxFolder.erase(dropboxFolder.begin());
    while (!dropboxFolder.empty() && dropboxFolder.back() == '/') dropboxFolder.pop_back();
    SyncAttach::Pair pair{"/" + (dropboxFolder.empty() ? folder->listed.name() : dropboxFolder + "/" + folder->listed.name()),
                          m_destination.current().folder, folder->listed.id};
    auto attach = SyncAttach::create(pair, runSignIns().dropbox);
    // The first run fills an empty device copy; an existing folder of that name is the person's own.
    std::error_code error;
    if (fs::exists(platform::foundation::AppHome::current().documents() / attach->deviceFolder(), error))
        return showMessage("Message", "A folder named \"" + folder->listed.name() +
                                          "\" already exists here. Please choose another folder.");
    m_syncAttach = attach;
    auto weak = std::weak_ptr<FolderCopyScreen>(sharedAs<FolderCopyScreen>());
    attach->start([weak](const SyncAttach::Outcome& outcome) {
        if (auto self = weak.lock()) {
            self->m_syncAttach.reset();
            if (self->m_stringToSetTitle != kNoSelection) self->listShownFolder();
            if (outcome.attached) self->closeChooserOnPhone();
            self->showMessage("Message", outcome.message);
        }
    });
}
