#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 8: a folder 8 levels below the storage root, opened by the folder tap of the
// level above. The navigation stack owns it.
class EighthSubFolder : public FolderListScreen {
public:
    static std::shared_ptr<EighthSubFolder> create() { return std::shared_ptr<EighthSubFolder>(new EighthSubFolder); }
    // The folder's path below the storage root, eight names (device storage and Dropbox).
    void setInnerPathString(const std::string& path) { setFolderPath(path); }
    const std::string& innerPathString() const { return folderPath(); }

private:
    EighthSubFolder() : FolderListScreen(levels::levelRow(levels::LevelId::L8), std::string(levels::levelRow(levels::LevelId::L8).nibName)) {}
};
