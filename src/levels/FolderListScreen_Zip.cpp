#include "levels/FolderListScreen.h"

#include "actions/SyncChangeRecord.h"
#include "platform/foundation/PathSafety.h"
#include "services/ZipContent.h"
#include "state/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"

// The archive "<name>.zip" is written beside the one ticked item by the zip worker, behind its own
// "Zipping files..." box whose Cancel stops it; the worker reports a failure and leaves no partial
// archive. It replaces a file of its name only in the version this listing showed. The folder is
// listed again once the archive is written.
void FolderListScreen::alertForZippingFile() {
    if (m_storage != Storage::Device) {
        if (const auto& notice = m_level.zipRemoteNotice) {
            showAlert(std::string(notice->title), std::string(notice->message), std::string(notice->button));
        }
        return;
    }
    const auto rows = tickedRows();
    if (rows.size() != 1) {
        showAlert("Message", "Please select one item to zip.", "OK");
        return;
    }
    const std::string name = nameAt(rows.front());
    auto folder = localFolder();
    if (!folder || !platform::foundation::containedChild(folder.value(), name) ||
        !platform::foundation::safePathComponent(name + ".zip")) {
        showAlert("Message", "\"" + platform::foundation::displayableName(name) + "\" cannot be zipped here.", "OK");
        return;
    }
    auto worker = ZipContent::create();
    worker->setArchiveAsListed(listedFileNamed(name + ".zip"));
    // A new archive inside a folder attached for sync is a change there, even once the screen is gone.
    worker->setCompletion([weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>()), shown = folder.value()](bool written) {
        if (written) recordChangeInAttachedFolder(shown);
        if (auto screen = weak.lock()) screen->zipFinished(written);
    });
    worker->zipFileAtPathWithFileNameIsDiretory(m_folderPath, name, isFolderRow(rows.front()));
    platform::foundation::NotificationCenter::defaultCenter().post(notification_names::kRunStarted);
    m_selection.clear();
    if (m_table) m_table->reloadData();
}

void FolderListScreen::zipFinished(bool written) {
    if (written) relistWhenShown();
}
