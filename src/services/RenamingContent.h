#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clouds/dropbox/DBRestClient.h"
#include "platform/clouds/live/LiveOperationDelegate.h"
#include "platform/ui/AlertView.h"
#include "services/RenamingContentDelegate.h"
#include "state/Storage.h"

namespace platform::ui {
class TextField;
}

// Renames one item of the device, Dropbox or SkyDrive after asking the person for the new name. A
// screen creates one per rename, sets its delegate, calls one entry operation and may let go: the
// prompt, the progress box and every pending request keep the worker alive until it has answered.
class RenamingContent : public platform::ui::AlertViewDelegate,
                        public platform::clouds::dropbox::DBRestClientDelegate,
                        public platform::clouds::live::LiveOperationDelegate,
                        public std::enable_shared_from_this<RenamingContent> {
public:
    static constexpr const char* kFolderExtension = "Folder";
    static constexpr const char* kSkyDriveUserState = "Renaming";

    static std::shared_ptr<RenamingContent> create() { return std::shared_ptr<RenamingContent>(new RenamingContent); }

    const std::shared_ptr<RenamingContentDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<RenamingContentDelegate> delegate) { m_delegate = std::move(delegate); }

    // `extension` is "Folder" for a folder, empty for a file whose name has no ".", else the text after
    // the name's last ".".
    void renameFileAtPathWithExtension(const std::string& path, const std::string& extension);
    // `path` is the Dropbox folder holding the item ("/" at the root), `folderName` the item's name.
    void renameFolderOnDropboxAtPathWithFolderNameIsFolder(const std::string& path, const std::string& folderName,
                                                          bool isFolder);
    void renameSkyDriveWithObjectIDWithExtension(const std::string& objectId, const std::string& extension);

    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;

    void restClientLoadedMetadata(platform::clouds::dropbox::DBRestClient&,
                                  const platform::clouds::dropbox::DBMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientCreatedFolder(platform::clouds::dropbox::DBRestClient&,
                                 const platform::clouds::dropbox::DBMetadata& folder) override;
    void restClientCreateFolderFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                               const platform::clouds::dropbox::DBError& error) override;
    void restClientMovedPathTo(platform::clouds::dropbox::DBRestClient&, const std::string& fromPath,
                               const platform::clouds::dropbox::DBMetadata& result) override;
    void restClientMovePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                           const platform::clouds::dropbox::DBError& error) override;
    void restClientDeletedPath(platform::clouds::dropbox::DBRestClient&, const std::string& path) override;
    void restClientDeletePathFailedWithError(platform::clouds::dropbox::DBRestClient&,
                                             const platform::clouds::dropbox::DBError& error) override;

    void liveOperationSucceeded(platform::clouds::live::LiveOperation& operation) override;
    void liveOperationFailed(const platform::clouds::live::LiveError& error,
                             platform::clouds::live::LiveOperation& operation) override;

private:
    RenamingContent() = default;

    void showNamePrompt();
    // The typed name with the kept extension, or nothing (after telling the person) when it is not one
    // plain name.
    std::optional<std::string> acceptedName(const std::string& typed, const std::string& extension);
    void renameOnDevice(const std::string& newName);
    void renameOnDropbox(const std::string& typed);
    void renameOnSkyDrive(const std::string& newName);
    void moveNextChild();
    platform::clouds::dropbox::DBRestClient& restClient();

    void showProgressBox();
    void closeProgressBox();
    static void showAlert(const std::string& title, const std::string& message);
    void answerSuccess();

    std::shared_ptr<RenamingContentDelegate> m_delegate;
    // Which storage the prompt's answer renames in; set by the entry point that showed it.
    Storage m_storage = Storage::Device;
    std::string m_pathString;
    std::string m_extensionName;
    std::string m_dropBoxFolderName;
    bool m_isDropBoxFolder = false;
    std::string m_createdDropBoxFolderPath;
    std::vector<std::string> m_arrayOfSubPath;
    std::shared_ptr<platform::ui::TextField> m_newNameTextField;
    std::shared_ptr<platform::ui::AlertView> m_alertProgress;
    std::shared_ptr<platform::clouds::dropbox::DBRestClient> m_restClient;
};
