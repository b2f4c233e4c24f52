#include "levels/FolderListScreen.h"

#include "state/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "actions/RenamingContent.h"

namespace ui = platform::ui;

namespace {

// What the rename worker keeps of the old name: "Folder" for a folder, else the text after the
// file name's last "."; a name without "." keeps nothing, so the typed text becomes the whole name.
std::string keptExtension(const std::string& name, bool isFolder) {
    if (isFolder) return RenamingContent::kFolderExtension;
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

// The rename starts with the report after the recognition (the finger moving, lifting or the press
// ending otherwise), and once per row build: a press that started a rename does nothing more.
void FolderListScreen::renameFile(ui::GestureRecognizer& recognizer) {
    const auto state = recognizer.state();
    if (state == ui::GestureState::Began) {
        // One rename per press where the level allows one: a new press may start the next.
        if (m_level.renamePerPress == levels::RenamePerPress::AtMostOne) m_recallRenameFile = false;
        return;
    }
    if (state != ui::GestureState::Changed && state != ui::GestureState::Ended && state != ui::GestureState::Cancelled) {
        return;
    }
    if (m_recallRenameFile) return;
    const auto pressed = recognizer.view();
    if (!pressed || pressed->tag() < 0) return;
    const int row = pressed->tag();
    const auto index = static_cast<std::size_t>(row);
    // The Photos entry is no folder of the person's: it is never renamed.
    if (index >= m_listing.size() || isPhotosEntry(m_listing[index]) || !m_storage) return;
    const ItemRecord record = m_listing[index];
    const bool started = *m_storage == Storage::Device ? renameLocalItem(record, row) : renameCloudItem(record, row);
    if (started && m_level.renamePerPress != levels::RenamePerPress::EveryReportAfterBegan) m_recallRenameFile = true;
}

bool FolderListScreen::renameLocalItem(const ItemRecord& record, int row) {
    const ListedItem item = listedRow(record, row);
    // A row without a name must never become a rename of the folder shown itself. Any other entry is
    // renamed by its own bytes, whatever characters it holds; only the new name must be a plain one.
    if (item.name().empty()) return false;
    auto worker = RenamingContent::create();
    worker->setDelegate(std::static_pointer_cast<RenamingContentDelegate>(sharedAs<FolderListScreen>()));
    worker->renameFileAtPathWithExtension(item, keptExtension(item.name(), item.isFolder));
    return true;
}

bool FolderListScreen::renameCloudItem(const ItemRecord& record, int row) {
    const ListedItem item = listedRow(record, row);
    if (item.name().empty()) return false;
    auto self = sharedAs<FolderListScreen>();
    if (m_storage == Storage::Dropbox) {
        // A name that is not one path component would rename something else than the row.
        if (auto safe = platform::foundation::safePathComponent(item.name()); !safe) {
            showAlert("Message", safe.error().message, "OK");
            return false;
        }
        auto worker = RenamingContent::create();
        worker->setDelegate(std::static_pointer_cast<RenamingContentDelegate>(self));
        worker->renameFolderOnDropboxAtPathWithFolderNameIsFolder(item);
        return true;
    }
    if (item.address.itemId.empty()) {
        platform::foundation::log("the " + std::string(storageTitle(item.address.storage)) + " row " +
                                  platform::foundation::displayableName(item.name()) + " carries no identifier to rename");
        return false;
    }
    if (m_storage == Storage::GoogleDrive) {
        auto worker = RenamingContent::create();
        worker->setDelegate(std::static_pointer_cast<RenamingContentDelegate>(self));
        worker->renameOnGoogleDrive(item);
        return true;
    }
    if (m_storage == Storage::SkyDrive) {
        // The worker shows its own box while the service answers; a spinner of the screen's would
        // turn on after a Cancel or a failure, which the worker does not report.
        auto worker = RenamingContent::create();
        worker->setDelegate(std::static_pointer_cast<RenamingContentDelegate>(self));
        worker->renameSkyDriveWithObjectIDWithExtension(item, keptExtension(item.name(), item.isFolder));
        return true;
    }
    return false;
}

void FolderListScreen::fileRenamedSuccessfully() {
    if (!m_leftStack) relistWhenShown();
}

void FolderListScreen::renamedItemChangedSinceListed() {
    if (!m_leftStack) relistWhenShown();
}

// The latch holds back the rest of the press that started the prompt; a prompt that ended without
// a rename lets the next press start one, even when no row is built meanwhile.
void FolderListScreen::renameEndedWithoutRename() {
    if (m_level.renamePerPress == levels::RenamePerPress::LatchUntilRowRebuild) m_recallRenameFile = false;
}
