/*
 * Asks for a new name, checks it and renames the listed item through StorageRequests. The entry
 * points store the item and the extension to keep, then open the same prompt; its Rename button
 * leads through acceptedName to renameTo, whose answer goes to the delegate or to renameFailed.
 * The stored item is read again when the answer comes, so it must stay in place until then.
 */
#include "actions/RenamingContent.h"

#include "platform/foundation/Log.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/TextField.h"
#include "services/TypedNames.h"

namespace ui = platform::ui;
using platform::foundation::log;

namespace {

constexpr const char* kPromptText = "Enter New Name";

// The folder extension is a marker, not a suffix: "notes" with "txt" becomes "notes.txt", but with
// the marker or with no extension it stays "notes".
std::string withExtension(const std::string& name, const std::string& extension) {
    if (extension.empty() || extension == RenamingContent::kFolderExtension) return name;
    return name + "." + extension;
}

}  // namespace

void RenamingContent::renameFileAtPathWithExtension(const ListedItem& item, const std::string& extension) {
    m_item = item;
    m_extensionName = extension;
    showNamePrompt();
}

void RenamingContent::renameFolderOnDropboxAtPathWithFolderNameIsFolder(const ListedItem& item) {
    renameKeepingExtension(item);
}

void RenamingContent::renameOnGoogleDrive(const ListedItem& item) { renameKeepingExtension(item); }

void RenamingContent::renameKeepingExtension(const ListedItem& item) {
    m_item = item;
    // A name without "." has no extension to keep: the typed text alone is the new name.
    const auto dot = item.name().rfind('.');
    // Only what follows the last dot is kept: "a.tar.gz" keeps "gz", and ".profile" keeps
    // "profile". A folder gets the marker whatever dots its name has.
    m_extensionName = item.isFolder              ? std::string(kFolderExtension)
                      : dot == std::string::npos ? std::string()
                                                 : item.name().substr(dot + 1);
    showNamePrompt();
}

void RenamingContent::renameSkyDriveWithObjectIDWithExtension(const ListedItem& item, const std::string& extension) {
    m_item = item;
    m_extensionName = extension;
    showNamePrompt();
}

void RenamingContent::showNamePrompt() {
    // The prompt holds this object weakly, so someone else must keep it alive until a button is
    // pressed. The order of the buttons matters: alertViewClickedButtonAtIndex takes index 0 as
    // Rename.
    auto prompt = std::make_shared<ui::AlertView>(kPromptText, kPromptText, weak_from_this(), std::nullopt,
                                                  std::vector<std::string>{"Rename", "Cancel"});
    prompt->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    m_newNameTextField = prompt->textFieldAtIndex(0);
    m_newNameTextField->setFrame({16, 42, 250, 32});
    m_newNameTextField->layer().cornerRadius = 4;
    m_newNameTextField->setClipsToBounds(true);
    m_newNameTextField->setBackgroundColor(ui::Color::whiteColor());
    m_newNameTextField->setTextColor(ui::Color::black());
    prompt->show();
}

void RenamingContent::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    // Stays false on Cancel and on a refused name, and the delegate then hears that no rename took
    // place. Once a rename has begun, its own answer tells the delegate instead.
    bool started = false;
    if (buttonIndex == 0 && m_newNameTextField && m_item) {
        if (auto name = acceptedName(m_newNameTextField->text(), m_extensionName)) {
            renameTo(*name);
            started = true;
        }
    }
    alertView.dismissWithClickedButtonIndex(0, true);
    if (!started && m_delegate) m_delegate->renameEndedWithoutRename();
}

std::optional<std::string> RenamingContent::acceptedName(const std::string& typed, const std::string& extension) {
    // The name becomes a path component on the device and on Dropbox: anything that would name another
    // folder, or an item the program hides or sweeps away, is refused before any request or move.
    const bool atDocumentsRoot = m_item->address.storage == Storage::Device && m_item->address.folder.empty();
    const std::string name = withExtension(typed, extension);
    // The typed text is checked by itself as well as with its extension, since the extension can
    // hide what was typed: an empty text with "txt" would otherwise be seen only as ".txt". The
    // first refusal shows its message and ends the check, so there is one alert at most.
    for (const auto& candidate : {typed, name}) {
        if (auto checked = checkTypedName(candidate, atDocumentsRoot); !checked) {
            showAlert("Message", checked.error().message);
            return std::nullopt;
        }
    }
    return name;
}

void RenamingContent::renameTo(const std::string& newName) {
    // Only a cloud rename shows the box; on the device closeProgressBox later finds none and
    // returns.
    if (m_item->address.storage != Storage::Device) showProgressBox();
    m_requests = StorageRequests::create();
    // The callback holds this object strongly, so it lives until the answer even if its owner lets
    // go. The box is closed before anything else, so that a failure's alert does not come up
    // beside it.
    m_requests->rename(*m_item, newName, [self = shared_from_this()](platform::foundation::Result<std::string> renamed) {
        self->closeProgressBox();
        self->m_requests.reset();
        if (!renamed.ok()) return self->renameFailed(renamed.error());
        if (self->m_delegate) self->m_delegate->fileRenamedSuccessfully();
    });
}

void RenamingContent::renameFailed(const platform::foundation::Error& error) {
    log("Rename failed: " + error.localizedDescription());
    // Told for each failure; an item that changed since it was listed brings a second call,
    // renamedItemChangedSinceListed, after its alert.
    if (m_delegate) m_delegate->renameEndedWithoutRename();
    // Tested before the storage is looked at, so this failure shows its own message on every
    // storage instead of the fixed cloud texts below.
    if (StorageRequests::isChangedSinceListed(error)) {
        showAlert("Message", error.message);
        if (m_delegate) m_delegate->renamedItemChangedSinceListed();
        return;
    }
    // The device shows the error's own message unless the name is taken. The clouds show a fixed
    // text, and the cause goes only to the log line above.
    switch (m_item->address.storage) {
        case Storage::Device:
            showAlert("Message", StorageRequests::isNameTaken(error) ? "File/Folder already exist,Please choose different name."
                                                                     : error.message);
            return;
        case Storage::Dropbox: showAlert("Message", "Renaming folder failed"); return;
        case Storage::SkyDrive: showAlert("Message", "Renaming operation failed"); return;
        case Storage::GoogleDrive: showAlert("Message", "Unable to rename.Please try again."); return;
    }
}

void RenamingContent::showProgressBox() {
    // The box is given no buttons, so it stays up until closeProgressBox dismisses it.
    m_alertProgress = std::make_shared<ui::AlertView>("Please wait...", "\n", weak_from_this(), std::nullopt);
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame({140, 70, 16, 16});
    spinner->startAnimating();
    m_alertProgress->addSubview(spinner);
    m_alertProgress->show();
}

void RenamingContent::closeProgressBox() {
    if (!m_alertProgress) return;
    m_alertProgress->dismissWithClickedButtonIndex(0, true);
    m_alertProgress.reset();
}

void RenamingContent::showAlert(const std::string& title, const std::string& message) {
    // The delegate is left empty on purpose: OK has index 0, which alertViewClickedButtonAtIndex
    // would otherwise take for Rename.
    std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>(), std::nullopt,
                                    std::vector<std::string>{"OK"})
        ->show();
}
