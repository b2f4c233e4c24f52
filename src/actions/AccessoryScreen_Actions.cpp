#include <system_error>

#include "actions/AccessoryScreen.h"
#include "actions/FailureCause.h"
#include "actions/SyncChangeRecord.h"
#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/ScratchFolder.h"
#include "state/StatusBannerHold.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/WholeFile.h"
#include "platform/ui/ProgressView.h"
#include "services/MimeTypes.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
namespace media = platform::media;
using platform::foundation::NotificationCenter;

namespace {

platform::foundation::Result<fs::path> deviceFolderOf(const FileAddress& file) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    const fs::path folder = (documents / file.folder).lexically_normal();
    if (!platform::foundation::isPathInside(documents, folder, true))
        return platform::foundation::Error{"AccessoryScreen", 1, "The folder is outside the device storage."};
    return folder;
}

// The device file the listing showed, by its own bytes: a name no plain path takes (a "\", a control
// character, bytes that are no UTF-8) still names that very file.
platform::foundation::Result<fs::path> devicePathOf(const FileAddress& file) {
    auto folder = deviceFolderOf(file);
    if (!folder.ok()) return folder.error();
    return platform::foundation::listedEntryPath(folder.value(), file.name);
}

std::optional<media::Bytes> readWhole(const fs::path& path) {
    auto bytes = platform::foundation::readWholeFile(path);
    if (!bytes) return std::nullopt;
    return std::move(bytes.value());
}

constexpr const char* kNoMailMessage = "No mail account is set up on this device.";

}  // namespace

void AccessoryScreen::fetchForAction(const FileAddress& file,
                                     std::function<void(std::shared_ptr<ScratchFolder>, fs::path)> then) {
    if (m_actionRequests) m_actionRequests->cancel();
    auto scratch = ScratchFolder::create();
    auto target = scratch.ok() ? scratch.value()->child(file.name) : platform::foundation::Result<fs::path>(scratch.error());
    if (!target.ok()) return showMessage("Error", withCause("File loading failed", target.error()));
    m_actionRequests = StorageRequests::create(actionSignIns());
    m_actionBannerHold.letGo();
    m_actionBannerHold.setSizes(m_listedSizeText, "");
    showDownloadBox("Please wait...", BoxShows::ActionDownload);
    startAnimatingActivityIndicator();
    auto self = sharedAs<AccessoryScreen>();
    auto requests = m_actionRequests;
    requests->fetch(
        file, target.value(),
        [self](double fraction) {
            if (self->m_progressView) self->m_progressView->setProgress(fraction);
            // The banner is a running copy's while there is one; this download is no run of its own.
            if (!self->m_transfer) self->m_actionBannerHold.offer(fraction);
        },
        [self, requests, folder = scratch.value(), path = target.value(), then,
         fromGoogleDrive = file.storage == Storage::GoogleDrive](platform::foundation::Status status) {
            if (self->m_actionRequests == requests) self->m_actionRequests.reset();
            if (status.ok() && fromGoogleDrive) self->rememberGoogleDriveFolderShown();
            if (self->m_boxShows == BoxShows::ActionDownload) self->closeDownloadBox();
            if (!self->m_transfer) {
                self->animatingActivityIndicatorHide();
                self->m_actionBannerHold.offer("Hide");
            }
            // A banner this download took before the copy started is not given back to it.
            self->m_actionBannerHold.letGo();
            if (!status.ok()) return self->showMessage("Error", withCause("File loading failed", status.error()));
            then(folder, path);
        });
}

void AccessoryScreen::preview(const FileAddress& file) {
    auto& state = AppDelegate::shared();
    if (file.storage == Storage::Device) {
        // The preview service finds a device file by the folder and name the state names.
        state.setAppendPathString(file.folder);
        state.setMyFileName(file.name);
        if (state.objPush()) state.objPush()->pushForQuickLook();
        return;
    }
    fetchForAction(file, [self = sharedAs<AccessoryScreen>(), name = file.name](std::shared_ptr<ScratchFolder>, fs::path path) {
        // The preview service shows Documents/TempFilesFolder/<name>: the program's own folder, never
        // the user's, into which the download is moved only once complete.
        if (auto placed = ScratchFolder::placeForPreview(path, name); !placed)
            return self->showMessage("Error", withCause("File loading failed", placed.error()));
        auto& state = AppDelegate::shared();
        state.setMyFileName(name);
        if (state.objPush()) state.objPush()->pushForQuickLook();
    });
}

void AccessoryScreen::mailFile(const FileAddress& file) {
    if (!media::MailComposeViewController::canSendMail()) return showMessage("Message", kNoMailMessage);
    auto compose = [self = sharedAs<AccessoryScreen>(), name = file.name](const fs::path& path,
                                                                        std::shared_ptr<ScratchFolder> copy) {
        auto bytes = readWhole(path);
        if (!bytes) return self->showMessage("Error", "File loading failed");
        auto composer = std::make_shared<media::MailComposeViewController>();
        // A mail names its attachment in UTF-8 text: a name that is not goes under its readable spelling.
        composer->addAttachmentData(std::move(*bytes), mimeTypeForFileName(name), platform::foundation::displayableName(name));
        // Only this screen's own temporary copy is removed when the composer closes.
        self->m_mailCopy = std::move(copy);
        self->presentMail(composer);
    };
    if (file.storage == Storage::Device) {
        auto path = devicePathOf(file);
        if (!path.ok()) return showMessage("Error", "File loading failed");
        return compose(path.value(), nullptr);
    }
    fetchForAction(file, [compose](std::shared_ptr<ScratchFolder> copy, fs::path path) { compose(path, copy); });
}

void AccessoryScreen::presentMail(std::shared_ptr<media::MailComposeViewController> composer) {
    composer->setMailComposeDelegate(sharedAs<AccessoryScreen>());
    m_composer = composer;
    m_keptWhileShowing.keep(sharedAs<AccessoryScreen>());
    // The composer fills the screen: the popover holding this screen would lie over it and take its
    // taps, so it closes first and the opener presents the composer.
    if (isOnScreen()) NotificationCenter::defaultCenter().post(notification_names::kdismissPopOverViewHome);
    presenter()->presentViewController(composer, true);
}

void AccessoryScreen::mailComposeControllerDidFinishWithResult(media::MailComposeViewController& controller,
                                                               media::MailComposeResult,
                                                               const std::optional<platform::foundation::Error>&) {
    const auto keptUntilReturn = sharedAs<AccessoryScreen>();
    m_keptWhileShowing.letGo();
    m_mailCopy.reset();
    controller.dismissViewController(true);
    m_composer.reset();
}

void AccessoryScreen::shareFileLink(const FileAddress& file) {
    auto mailLink = [self = sharedAs<AccessoryScreen>(), name = file.name](const std::string& link) {
        if (!media::MailComposeViewController::canSendMail()) return self->showMessage("Message", kNoMailMessage);
        auto composer = std::make_shared<media::MailComposeViewController>();
        composer->setMessageBody("Download file:" + name + "\n" + link, false);
        self->presentMail(composer);
    };
    switch (file.storage) {
        case Storage::Device: return;
        case Storage::GoogleDrive:
            if (m_webContentURL.empty()) return showMessage("Message", "This file has no link to share.");
            return mailLink(m_webContentURL);
        case Storage::Dropbox:
        case Storage::SkyDrive: {
            if (m_actionRequests) m_actionRequests->cancel();
            m_actionRequests = StorageRequests::create(actionSignIns());
            startAnimatingActivityIndicator();
            auto self = sharedAs<AccessoryScreen>();
            m_actionRequests->shareLink(file, [self, mailLink](platform::foundation::Result<std::string> link) {
                self->m_actionRequests.reset();
                self->animatingActivityIndicatorHide();
                if (!link.ok() || link.value().empty())
                    return self->showMessage("Message", "Operation failed.Please Try again latet.");
                mailLink(link.value());
            });
            return;
        }
    }
}

void AccessoryScreen::openInAction(const FileAddress& file) {
    if (file.storage == Storage::Device) {
        // A file the menu could not take would only close it again without a word.
        auto path = devicePathOf(file);
        std::error_code unreadable;
        if (!path.ok() || !fs::is_regular_file(path.value(), unreadable)) return showMessage("Error", "File loading failed");
        return openInFile(path.value(), nullptr);
    }
    fetchForAction(file, [self = sharedAs<AccessoryScreen>()](std::shared_ptr<ScratchFolder> copy, fs::path path) {
        self->openInFile(path, std::move(copy));
    });
}

void AccessoryScreen::openInFile(const fs::path& path, std::shared_ptr<ScratchFolder> temporaryCopy) {
    NotificationCenter::defaultCenter().post(notification_names::kdismissPopOverViewHome);
    m_openInCopy = std::move(temporaryCopy);
    m_documentController = media::DocumentInteractionController::interactionControllerWithURL(path);
    m_documentController->setDelegate(sharedAs<AccessoryScreen>());
    m_keptWhileShowing.keep(sharedAs<AccessoryScreen>());
    if (!m_documentController->presentOpenInMenuFromRect({0, 0, 0, 0}, *view(), true)) {
        showMessage("Message", "Sorry,appropriate appliaction  not found on device");
        endOpenIn();
    }
}

void AccessoryScreen::documentInteractionControllerDidEndSendingToApplication(media::DocumentInteractionController&,
                                                                              const std::string&) {
    m_openInCopy.reset();
}

void AccessoryScreen::documentInteractionControllerDidDismissOpenInMenu(media::DocumentInteractionController&) {
    endOpenIn();
}

// A device file is never removed here: only the temporary copy of a cloud file goes.
void AccessoryScreen::endOpenIn() {
    const auto keptUntilReturn = sharedAs<AccessoryScreen>();
    m_keptWhileShowing.letGo();
    m_openInCopy.reset();
    m_documentController.reset();
}

void AccessoryScreen::askToDelete() {
    m_deleteQuestion = std::make_shared<ui::AlertView>("Message", "This can't be undone. Delete file?",
                                                       std::weak_ptr<ui::AlertViewDelegate>(sharedAs<AccessoryScreen>()),
                                                       std::nullopt, std::vector<std::string>{"Cancel", "Delete"});
    m_deleteQuestion->show();
}

void AccessoryScreen::deleteFile() {
    // Without the file as the person tapped it there is nothing this delete may be bound to.
    if (!m_capturedFile) return showMessage("Error", "error while deleting file");
    if (m_actionRequests) m_actionRequests->cancel();
    m_actionRequests = StorageRequests::create(actionSignIns());
    startAnimatingActivityIndicator();
    auto self = sharedAs<AccessoryScreen>();
    const ListedItem item = *m_capturedFile;
    m_actionRequests->remove(item, [self, item](platform::foundation::Status status) {
        self->m_actionRequests.reset();
        self->animatingActivityIndicatorHide();
        if (!status.ok() && StorageRequests::isChangedSinceListed(status.error())) {
            // The file is left as it is; the folder shows what is there now.
            self->showMessage("Message", status.error().message);
            self->closePanel();
            NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
            return;
        }
        if (!status.ok()) return self->showMessage("Error", "error while deleting file");
        const auto storage = item.address.storage;
        // The folder counts the change whatever characters the name held: the delete went by its bytes.
        if (auto folder = deviceFolderOf(item.address); storage == Storage::Device && folder.ok())
            recordChangeInAttachedFolder(folder.value());
        if (storage == Storage::SkyDrive) self->showMessage("Message", "File deleted successfully");
        // The actions were for the file that is gone.
        self->closePanel();
        NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
    });
}
