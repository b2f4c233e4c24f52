#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "services/SharedDriveService.h"
#include "services/fileUploadedOnGoogleDrive.h"
#include "services/gDriveDownLoadOperation.h"

// Moves whole folder trees and lists of files between the device and Google Drive. A screen creates
// one per job, sets the properties the job reads and the delegate, starts it once and may let go: the
// running request keeps the worker alive until its one answer. Each worker talks through its own Drive
// client object, so "CancelAllOperation" stops this worker's requests and never another screen's.
// Main run loop only.
class GDriveUpload : public std::enable_shared_from_this<GDriveUpload> {
public:
    static std::shared_ptr<GDriveUpload> create() { return std::shared_ptr<GDriveUpload>(new GDriveUpload); }
    ~GDriveUpload();

    // Upload side (GDriveUpload_Upload.cpp).
    const std::string& stringFolderID() const { return m_stringFolderID; }
    void setStringFolderID(std::string value) { m_stringFolderID = std::move(value); }
    std::vector<std::string>& folders() { return m_folders; }
    void setFolders(std::vector<std::string> value) { m_folders = std::move(value); }
    const std::string& uploadFileFromPath() const { return m_uploadFileFromPath; }
    void setUploadFileFromPath(std::string value) { m_uploadFileFromPath = std::move(value); }
    std::vector<std::string>& arrayOfFiles() { return m_arrayOfFiles; }
    void setArrayOfFiles(std::vector<std::string> value) { m_arrayOfFiles = std::move(value); }
    const std::string& operationNameForUpload() const { return m_operationNameForUpload; }
    void setOperationNameForUpload(std::string value) { m_operationNameForUpload = std::move(value); }
    const std::shared_ptr<fileUploadedOnGoogleDrive>& driveUploadDelegate() const { return m_uploadDelegate; }
    void setDriveUploadDelegate(std::shared_ptr<fileUploadedOnGoogleDrive> value) { m_uploadDelegate = std::move(value); }

    // Uploads the folder at uploadFileFromPath (the last name of `folders`) into stringFolderID as a
    // new folder of that name. Does nothing at all without stringFolderID.
    void uploadFoldersOnGdrive();
    void uploadFilesOnToGoogleDriveInFolder(const std::string& folderId);
    // Stops this worker's running request; the job ends with a failure answer.
    void stopDownloading();

    // Download side (GDriveUpload_Download.cpp). One record per chosen file: the download address is
    // none for a file without content, which is then skipped and reported.
    struct DownloadRecord {
        std::string identifier;
        std::string name;
        std::optional<std::string> downloadUrl;
    };
    const std::string& subPathFolderString() const { return m_subPathFolderString; }
    void setSubPathFolderString(std::string value) { m_subPathFolderString = std::move(value); }
    // Chosen folders, taken from the end; their device names come from dictionaryOfAllPath.
    std::vector<std::string>& arrayOfAllID() { return m_arrayOfAllID; }
    void setArrayOfAllID(std::vector<std::string> value) { m_arrayOfAllID = std::move(value); }
    std::map<std::string, std::string>& dictionaryOfAllPath() { return m_dictionaryOfAllPath; }
    void setDictionaryOfAllPath(std::map<std::string, std::string> value) { m_dictionaryOfAllPath = std::move(value); }
    std::vector<DownloadRecord>& arrayOFDownloadFiles() { return m_arrayOFDownloadFiles; }
    void setArrayOFDownloadFiles(std::vector<DownloadRecord> value) { m_arrayOFDownloadFiles = std::move(value); }
    bool isLastPathCalled() const { return m_isLastPathCalled; }
    void setIsLastPathCalled(bool value) { m_isLastPathCalled = value; }
    const std::shared_ptr<gDriveDownLoadOperation>& downloadOpDelegate() const { return m_downloadDelegate; }
    void setDownloadOpDelegate(std::shared_ptr<gDriveDownLoadOperation> value) { m_downloadDelegate = std::move(value); }

    // Copies every chosen folder, with everything below it, into subPathFolderString.
    void loadFolderContent();
    // Copies the chosen files into subPathFolderString.
    void dowloadFilesOperationAtPath();
    // Once the download's end is told: a line for each file that came under a downloaded file's name
    // while it loaded and stays, the download kept beside it under a free name, which the end's
    // message names; empty when none did.
    std::string keptBesideText() const;

private:
    using QueryResult = platform::foundation::Result<platform::clouds::gdrive::GDriveQueryResult>;
    enum class Job { None, FolderUpload, FileListUpload };

    GDriveUpload() = default;

    void execute(const platform::clouds::gdrive::GDriveQuery& query, std::function<void(QueryResult)> then);
    void showAlert(const std::string& title, const std::string& message);

    void walkFolder(const std::string& folder);
    void placeNext();
    void makeFolderChain(const std::string& relativeFolder);
    void recordPlacement(const std::string& relativePath, const std::string& folderId);
    void uploadNextFile();
    void uploadFile(const std::string& localPath, const std::string& title, const std::string& folderId,
                    std::function<void(bool)> then);
    void nextListFile();
    void endFolderUpload(bool succeeded);
    void endFileListUpload(bool succeeded);

    struct Fetch {
        std::string identifier;
        std::filesystem::path target;
        std::string downloadUrl;
    };
    void startNextChosenFolder();
    void listNextFolder();
    void fetchNext();
    void endDownload(bool failed);
    // Lost: the item is not on the device. KeptOnDevice: a device file of its name was kept instead.
    enum class NotCopied { Lost, KeptOnDevice };
    void notDownloaded(const std::string& identifier, NotCopied why = NotCopied::Lost);

    std::string m_stringFolderID;
    std::vector<std::string> m_folders;
    std::string m_uploadFileFromPath;
    std::vector<std::string> m_arrayOfFiles;
    std::string m_operationNameForUpload;
    std::shared_ptr<fileUploadedOnGoogleDrive> m_uploadDelegate;

    SharedDriveService m_drive = SharedDriveService::forRunBegunNow();
    Job m_job = Job::None;
    bool m_observing = false;
    std::string m_topFolderId;
    std::string m_localFolder;
    // Relative paths ("/a.txt", "/Trips/2012/b.jpg") still to place and, once placed, still to upload.
    std::vector<std::string> m_pending;
    std::vector<std::string> m_toUpload;
    std::vector<std::string> m_notUploaded;
    // Google Drive folder made for each device folder of the upload ("" is the top folder).
    std::map<std::string, std::string> m_madeFolders;
    std::string m_subPathFolderString;
    std::vector<std::string> m_arrayOfAllID;
    std::map<std::string, std::string> m_dictionaryOfAllPath;
    std::vector<DownloadRecord> m_arrayOFDownloadFiles;
    bool m_isLastPathCalled = false;
    std::shared_ptr<gDriveDownLoadOperation> m_downloadDelegate;
    bool m_filesJob = false;
    // The chosen folder being copied, the folders of it still to list (identifier and device path),
    // and the files found, fetched from the end.
    std::string m_chosenFolderId;
    std::vector<std::pair<std::string, std::filesystem::path>> m_foldersToList;
    std::vector<Fetch> m_fetches;
    std::vector<std::string> m_notDownloaded;
    bool m_anyLost = false;
    std::vector<std::string> m_keptBeside;
    std::map<std::string, std::string> m_placement;
    platform::foundation::Value::Array m_placementList;
};
