#pragma once

#include <string>

// What a screen hears from a Google Drive item worker. Every job ends with exactly one of these
// answers (a move within Google Drive sends its two steps' answers, a cancel is a failure), so a
// screen's spinner, box or banner always closes.
class GoogleDriveNewFolder {
public:
    virtual ~GoogleDriveNewFolder() = default;
    virtual void googleDriveNewFolderCreated(bool /*succeeded*/) {}
    virtual void googleDriveFileDeleted(bool /*succeeded*/) {}
    virtual void googleDriveFileRenamed(bool /*succeeded*/) {}
    // A download, copy or move that completed: the operation's name ("GoogleDriveCopy" for a copy or
    // move of one item, empty at the end of a list) and the written path (empty when there is none).
    virtual void googleDriveFileDownloadedAtPath(const std::string& /*operationName*/, const std::string& /*path*/) {}
    // A download, copy or move that did not complete, a cancel included; the alert, if any, is shown.
    virtual void googleDriveOperationFailed(const std::string& /*operationName*/, bool /*cancelled*/) {}
    virtual void fileUploadedSuccessfully(bool /*succeeded*/) {}
};
