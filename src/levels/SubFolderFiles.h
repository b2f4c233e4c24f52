#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 2: a folder 2 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class SubFolderFiles : public FolderListScreen {
public:
    static std::shared_ptr<SubFolderFiles> create() { return std::shared_ptr<SubFolderFiles>(new SubFolderFiles); }
    // The folder's path below the storage root, two names (device storage and Dropbox).
    void setPathString(const std::string& path) { setFolderPath(path); }
    const std::string& pathString() const { return folderPath(); }

private:
    SubFolderFiles() : FolderListScreen(levels::levelRow(levels::LevelId::L2), std::string(levels::levelRow(levels::LevelId::L2).nibName)) {}
};
