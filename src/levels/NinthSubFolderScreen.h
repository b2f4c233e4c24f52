#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 9: a folder 9 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class NinthSubFolderScreen : public FolderListScreen {
public:
    static std::shared_ptr<NinthSubFolderScreen> create() { return std::shared_ptr<NinthSubFolderScreen>(new NinthSubFolderScreen); }
    // The folder's path below the storage root, nine names (device storage and Dropbox).
    void setInnerPathString(const std::string& path) { setFolderPath(path); }
    const std::string& innerPathString() const { return folderPath(); }

private:
    NinthSubFolderScreen() : FolderListScreen(levels::levelRow(levels::LevelId::L9), std::string(levels::levelRow(levels::LevelId::L9).nibName)) {}
};
