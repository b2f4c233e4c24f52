#pragma once

#include <memory>
#include <optional>
#include <string>

#include "state/ListedItem.h"
#include "actions/RenamingContentDelegate.h"
#include "actions/StorageRequests.h"
#include "platform/ui/AlertView.h"

namespace platform::ui {
class TextField;
}

// Renames one listed item of any storage after asking the person for the new name,
// in one request bound to the item as listed (StorageRequests::rename): an item changed since is left
// as it is and the person is told. A screen creates one per rename, sets its delegate, calls one entry
// operation and may let go: the prompt, the progress box and the pending request keep the worker alive
// until it has answered.
class RenamingContent : public platform::ui::AlertViewDelegate, public std::enable_shared_from_this<RenamingContent> {
public:
    static constexpr const char* kFolderExtension = "Folder";

    static std::shared_ptr<RenamingContent> create() { return std::shared_ptr<RenamingContent>(new RenamingContent); }

    const std::shared_ptr<RenamingContentDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<RenamingContentDelegate> delegate) { m_delegate = std::move(delegate); }

    // A device item. `extension` is "Folder" for a folder, empty for a file whose name has no ".", else
    // the text after the name's last ".".
    void renameFileAtPathWithExtension(const ListedItem& item, const std::string& extension);
    // A Dropbox item; a file keeps the text after its name's last ".".
    void renameFolderOnDropboxAtPathWithFolderNameIsFolder(const ListedItem& item);
    void renameSkyDriveWithObjectIDWithExtension(const ListedItem& item, const std::string& extension);
    // A Google Drive item; a file keeps the text after its name's last ".".
    void renameOnGoogleDrive(const ListedItem& item);

    void alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView, int buttonIndex) override;

private:
    RenamingContent() = default;

    // Dropbox and Google Drive: a file keeps the text after its name's last ".", a folder nothing.
    void renameKeepingExtension(const ListedItem& item);
    void showNamePrompt();
    // The typed name with the kept extension, or nothing (after telling the person) when it is not one
    // plain name.
    std::optional<std::string> acceptedName(const std::string& typed, const std::string& extension);
    void renameTo(const std::string& newName);
    void renameFailed(const platform::foundation::Error& error);

    void showProgressBox();
    void closeProgressBox();
    static void showAlert(const std::string& title, const std::string& message);

    std::shared_ptr<RenamingContentDelegate> m_delegate;
    // The item being renamed, from the moment a rename is asked for.
    std::optional<ListedItem> m_item;
    std::string m_extensionName;
    std::shared_ptr<platform::ui::TextField> m_newNameTextField;
    std::shared_ptr<platform::ui::AlertView> m_alertProgress;
    std::shared_ptr<StorageRequests> m_requests;
};
