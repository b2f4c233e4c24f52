#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 5: a folder 5 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class FifthSubFolderScreen : public FolderListScreen {
public:
    static std::shared_ptr<FifthSubFolderScreen> create() { return std::shared_ptr<FifthSubFolderScreen>(new FifthSubFolderScreen); }
    // The folder's path below the storage root, five names (device storage and Dropbox).
    void setInnerPathString(const std::string& path) { setFolderPath(path); }
    const std::string& innerPathString() const { return folderPath(); }

private:
    FifthSubFolderScreen() : FolderListScreen(levels::levelRow(levels::LevelId::L5), std::string(levels::levelRow(levels::LevelId::L5).nibName)) {}
};
