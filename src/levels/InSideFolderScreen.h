#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 3: a folder 3 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class InSideFolderScreen : public FolderListScreen {
public:
    static std::shared_ptr<InSideFolderScreen> create() { return std::shared_ptr<InSideFolderScreen>(new InSideFolderScreen); }
    // The folder's path below the storage root, three names (device storage and Dropbox).
    void setInnerPathString(const std::string& path) { setFolderPath(path); }
    const std::string& innerPathString() const { return folderPath(); }

private:
    InSideFolderScreen() : FolderListScreen(levels::levelRow(levels::LevelId::L3), std::string(levels::levelRow(levels::LevelId::L3).nibName)) {}
};
