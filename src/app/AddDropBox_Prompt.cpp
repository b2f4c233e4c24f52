/*
 * Asks for a folder or album name, then makes it on the device or hands it to the screen showing a
 * cloud. createFolder opens the prompt, and its answer comes back later through the alert handler,
 * which tells its alerts apart by button title. Between the two, m_isCreatingAlbum remembers which
 * kind is being made. A typed name passes the checks in answerCreatePrompt before anything is
 * created, and a taken name leads back to a new prompt. The same handler starts the push sync once
 * it is confirmed.
 */
#include "app/AddDropBox.h"

#include <filesystem>
#include <system_error>

#include "state/AppDelegate.h"
#include "state/NotificationNames.h"
#include "state/TakenFolderName.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/TextField.h"
#include "services/TypedNames.h"

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;

void AddDropBox::createFolder(bool album) {
    const std::string text = album ? "Enter New Album Name" : "Enter New Folder Name";
    auto alert = std::make_shared<ui::AlertView>(text, text, sharedAs<AddDropBox>(), std::nullopt,
                                                 std::vector<std::string>{"Cancel", "OK"});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    // The text field belongs to the text input style, so the style has to be set before the field
    // is fetched.
    m_folderNameTextField = alert->textFieldAtIndex(0);
    m_folderNameTextField->setFrame({18, 42, 247, 32});
    m_folderNameTextField->setBackgroundColor(ui::Color::whiteColor());
    m_folderNameTextField->layer().cornerRadius = 4;
    m_folderNameTextField->setClipsToBounds(true);
    alert->show();
    m_folderNameTextField->becomeFirstResponder();
}

void AddDropBox::showAlertForiPhoneSyncoperation() {
    // Checked before asking, so nobody is asked to confirm a sync that has nothing to do.
    if (!mayStartPushSync()) return;
    auto alert = std::make_shared<ui::AlertView>("Sync needed", "This will sync all the folders that need to updated",
                                                 sharedAs<AddDropBox>(), std::nullopt,
                                                 std::vector<std::string>{"Cancel", "Sync"});
    alert->show();
}

void AddDropBox::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    // isNameTaken and the create methods use objApp directly, and an instance whose view never
    // loaded could still hold null there.
    objApp = &AppDelegate::shared();
    const std::string title = alertView.buttonTitleAtIndex(buttonIndex);
    // The case of the titles carries meaning: "Ok" comes from the name-taken message and asks
    // again, "OK" from the prompt's own button. "Cancel" matches nothing and ends the matter.
    if (title == "Ok") {
        // Asked again in the words of what is being made: an album prompt comes back as one.
        createFolder(m_isCreatingAlbum);
    } else if (title == "OK") {
        auto field = alertView.textFieldAtIndex(0);
        answerCreatePrompt(field ? field->text() : std::string());
    } else if (title == "Sync") {
        getKeyArray();
    }
}

bool AddDropBox::isNameTaken(const std::string& name) const {
    const auto& listing = objApp->arrayToAvoidDuplicateFolder();
    // Without a listing the name counts as free; for a device folder createLocalFolder still looks
    // at the disk.
    return listing && isFolderNameTaken(*listing, name);
}

void AddDropBox::answerCreatePrompt(const std::string& typedName) {
    if (isNameTaken(typedName)) {
        showMessage("Message", "Name Already Taken", "Ok", true);
        return;
    }
    if (!m_isCreatingAlbum && typedName.empty()) {
        showMessage("error", "Plesase enter name", "ok");
        return;
    }
    // The name becomes a folder (an album is one too): anything but a single component could reach
    // outside the folder shown, even outside the storage, and a reserved name would vanish from the list.
    const bool atDocumentsRoot = !m_isCreatingAlbum && objApp->screenStorage() == Storage::Device &&
                                 objApp->appendPathString().find_first_not_of('/') == std::string::npos;
    if (auto checked = checkTypedName(typedName, atDocumentsRoot); !checked) {
        showMessage("Message", checked.error().message, "OK");
        return;
    }
    if (m_isCreatingAlbum) {
        if (!platform::media::PhotoLibrary::isListedAlbumName(typedName)) {
            showMessage("Message", "An album name cannot begin with \".\": the album would not be listed.", "OK");
            return;
        }
        createAlbum(typedName);
        return;
    }
    const auto storage = objApp->screenStorage();
    if (!storage) return;
    // A cloud's folder is made by the screen showing it, which listens for its own word.
    const auto askScreen = [&typedName](const char* word) {
        // Stored before the post, so the name is already in the defaults when a listener reacts to
        // the word.
        UserDefaults::standardUserDefaults().setString(typedName, user_default_keys::kfolderNameField);
        NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders, word);
    };
    switch (*storage) {
        case Storage::Device: createLocalFolder(typedName); break;
        case Storage::Dropbox: askScreen("DropBox"); break;
        case Storage::SkyDrive: askScreen("SkyDrive"); break;
        case Storage::GoogleDrive: askScreen("GoogleDrive"); break;
    }
}

void AddDropBox::createAlbum(const std::string& name) {
    // Held in a member so the library outlives this call; the callback holds self, which keeps the
    // menu alive while a save is pending.
    m_library = std::make_shared<platform::media::PhotoLibrary>();
    auto self = sharedAs<AddDropBox>();
    m_library->saveImage(ui::Image::named("albumPoster.png"), name,
                         [self](const std::optional<platform::foundation::Error>& error) {
                             if (error) {
                                 log("Big error: " + error->message);
                                 return;
                             }
                             if (auto chart = AppDelegate::shared().objChart()) chart->folderCreated(true);
                         });
}

void AddDropBox::createLocalFolder(const std::string& name) {
    const fs::path documents = platform::foundation::AppHome::current().documents();
    std::error_code ec;
    fs::create_directories(documents, ec);
    fs::path base = documents;
    if (!objApp->appendPathString().empty()) base /= objApp->appendPathString();
    const fs::path target = base / name;
    // Appending an absolute path replaces the left side under std::filesystem rules, and ".." can
    // climb, so the finished target is tested against Documents before the new folder is made.
    if (!platform::foundation::isPathInside(documents, target)) {
        log("New folder refused: " + target.string() + " is not inside Documents");
        return;
    }
    // An item the duplicate test did not see (a file, or a folder outside a search's rows) keeps its name.
    if (fs::exists(fs::symlink_status(target, ec))) {
        showMessage("Message", "Name Already Taken", "Ok", true);
        return;
    }
    // Makes one level only: if the folder on screen has gone meanwhile, this fails and the
    // system's reason is shown.
    if (!fs::create_directory(target, ec)) {
        showMessage("Message", "The folder could not be created: " + ec.message(), "OK");
        return;
    }
    NotificationCenter::defaultCenter().post(notification_names::kreloadTableForSubFolders);
}
