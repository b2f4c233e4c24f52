#pragma once

#include <memory>
#include <string>

#include "levels/FolderListScreen.h"

// Folder level 10: a folder 10 levels below the storage root, opened by the folder tap of the
// level above. Its folder rows open nothing. The navigation stack owns it.
class FinalInnerFolder : public FolderListScreen {
public:
    static std::shared_ptr<FinalInnerFolder> create() { return std::shared_ptr<FinalInnerFolder>(new FinalInnerFolder); }
    // The folder's path below the storage root, ten names (device storage and Dropbox).
    void setFinalPathString(const std::string& path) { setFolderPath(path); }
    const std::string& finalPathString() const { return folderPath(); }

private:
    FinalInnerFolder() : FolderListScreen(levels::levelRow(levels::LevelId::L10), std::string(levels::levelRow(levels::LevelId::L10).nibName)) {}
};
