#pragma once

#include <string>

// What a list screen hands the first folder level screen before pushing it: the folder's name for the
// device storage and Dropbox, its identifier and name for SkyDrive, its title and identifier for
// Google Drive. The level screen implements it; the root reaches it through the class registry.
class FolderLevelInputs {
public:
    virtual ~FolderLevelInputs() = default;
    virtual void setStringFolderName(const std::string& name) = 0;
    virtual void setSkyDriveFolderId(const std::string& folderId) = 0;
    virtual void setSkyDriveFolderName(const std::string& name) = 0;
    virtual void setGoogleDriveFolderName(const std::string& name) = 0;
    virtual void setGoogleDriveFolderID(const std::string& folderId) = 0;
};
