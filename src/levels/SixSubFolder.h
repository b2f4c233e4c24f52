#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 6: a folder 6 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class SixSubFolder : public FolderListScreen {
public:
    static std::shared_ptr<SixSubFolder> create() { return std::shared_ptr<SixSubFolder>(new SixSubFolder); }
    // The folder's path below the storage root, six names (device storage and Dropbox).
    void setInnerPathString(const std::string& path) { setFolderPath(path); }
    const std::string& innerPathString() const { return folderPath(); }

private:
    SixSubFolder() : FolderListScreen(levels::levelRow(levels::LevelId::L6), std::string(levels::levelRow(levels::LevelId::L6).nibName)) {}
};
