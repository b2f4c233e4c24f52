#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 1: a folder directly below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class FolderItemList : public FolderListScreen {
public:
    static std::shared_ptr<FolderItemList> create() { return std::shared_ptr<FolderItemList>(new FolderItemList); }
    // The folder's name, directly below the storage root (device storage and Dropbox).
    void setStringFolderName(const std::string& path) { setFolderPath(path); }
    const std::string& stringFolderName() const { return folderPath(); }

private:
    FolderItemList() : FolderListScreen(levels::levelRow(levels::LevelId::L1), std::string(levels::levelRow(levels::LevelId::L1).nibName)) {}
};
