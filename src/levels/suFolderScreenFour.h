#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 4: a folder 4 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class suFolderScreenFour : public FolderListScreen {
public:
    static std::shared_ptr<suFolderScreenFour> create() { return std::shared_ptr<suFolderScreenFour>(new suFolderScreenFour); }
    // The folder's path below the storage root, four names (device storage and Dropbox).
    void setInnerPathString(const std::string& path) { setFolderPath(path); }
    const std::string& innerPathString() const { return folderPath(); }

private:
    suFolderScreenFour() : FolderListScreen(levels::levelRow(levels::LevelId::L4), std::string(levels::levelRow(levels::LevelId::L4).nibName)) {}
};
