/*
 * Lets a person pick a storage, walk through its folders and make new ones, to settle where a copy
 * or sync will land. A chooser tap sets the storage in m_destination, and opening a row or going
 * back moves that same address; each such move ends in listShownFolder(), which asks the storage
 * for the folder's entries and fills m_listing when the answer comes. Titles are set before the
 * listing is asked for. Creating a folder goes through an alert whose answer returns here, as do
 * the answers to replace questions, which mark pending items one clash at a time.
 */
#include "transfer/FolderCopyScreen.h"

#include "actions/ProgramsOwnItems.h"
#include "actions/FailureCause.h"

#include "state/CloudAccess.h"
#include "services/TypedNames.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"

namespace ui = platform::ui;
using platform::foundation::Result;

namespace {

constexpr const char* kOffline = "The internet connection appears to be offline.";

// The text for the device is also a key: confirmSyncAttach() goes on only while m_stringToSetTitle
// equals "iPad", so changing it here alone would make that confirm return without a word.
std::string modeTitle(Storage storage) {
    return storage == Storage::Device ? "iPad" : std::string(storageTitle(storage));
}

}  // namespace

void FolderCopyScreen::buttonPressed(int tag) {
    // chooseStorage() puts the storage's title in m_stringToSetTitle, so a value other than
    // kNoSelection means a storage is already chosen and a further tap is ignored.
    if (m_stringToSetTitle != kNoSelection) return;
    // One run at a time, as with the confirm: the chooser opens nothing while one goes, and says why.
    if (isRunning()) return showMessage("Message", runUnderWayText());
    switch (tag) {
        case DeviceTag: return chooseStorage(Storage::Device);
        case DropboxTag:
            // A sync takes a device folder only, so in sync mode the cloud choices do nothing, and
            // this comes before the account check so that no message about a missing account
            // appears.
            if (isSyncMode()) return;
            if (!CloudAccess::isDropboxLinked()) return showMessage("Message", "Please add Dropbox account");
            if (!platform::net::Reachability::isReachable()) return showMessage("Message", kOffline);
            return chooseStorage(Storage::Dropbox);
        case SkyDriveTag:
            if (isSyncMode()) return;
            if (!CloudAccess::isSkyDriveLinked()) return showMessage("Message", "Please intagrate sky drive account");
            if (!platform::net::Reachability::isReachable()) return showMessage("Message", kOffline);
            return chooseStorage(Storage::SkyDrive);
        case GoogleDriveTag:
            if (isSyncMode()) return;
            if (!CloudAccess::isGoogleDriveLinked()) return showMessage("Message", "Please add Google Drive account");
            return chooseStorage(Storage::GoogleDrive);
        default: return;
    }
}

std::string FolderCopyScreen::storageRootTitle() const {
    return modeTitle(m_destination.storage().value_or(Storage::Device));
}

void FolderCopyScreen::chooseStorage(Storage storage) {
    // The storage must be chosen before the title is set, because storageRootTitle() reads it back
    // from m_destination.
    m_destination.choose(storage);
    m_stringToSetTitle = modeTitle(storage);
    navigationItem()->setTitle(storageRootTitle());
    listShownFolder();
}

void FolderCopyScreen::listShownFolder() {
    // Each listing takes a new number, which makes every earlier request stale. If a folder asked
    // for as 5 is left for one asked for as 6, the answer to 5 no longer matches and is dropped,
    // whichever arrives first.
    const std::uint64_t generation = ++m_listingGeneration;
    const FolderAddress folder = m_destination.current();
    // The rows of the folder left are not this folder's: none show, and none is checked, until it answers.
    m_listing.clear();
    m_listingState = Listing::Loading;
    m_tableViewAcceccory->reloadData();
    startSpinner();
    auto self = sharedAs<FolderCopyScreen>();
    StorageRequests::ofPresentSignIns(m_listingRequests)->list(folder, [self, generation, folder](Result<std::vector<StorageRequests::Entry>> listed) {
        // An answer for a folder the person has already left would show, and be taken for, the wrong destination.
        if (generation != self->m_listingGeneration) return;
        // Stopped only after the stale check: a late answer for an earlier folder must not stop
        // the spinner while the present folder is still loading.
        self->stopSpinner();
        if (!listed.ok()) {
            // The rows were cleared when the request began, so a failed listing leaves none to
            // open; this state tells it apart from a folder that loaded empty.
            self->m_listingState = Listing::Unreadable;
            // The folder is named as its title shows it; the cause follows, told once.
            self->showMessage("Message", folder.storage == Storage::SkyDrive
                                             ? withCause("Operation failed.Please Try again latet.", listed.error())
                                             : stepFailedText("The folder \"" + self->navigationItem()->title() + "\"",
                                                              "read", listed.error()));
            return;
        }
        self->m_listing.clear();
        self->m_listingState = Listing::Loaded;
        const auto own = ProgramsOwnItems::recorded();
        // Entries are moved out of the answer, so offers() has to judge each one before the move,
        // and the answer's list can't be used afterwards.
        for (auto& entry : listed.value())
            if (DestinationFolders::offers(own, folder, entry)) self->m_listing.push_back(std::move(entry));
        self->resizeViewForLocalFolders();
    });
}

void FolderCopyScreen::openRow(std::size_t row) {
    if (row >= m_listing.size()) return;
    // Only folders open; the device tells them by their directory attribute, never by the name.
    if (!m_destination.open(m_listing[row])) return;
    // The name has to be read before listShownFolder(), which clears m_listing and the row with
    // it.
    navigationItem()->setTitle(m_listing[row].name);
    listShownFolder();
}

void FolderCopyScreen::back() {
    // When there is no folder above, up() returns false and the chooser comes back instead of
    // another listing.
    if (m_destination.up()) {
        navigationItem()->setTitle(m_destination.title(storageRootTitle()));
        return listShownFolder();
    }
    stopSpinner();
    showChooser();
}

void FolderCopyScreen::createNewFolderButtonPressed() {
    if (m_stringToSetTitle == kNoSelection) return;
    if (isRunning()) return showMessage("Message", runUnderWayText());
    // The prompt is kept in a member because the click handler recognises its alert by address;
    // the alert itself holds this screen only weakly.
    m_folderPrompt = std::make_shared<ui::AlertView>("Enter New Folder Name", "Enter New Folder Name",
                                                     std::weak_ptr<ui::AlertViewDelegate>(sharedAs<FolderCopyScreen>()),
                                                     std::nullopt, std::vector<std::string>{"Cancel", "OK"});
    m_folderPrompt->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    m_folderPrompt->show();
}

void FolderCopyScreen::createFolderNamed(const std::string& name) {
    if (!m_destination.storage()) return;
    // A typed name becomes one path component in the folder shown, and nothing else.
    if (auto checked = checkTypedName(name, false); !checked.ok()) return showMessage("Message", checked.error().message);
    startSpinner();
    // The parent is fixed when the request is made, since the person may open another folder
    // before the answer; the failure text, the recorded change and the check before relisting all
    // use it.
    const FolderAddress parent = m_destination.current();
    auto self = sharedAs<FolderCopyScreen>();
    StorageRequests::ofPresentSignIns(m_listingRequests)->createFolder(parent, name, [self, parent](Result<StorageRequests::Entry> made) {
        self->stopSpinner();
        if (!made.ok()) {
            const auto [title, message] = DestinationFolders::creationFailureAlert(parent.storage, made.error().message);
            self->showMessage(title, message);
        } else {
            self->recordDeviceChanges(parent, 1);
        }
        // The listing shows what the storage now holds, when the person is still in that folder.
        const FolderAddress shown = self->m_destination.current();
        if (self->m_destination.storage() && shown.storage == parent.storage && shown.folder == parent.folder)
            self->listShownFolder();
    });
}

void FolderCopyScreen::alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) {
    // Answers are told apart by button title, not index, so the "OK" and "YES" compared below must
    // match the titles the alerts were built with.
    const std::string title = alertView.buttonTitleAtIndex(buttonIndex);
    if (&alertView == m_folderPrompt.get()) {
        // The field is fetched before the reset, which may release the last hold on the alert that
        // alertView refers to.
        auto field = alertView.textFieldAtIndex(0);
        m_folderPrompt.reset();
        if (title == "OK" && field) createFolderNamed(field->text());
        return;
    }
    if (&alertView == m_replaceQuestion.get()) {
        m_replaceQuestion.reset();
        // One answer other than "YES" drops the whole pending copy, including the clashes already
        // agreed to.
        if (title != "YES") {
            // Nothing is replaced and nothing is sent.
            m_pendingItems.clear();
            m_pendingClashes.clear();
            m_pendingDestination.reset();
            return;
        }
        // A clash points at its item by index: if clash 0 has itemIndex 3, pending item 3 gets the
        // existing entry to replace, and the next question is about clash 1. m_pendingItems must
        // therefore keep its order while questions remain.
        m_pendingItems[m_pendingClashes[m_clashIndex].itemIndex].replaces = m_pendingClashes[m_clashIndex].existing;
        ++m_clashIndex;
        askNextClash();
    }
}
