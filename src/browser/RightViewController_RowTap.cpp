/*
 * Turns a tap on a row into either a tick in the selection or the opening of what the row shows.
 * In edit mode the tap flips the row's entry in m_dataDictionary. Otherwise openRow reads the
 * local listing if it has rows and the cloud listing if not, and the record's keys decide between
 * a file preview and a folder screen. For cloud rows the app delegate's mode string picks the
 * service. Names and paths are handed over through the app delegate and the FolderLevelInputs
 * setters, so they are set before the screen is pushed or the preview service is called.
 */
#include "browser/RightViewController.h"

#include <algorithm>
#include <cctype>
#include <typeinfo>

#include "app/state/AppDelegate.h"
#include "app/state/ControllerClasses.h"
#include "browser/FileTypeIcon.h"
#include "browser/FolderLevelInputs.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Label.h"
#include "services/CountFolderToSync.h"

namespace ui = platform::ui;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for a negative char, which
// a non-ASCII byte in a file name can be. "ZIP" and "Zip" both come out as "zip".
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

void RightViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    // A tap while the panel is open is spent on removing it: no row is ticked or opened.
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

void RightViewController::toggleRowSelection(ui::TableView& table, int row) {
    // The Photos entry has no check button: ticking it unseen would let a later delete or zip act on
    // a folder named Photos in Documents that the person never chose.
    if (row == 0 && !m_arrayofFolders.empty()) return;
    // Selection keys are row numbers as text, "3" for row 3. selectItem and addCheckButton build
    // them the same way, so a tap on the row and a tap on its button share one selection.
    const std::string key = std::to_string(row);
    std::shared_ptr<ui::Button> checkButton;
    if (auto cell = table.cellForRowAtIndexPath({0, row})) {
        for (const auto& view : cell->contentView()->subviews()) {
            // The exact type is compared, so a class derived from Button would not be taken for
            // the check button. If no button is found, the selection still changes and the reload
            // below draws it.
            if (typeid(*view) == typeid(ui::Button)) checkButton = std::static_pointer_cast<ui::Button>(view);
        }
    }
    const bool select = !m_dataDictionary.contains(key);
    if (checkButton) checkButton->setImage(ui::Image::named(select ? "checkButton.png" : "whiteCircleImage.png"));
    if (select) {
        m_dataDictionary[key] = "Selected";
    } else {
        m_dataDictionary.erase(key);
    }
    table.reloadData();
}

void RightViewController::openRow(ui::TableView& table, int row) {
    m_openDocfromDropbox = false;
    if (auto cell = table.cellForRowAtIndexPath({0, row})) {
        for (const auto& view : cell->contentView()->subviews()) {
            if (typeid(*view) == typeid(ui::Label)) static_cast<ui::Label&>(*view).setTextColor(ui::Color::whiteColor());
        }
    }
    if (row < 0) return;
    const auto index = static_cast<std::size_t>(row);
    // A local listing with rows settles the tap alone: an index past its end opens nothing instead
    // of falling through to the cloud listing.
    if (!m_arrayofFolders.empty()) {
        if (index >= m_arrayofFolders.size()) return;
        const ItemRecord& record = m_arrayofFolders[index];
        if (record.contains(fileKey(row))) {
            previewLocalFile(valueOf(record, fileKey(row)));
        } else if (record.contains(folderKey(row))) {
            // Row 0 of the local listing is the Photos entry, which has no folder in Documents and
            // opens the album screen instead.
            if (row == 0) {
                pushPhotoAlbum();
            } else {
                openLocalFolder(valueOf(record, folderKey(row)));
            }
        }
        return;
    }
    if (index >= m_arrListFile.size()) return;
    // This is a copy, so the record stays whole even if the listing is replaced while the row is
    // being opened.
    const ItemRecord record = m_arrListFile[index];
    if (record.contains(folderKey(row))) {
        openCloudFolder(record, valueOf(record, folderKey(row)));
        return;
    }
    if (!record.contains(fileKey(row))) return;
    const std::string name = valueOf(record, fileKey(row));
    // The zip refusal comes before the mode is read, so it holds for every service.
    if (lowercased(FileTypeIcon::lastDotPart(name)) == "zip") {
        showAlert("Message", "Can't preview .zip format files", "OK");
        return;
    }
    const std::string& mode = m_objAppdel->stringToSetScreen();
    if (mode == "fromDropBox") {
        previewDropboxFile(name);
    } else if (mode == "fromSkyDrive") {
        previewSkyDriveFile(record, name);
    } else if (mode == "fromGoogleDrive") {
        previewGoogleDriveFile(record, row, name);
    }
}

void RightViewController::previewLocalFile(const std::string& name) {
    // The names are stored before the zip question is put, because the answer reaches the alert's
    // delegate only after this method has returned.
    m_objAppdel->setStrFileName(name);
    m_objAppdel->setStrNewFile("Old");
    m_objAppdel->setMyFileName(name);
    if (FileTypeIcon::lastDotPart(name) == "zip") {
        std::make_shared<ui::AlertView>("Message", "Do you want to UnZIP File",
                                        std::weak_ptr<ui::AlertViewDelegate>(sharedAs<RightViewController>()),
                                        std::nullopt, std::vector<std::string>{"Cancel", "OK"})
            ->show();
        return;
    }
    // The empty path stands for Documents itself; openLocalFolder stores "/" and the folder's name
    // here for the level below.
    m_objAppdel->setAppendPathString("");
    callPreviewService();
}

void RightViewController::callPreviewService() {
    if (auto push = m_objAppdel->objPush()) {
        push->pushForQuickLook();
    } else {
        platform::foundation::log("no preview service to show " + m_objAppdel->myFileName());
    }
}

// Gives null, after logging, when the class cannot be made or does not implement
// FolderLevelInputs. Callers must check before using the result.
std::shared_ptr<FolderLevelInputs> RightViewController::makeFolderLevel() {
    auto inputs = std::dynamic_pointer_cast<FolderLevelInputs>(
        ControllerClasses::make(kFolderLevelClassName, kFolderLevelClassName));
    if (!inputs) platform::foundation::log(std::string("screen not available: ") + kFolderLevelClassName);
    return inputs;
}

void RightViewController::pushScreen(const std::shared_ptr<ui::ViewController>& next) {
    if (auto nav = navigationController()) nav->pushViewController(next, true);
}

void RightViewController::pushPhotoAlbum() {
    auto albums = ControllerClasses::make(kPhotoAlbumClassName, kPhotoAlbumClassName);
    if (!albums) {
        platform::foundation::log(std::string("screen not available: ") + kPhotoAlbumClassName);
        return;
    }
    pushScreen(albums);
}

void RightViewController::openLocalFolder(const std::string& name) {
    auto level = makeFolderLevel();
    // Leaving here, before the app delegate is touched, keeps its path and synced flag as they
    // were when no screen can be shown.
    if (!level) return;
    const std::string path = (platform::foundation::AppHome::current().documents() / name).string();
    if (CountFolderToSync::getValueForKey(path) || CountFolderToSync::isFolderModified(path)) {
        m_objAppdel->setIsFromSyncedFolder(true);
    }
    level->setStringFolderName(name);
    m_objAppdel->setAppendPathString("/" + name);
    // The level is held through its inputs interface, so it is cast back across to the view
    // controller that the navigation stack takes.
    pushScreen(std::dynamic_pointer_cast<ui::ViewController>(level));
}

void RightViewController::openCloudFolder(const ItemRecord& record, const std::string& name) {
    const std::string& mode = m_objAppdel->stringToSetScreen();
    // The two keys differ in case as well as in service: "objectId" for SkyDrive, "ObjectID" for
    // Google Drive. Dropbox folders are found by name and leave this null; an unknown mode also
    // leaves it null and is turned away on the next line.
    const char* identifierKey = mode == "fromSkyDrive" ? "objectId" : mode == "fromGoogleDrive" ? "ObjectID" : nullptr;
    if (mode != "fromDropBox" && !identifierKey) return;
    // A row without its service identifier names no folder the level screen could list.
    if (identifierKey && valueOf(record, identifierKey).empty()) {
        platform::foundation::log("the folder row " + name + " carries no identifier");
        return;
    }
    auto level = makeFolderLevel();
    if (!level) return;
    if (mode == "fromDropBox") {
        level->setStringFolderName(name);
    } else if (mode == "fromSkyDrive") {
        level->setSkyDriveFolderId(valueOf(record, identifierKey));
        level->setSkyDriveFolderName(name);
    } else {
        level->setGoogleDriveFolderName(name);
        level->setGoogleDriveFolderID(valueOf(record, identifierKey));
    }
    pushScreen(std::dynamic_pointer_cast<ui::ViewController>(level));
}
