#include "browser/RightViewController.h"

#include "app/state/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "services/CreateGDriveFolder.h"
#include "services/RenamingContent.h"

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
void RightViewController::renameFile(ui::GestureRecognizer& recognizer) {
    const auto state = recognizer.state();
    if (state != ui::GestureState::Changed && state != ui::GestureState::Ended && state != ui::GestureState::Cancelled) {
        return;
    }
    if (m_recallRenameFile) return;
    const auto pressed = recognizer.view();
    if (!pressed || pressed->tag() < 0) return;
    const int row = pressed->tag();
    const auto index = static_cast<std::size_t>(row);
    bool started = false;
    if (index < m_arrayofFolders.size()) {
        started = renameLocalItem(m_arrayofFolders[index], row);
    } else if (index < m_arrListFile.size()) {
        started = renameCloudItem(m_arrListFile[index], row);
    }
    if (started) m_recallRenameFile = true;
}

bool RightViewController::renameLocalItem(const ItemRecord& record, int row) {
    const bool isFolder = record.contains(folderKey(row));
    const std::string name = valueOf(record, isFolder ? folderKey(row) : fileKey(row));
    // A row without a name must never become a rename of Documents itself.
    auto path = platform::foundation::containedChild(platform::foundation::AppHome::current().documents(), name);
    if (!path) return false;
    auto worker = RenamingContent::create();
    worker->setDelegate(std::static_pointer_cast<RenamingContentDelegate>(sharedAs<RightViewController>()));
    worker->renameFileAtPathWithExtension(path.value().string(), keptExtension(name, isFolder));
    return true;
}

bool RightViewController::renameCloudItem(const ItemRecord& record, int row) {
    const bool isFolder = record.contains(folderKey(row));
    const std::string name = valueOf(record, isFolder ? folderKey(row) : fileKey(row));
    if (name.empty()) return false;
    auto self = sharedAs<RightViewController>();
    const std::string& mode = m_objAppdel->stringToSetScreen();
    if (mode == "fromDropBox") {
        auto worker = RenamingContent::create();
        worker->setDelegate(std::static_pointer_cast<RenamingContentDelegate>(self));
        worker->renameFolderOnDropboxAtPathWithFolderNameIsFolder("/", name, isFolder);
        return true;
    }
    if (mode == "fromGoogleDrive") {
        const std::string identifier = valueOf(record, "ObjectID");
        if (identifier.empty()) return false;
        auto worker = CreateGDriveFolder::create();
        worker->setGDriveFolderDelegate(std::static_pointer_cast<GoogleDriveNewFolder>(self));
        worker->setGoogleDriveFileID(identifier);
        worker->setRenameFileName(isFolder ? std::string() : name);
        worker->renameFileOnGoogleDrive();
        return true;
    }
    if (mode == "fromSkyDrive") {
        const std::string identifier = valueOf(record, "objectId");
        if (identifier.empty()) {
            platform::foundation::log("the SkyDrive row " + name + " carries no identifier to rename");
            return false;
        }
        startSpinner();
        auto worker = RenamingContent::create();
        worker->setDelegate(std::static_pointer_cast<RenamingContentDelegate>(self));
        worker->renameSkyDriveWithObjectIDWithExtension(identifier, keptExtension(name, isFolder));
        return true;
    }
    return false;
}

void RightViewController::fileRenamedSuccessfully() { showFolderAndFiles(); }

void RightViewController::googleDriveFileRenamed(bool renamed) {
    if (renamed) {
        viewWillAppear(true);
    } else {
        stopSpinner();
    }
}
