#pragma once

// Keys of the user defaults; each constant's identifier is the stored key itself, spelling included,
// because the stored settings and sync registry of earlier runs are read back by these exact texts.
namespace user_default_keys {

inline constexpr const char* kshowBackButton = "showBackButton";
inline constexpr const char* kLogin = "Login";
inline constexpr const char* kfromDropBoxList = "fromDropBoxList";
inline constexpr const char* kAlertAppear = "AlertAppear";
inline constexpr const char* kfolderNameField = "folderNameField";
inline constexpr const char* kNewFolderName = "NewFolderName";
inline constexpr const char* kbaddgeCount = "baddgeCount";
inline constexpr const char* kDropBoxPath = "DropBoxPath";
inline constexpr const char* kDictionary = "Dictionary";
inline constexpr const char* kModifiedDictionary = "ModifiedDictionary";
inline constexpr const char* kDropboxSyncFiles = "DropboxSyncFiles";
inline constexpr const char* kDropboxSyncFolders = "DropboxSyncFolders";
inline constexpr const char* kdropboxSyncPath = "dropboxSyncPath";
inline constexpr const char* kattachedLoaclPath = "attachedLoaclPath";
inline constexpr const char* kNewOperation = "NewOperation";
inline constexpr const char* kLocalOperation = "LocalOperation";
inline constexpr const char* kstringForGDriveFolderID = "stringForGDriveFolderID";
inline constexpr const char* kDownloadingFileFromGdrive = "DownloadingFileFromGdrive";
inline constexpr const char* kDownloadFileForCopy = "DownloadFileForCopy";
inline constexpr const char* kUploadingFileOnGdrive = "UploadingFileOnGdrive";
inline constexpr const char* kArrayOfUploadFiles = "ArrayOfUploadFiles";

}  // namespace user_default_keys
