#pragma once

#include <string>

// What a list screen hands the folder screen it opens before pushing it: the folder's path below the
// storage root for the device storage and Dropbox, its identifier and name for SkyDrive, its title
// and identifier for Google Drive. The folder screens implement it; the opener reaches it through
// the class registry.
class FolderLevelInputs {
public:
    virtual ~FolderLevelInputs() = default;
    virtual void setFolderPath(const std::string& path) = 0;
    virtual void setSkyDriveFolderId(const std::string& folderId) = 0;
    virtual void setSkyDriveFolderName(const std::string& name) = 0;
    virtual void setGoogleDriveFolderName(const std::string& name) = 0;
    virtual void setGoogleDriveFolderID(const std::string& folderId) = 0;
};
