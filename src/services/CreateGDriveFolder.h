#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/ItemRecord.h"
#include "state/ListedItem.h"
#include "platform/clouds/gdrive/GDriveQuery.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "services/GoogleDriveNewFolder.h"
#include "services/SharedDriveService.h"

namespace platform::media {
class PhotoAsset;
}
namespace platform::ui {
class TextField;
}
class ScratchFolder;

// Acts on single Google Drive items and short lists of them: folders, deletion, rename, copy and move
// within Google Drive, downloads for a named purpose and uploads of device files and photos. A screen
// creates one per job, sets the delegate and the properties the job reads, starts it and may let go:
// the running request, the prompt, the progress box or the delayed answer keeps the worker alive until
// it has answered. Each worker talks through its own Drive client object, so that cancelling stops
// this worker's requests and never another screen's. Main run loop only.
class CreateGDriveFolder : public platform::ui::AlertViewDelegate, public std::enable_shared_from_this<CreateGDriveFolder> {
public:
    static constexpr const char* kFullArrayOperation = "FullArrayOperation";
    static constexpr const char* kGoogleDriveCopy = "GoogleDriveCopy";

    static std::shared_ptr<CreateGDriveFolder> create() {
        return std::shared_ptr<CreateGDriveFolder>(new CreateGDriveFolder);
    }
    // A worker whose requests belong to `signIn`, the sign-in the listing it acts on was read under:
    // once the account is signed out or signed in again, they fail as signed-out requests do.
    static std::shared_ptr<CreateGDriveFolder> createUnder(platform::net::SignIn signIn) {
        auto worker = create();
        worker->m_drive = SharedDriveService(std::move(signIn));
        return worker;
    }

    const std::shared_ptr<GoogleDriveNewFolder>& gDriveFolderDelegate() const { return m_delegate; }
    void setGDriveFolderDelegate(std::shared_ptr<GoogleDriveNewFolder> delegate) { m_delegate = std::move(delegate); }
    const std::string& renameFileName() const { return m_renameFileName; }
    void setRenameFileName(std::string value) { m_renameFileName = std::move(value); }
    const std::string& googleDriveFileID() const { return m_googleDriveFileID; }
    void setGoogleDriveFileID(std::string value) { m_googleDriveFileID = std::move(value); }
    bool isFileMooveOperation() const { return m_isFileMooveOperation; }
    void setIsFileMooveOperation(bool value) { m_isFileMooveOperation = value; }
    // Item identifiers for the list operations, taken from the end.
    std::vector<std::string>& arrayOfItemsToUpload() { return m_arrayOfItemsToUpload; }
    void setArrayOfItemsToUpload(std::vector<std::string> value) { m_arrayOfItemsToUpload = std::move(value); }
    const std::string& operationName() const { return m_operationName; }
    void setOperationName(std::string value) { m_operationName = std::move(value); }
    const std::string& parentFolderID() const { return m_parentFolderID; }

    // Item operations (CreateGDriveFolder.cpp, CreateGDriveFolder_Copy.cpp).
    void createFolderInParentFolderWithNewFolderName(const std::string& parentId, const std::string& name);
    // Each item goes only while it is still the one listed (drive_listed_removal): what changed since
    // stays, and the list's alert names it.
    void deleteFileWithFileID(const ListedItem& item);
    void deleteItmes(std::vector<ListedItem> items);
    void renameFileOnGoogleDrive();
    void copyFileIntoFolder(const std::string& fileId, const std::string& folderId);
    void moveFileIntoFolder(const std::string& fileId, const std::string& folderId);
    // Stops this worker's running requests; the job it belonged to ends with a failure answer.
    void cancelDownloadOperation();

    // Transfers (CreateGDriveFolder_Transfers.cpp). An empty `specialPath` means the temporary folder.
    void downloadFileWithFileUrlWithFileNameForOperationNameSaveIntoSpecialPath(const std::string& url,
                                                                                const std::string& fileName,
                                                                                const std::string& operationName,
                                                                                const std::string& specialPath);
    // Each entry's "FilePath" is a full device path; the last entry is uploaded.
    void uploadFilesIntoFolder(const ItemRecordList& files, const std::string& folderId);
    void uploadFileFromLocalPathInFolder(const std::string& path, const std::string& folderId);
    void uploadPhotosFromArrayIntoFolder(std::vector<std::shared_ptr<platform::media::PhotoAsset>> assets,
                                         const std::string& folderId);
    // Photos that could not be read and were left out of the last photo upload.
    const std::vector<std::string>& skippedPhotos() const { return m_skippedPhotos; }

    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;

private:
    // Tells the delegate no (through `answer`) and the person why, one loop turn later.
    void refuseTypedName(const std::string& message, void (GoogleDriveNewFolder::*answer)(bool));

    enum class Job { None, CreateFolder, Delete, DeleteList, Rename, Copy, Move, Download, Upload, PhotoUpload };
    using QueryResult = platform::foundation::Result<platform::clouds::gdrive::GDriveQueryResult>;

    CreateGDriveFolder() = default;

    // Sends one query on this worker's client; the answer comes back while the worker lives.
    void execute(const platform::clouds::gdrive::GDriveQuery& query, std::function<void(QueryResult)> then);
    std::shared_ptr<platform::clouds::gdrive::GDriveService> service();
    void showAlert(const std::string& title, const std::string& message);
    // Ends the running job with the answer the job's kind calls for.
    void finishFailed(bool cancelled);

    void deleteNext();
    // Deletes `item` through the removal gate, on this worker's client.
    void deleteListed(const ListedItem& item, std::function<void(platform::foundation::Status)> done);
    void renameWithEnteredText(const std::string& text);
    // CreateGDriveFolder_Copy.cpp
    void copyNext(const std::string& fileId);
    void copyTreeStep();
    // After one item of a copy or move: a single item answers at once; a list goes on with `nextStep`
    // on its next item (taken from the end) until none is left.
    void itemDone(void (CreateGDriveFolder::*nextStep)(const std::string&));
    void copyFailed();
    void moveSingleItem(const std::string& fileId);
    void singleMoveStepDone();
    void moveNext(const std::string& fileId);
    void listDone();
    void fetchMetadata(const std::string& fileId,
                       std::function<void(platform::foundation::Result<platform::clouds::gdrive::GDriveFile>)> then);

    // CreateGDriveFolder_Transfers.cpp
    // `stored`: where the file now stands (a free name beside the one asked for when that was taken).
    void downloadFinished(const platform::foundation::Result<std::filesystem::path>& stored);
    void downloadFailed(const std::string& message, const std::string& cause = {});
    void answerDownloaded(const std::string& path);
    void closeProgressBox();
    void showProgressBox(bool withBar);
    void uploadNextPhoto();

    std::shared_ptr<GoogleDriveNewFolder> m_delegate;
    std::string m_renameFileName;
    std::string m_googleDriveFileID;
    bool m_isFileMooveOperation = false;
    std::vector<std::string> m_arrayOfItemsToUpload;
    // The items of a list delete still to go, each as listed; the last goes next.
    std::vector<ListedItem> m_itemsToDelete;
    std::string m_parentFolderID;
    std::string m_operationName;

    SharedDriveService m_drive = SharedDriveService::forRunBegunNow();
    Job m_job = Job::None;
    int m_moveStepsLeft = 0;
    std::shared_ptr<platform::ui::AlertView> m_prompt;
    std::shared_ptr<platform::ui::TextField> m_promptField;
    std::shared_ptr<platform::ui::AlertView> m_progressBox;
    platform::foundation::TaskHandle m_delayedAnswer;

    std::string m_targetFolderId;
    // Items still to copy, each with the folder that receives it; the last is copied next.
    std::vector<std::pair<platform::clouds::gdrive::GDriveFile, std::string>> m_copyStack;
    std::string m_downloadName;
    std::string m_downloadOperation;
    std::string m_downloadTarget;
    std::shared_ptr<ScratchFolder> m_scratch;
    std::vector<std::shared_ptr<platform::media::PhotoAsset>> m_photos;
    std::vector<std::string> m_skippedPhotos;
};
