#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 7: a folder 7 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class SeventhSubFolder : public FolderListScreen {
public:
    static std::shared_ptr<SeventhSubFolder> create() { return std::shared_ptr<SeventhSubFolder>(new SeventhSubFolder); }
    // The folder's path below the storage root, seven names (device storage and Dropbox).
    void setInnerPathString(const std::string& path) { setFolderPath(path); }
    const std::string& innerPathString() const { return folderPath(); }

private:
    SeventhSubFolder() : FolderListScreen(levels::levelRow(levels::LevelId::L7), std::string(levels::levelRow(levels::LevelId::L7).nibName)) {}
};
