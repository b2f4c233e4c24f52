#include "levels/FolderListScreen.h"

#include <optional>
#include <string>
#include <typeinfo>

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/FileTypeIcon.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/LinkDestination.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathSafety.h"
#include "platform/ui/Label.h"

namespace ui = platform::ui;

namespace {

constexpr const char* kPhotoAlbumClassName = "PhotoAlbum";

// What a tap on a link of the person's says where the link leads nowhere it can be opened; nothing
// for any other item. The target's own path is this machine's, and is not shown.
std::optional<std::string> linkAstrayText(platform::foundation::LinkDestination leads, const std::string& name) {
    using platform::foundation::LinkDestination;
    const std::string shown = "\"" + platform::foundation::displayableName(name) + "\" is a link ";
    switch (leads) {
        case LinkDestination::Nowhere: return shown + "to an item that is not there.";
        case LinkDestination::ToItself: return shown + "that leads back to itself.";
        case LinkDestination::Outside: return shown + "to an item outside Documents, which Velt Files does not open.";
        case LinkDestination::NotALink:
        case LinkDestination::Inside: break;
    }
    return std::nullopt;
}

}  // namespace

void FolderListScreen::tableViewDidSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (isPanelOpen()) {
        removeScrollViewFromSuperView();
        return;
    }
    if (m_isEditButtonPressed) {
        toggleRowSelection(table, indexPath.row);
    } else {
        openRow(table, indexPath.row);
    }
    removeScrollViewFromSuperView();
}

void FolderListScreen::toggleRowSelection(ui::TableView& table, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_listing.size()) return;
    // The Photos entry has no check button: ticking it unseen would let a later delete or zip act on
    // a folder named Photos in Documents that the person never chose.
    if (isPhotosEntry(m_listing[static_cast<std::size_t>(row)])) return;
    std::shared_ptr<ui::Button> checkButton;
    if (auto cell = table.cellForRowAtIndexPath({0, row})) {
        for (const auto& view : cell->contentView()->subviews()) {
            const ui::View& shown = *view;
            if (typeid(shown) == typeid(ui::Button)) checkButton = std::static_pointer_cast<ui::Button>(view);
        }
    }
    forgetBuiltRow(row);
    const bool ticked = toggleTick(row);
    if (checkButton) checkButton->setImage(ui::Image::named(ticked ? "checkButton.png" : "whiteCircleImage.png"));
    table.reloadData();
}

void FolderListScreen::openRow(ui::TableView& table, int row) {
    m_openDocfromDropbox = false;
    if (auto cell = table.cellForRowAtIndexPath({0, row})) {
        forgetBuiltRow(row);
        for (const auto& view : cell->contentView()->subviews()) {
            ui::View& shown = *view;
            if (typeid(shown) == typeid(ui::Label)) static_cast<ui::Label&>(shown).setTextColor(ui::Color::whiteColor());
        }
    }
    if (row < 0 || static_cast<std::size_t>(row) >= m_listing.size() || !m_storage) return;
    const ItemRecord record = m_listing[static_cast<std::size_t>(row)];
    if (*m_storage == Storage::Device && !isPhotosEntry(record)) {
        const std::string name = valueOf(record, record.contains(folderKey(row)) ? folderKey(row) : fileKey(row));
        const auto folder = localFolder();
        const auto entry = folder ? platform::foundation::listedEntryPath(folder.value(), name)
                                  : platform::foundation::Result<std::filesystem::path>(folder.error());
        if (entry) {
            const auto documents = platform::foundation::AppHome::current().documents();
            if (auto astray = linkAstrayText(platform::foundation::linkDestination(documents, entry.value()), name)) {
                showAlert("Message", *astray, "OK");
                table.reloadData();
                return;
            }
        }
    }
    if (record.contains(folderKey(row))) {
        if (isPhotosEntry(record)) {
            pushPhotoAlbum();
        } else if (m_level.nextClassName.empty()) {
            // The last level opens no folder: the row is drawn again as it was before the tap, rather
            // than stay lit as if something had opened.
            table.reloadData();
        } else {
            openFolder(record, valueOf(record, folderKey(row)));
        }
        return;
    }
    if (!record.contains(fileKey(row))) return;
    const std::string name = valueOf(record, fileKey(row));
    switch (*m_storage) {
        case Storage::Device: previewLocalFile(listedRow(record, row)); return;
        case Storage::Dropbox:
        case Storage::SkyDrive:
        case Storage::GoogleDrive: break;
    }
    if (lowercased(FileTypeIcon::lastDotPart(name)) == "zip") {
        showAlert("Message", "Can't preview .zip format files", "OK");
        return;
    }
    switch (*m_storage) {
        case Storage::Device: return;
        case Storage::Dropbox: previewDropboxFile(name); return;
        case Storage::SkyDrive: previewSkyDriveFile(record, name); return;
        case Storage::GoogleDrive: previewGoogleDriveFile(record, row, name); return;
    }
}

void FolderListScreen::previewLocalFile(const ListedItem& tapped) {
    const std::string& name = tapped.name();
    m_objAppdel->setStrFileName(name);
    m_objAppdel->setStrNewFile("Old");
    m_objAppdel->setMyFileName(name);
    if (FileTypeIcon::lastDotPart(name) == "zip") {
        m_unzipArchiveName = name;
        m_unzipArchiveListed = tapped;
        noteFilesTheUnzipWouldReplace(tapped);
        std::make_shared<ui::AlertView>("Message", "Do you want to UnZIP File",
                                        std::weak_ptr<ui::AlertViewDelegate>(sharedAs<FolderListScreen>()), std::nullopt,
                                        std::vector<std::string>{std::string(m_level.unzipQuestionCancel), "OK"})
            ->show();
        return;
    }
    m_objAppdel->setAppendPathString(m_folderPath);
    // A file removed since the listing would open an empty preview: the person is told, and sees the
    // folder as it is now. The entry is looked up by its own bytes, as the listing read it: a name no
    // plain path takes (a "\", a control character, bytes that are no UTF-8) is still that file.
    const auto folder = localFolder();
    const auto file = folder ? platform::foundation::listedEntryPath(folder.value(), name)
                             : platform::foundation::Result<std::filesystem::path>(folder.error());
    std::error_code missing;
    if (!file || !std::filesystem::exists(file.value(), missing)) return fileNoLongerThere(name);
    callPreviewService();
}

void FolderListScreen::fileNoLongerThere(const std::string& name) {
    showAlert("Message", "\"" + platform::foundation::displayableName(name) + "\" is no longer in this folder.", "OK");
    if (m_table) m_table->reloadData();
    relistWhenShown();
}

void FolderListScreen::callPreviewService() {
    if (auto push = m_objAppdel->objPush()) {
        push->pushForQuickLook();
    } else {
        platform::foundation::log("no preview service to show " + m_objAppdel->myFileName());
    }
}

void FolderListScreen::pushScreen(const std::shared_ptr<ui::ViewController>& next) {
    if (auto nav = navigationController()) nav->pushViewController(next, true);
}

void FolderListScreen::pushPhotoAlbum() {
    auto albums = ControllerClasses::make(kPhotoAlbumClassName, kPhotoAlbumClassName);
    if (!albums) {
        showAlert("Message", "The photo albums are not available yet.", "OK");
        return;
    }
    pushScreen(albums);
}

// The next level gets the folder by path (device, Dropbox) or by identifier (SkyDrive, Google Drive).
// A name that is not one safe path component could make the path name another folder than the row,
// so such a folder is not opened.
void FolderListScreen::openFolder(const ItemRecord& record, const std::string& name) {
    if (!m_storage) return;
    const std::string className(m_level.nextClassName);
    std::string identifier;
    switch (*m_storage) {
        case Storage::Device:
        case Storage::Dropbox:
            if (auto safe = platform::foundation::safePathComponent(name); !safe) {
                showAlert("Message", safe.error().message, "OK");
                return;
            }
            break;
        case Storage::SkyDrive: identifier = valueOf(record, "objectId"); break;
        case Storage::GoogleDrive: identifier = valueOf(record, "ObjectID"); break;
    }
    const bool byIdentifier = !traits(*m_storage).namesByPath;
    if (byIdentifier && identifier.empty()) {
        platform::foundation::log("the folder row " + platform::foundation::displayableName(name) + " carries no identifier");
        return;
    }
    auto next = ControllerClasses::make(className, className);
    auto inputs = std::dynamic_pointer_cast<FolderLevelInputs>(next);
    if (!inputs) {
        platform::foundation::log("screen not available: " + className);
        return;
    }
    switch (*m_storage) {
        case Storage::Device:
        case Storage::Dropbox: {
            const std::string path = m_folderPath.empty() ? name : m_folderPath + "/" + name;
            inputs->setFolderPath(path);
            m_objAppdel->setAppendPathString(path);
            break;
        }
        case Storage::SkyDrive:
            inputs->setSkyDriveFolderId(identifier);
            inputs->setSkyDriveFolderName(name);
            break;
        case Storage::GoogleDrive:
            inputs->setGoogleDriveFolderName(name);
            inputs->setGoogleDriveFolderID(identifier);
            break;
    }
    pushScreen(next);
}
