#include "actions/AccessoryScreen.h"
#include "actions/ProgramsOwnItems.h"
#include "actions/FailureCause.h"
#include "actions/SyncChangeRecord.h"
#include "platform/foundation/AppHome.h"
#include "actions/PickerSkyDriveSignIn.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/foundation/Log.h"
#include "state/AppDelegate.h"
#include "state/CloudAccess.h"
#include "services/TypedNames.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"

namespace ui = platform::ui;

namespace {

const std::vector<std::string> kStorageList = {"iPad", "Dropbox", "Sky Drive", "GoogleDrive"};
constexpr Storage kStorageOrder[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive,
                                         Storage::GoogleDrive};

}  // namespace

void AccessoryScreen::copyAndMoveOption() {
    m_stringToSetTitle = "List";
    m_itemArray = kStorageList;
    m_listing.clear();
    ++m_listingGeneration;
    m_destination.reset();
    if (!isViewLoaded()) return;
    if (m_actionPanel) m_actionPanel->removeFromSuperview();
    m_footerView->removeFromSuperview();
    // Back from a storage's root shows the storages again, under the operation's own title.
    navigationItem()->setTitle(m_buttonCopy->currentTitle() == "Move Here" ? "Move to..." : "Copy to...");
    m_table->setFrame(view()->bounds());
    m_table->setHidden(false);
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::withTitle("Back", ui::BarButtonItemStyle::Plain, [weak = weak_from_this()](ui::BarButtonItem&) {
            if (auto self = std::dynamic_pointer_cast<AccessoryScreen>(weak.lock())) self->back();
        }));
    m_table->reloadData();
}

void AccessoryScreen::tableViewDidSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    if (m_stringToSetTitle == kNoSelection) return;
    const auto section = static_cast<std::size_t>(indexPath.section);
    if (!m_itemArray.empty()) {
        if (section < std::size(kStorageOrder)) chooseStorage(kStorageOrder[section]);
        return;
    }
    // File rows lead nowhere; only folders open.
    if (section < m_listing.size() && m_listing[section].isFolder) openFolder(m_listing[section]);
}

void AccessoryScreen::chooseStorage(Storage storage) {
    switch (storage) {
        case Storage::Device: break;
        case Storage::Dropbox:
            if (!CloudAccess::isDropboxLinked()) return showMessage("Message", "Please add Dropbox account");
            break;
        case Storage::SkyDrive:
            if (!CloudAccess::isSkyDriveLinked()) return showMessage("Message", "Please add SkyDrive account");
            if (!AppDelegate::shared().liveClient() || !AppDelegate::shared().liveClient()->session())
                return signInToSkyDrive();
            break;
        case Storage::GoogleDrive:
            if (!CloudAccess::isGoogleDriveLinked()) return showMessage("Message", "Please add Google Drive account");
            break;
    }
    m_destination.choose(storage);
    m_stringToSetTitle = storage == Storage::Device ? "iPad" : std::string(storageTitle(storage));
    navigationItem()->setTitle(m_stringToSetTitle);
    listCurrentFolder();
}

// Linked, but the program holds no SkyDrive session (it lapsed, or was never restored): the picker
// signs in itself and lists the root once it has.
void AccessoryScreen::signInToSkyDrive() {
    startAnimatingActivityIndicator();
    auto weak = std::weak_ptr<AccessoryScreen>(sharedAs<AccessoryScreen>());
    m_skyDriveSignIn = PickerSkyDriveSignIn::create([weak](bool signedIn, const std::string& problem) {
        auto self = weak.lock();
        if (!self) return;
        self->animatingActivityIndicatorHide();
        if (!signedIn) {
            platform::foundation::log("SkyDrive sign-in from the picker: " + problem);
            return self->showMessage("Message", "Operation failed.Please Try again latet.");
        }
        // Only while the person still waits on the storage list.
        if (!self->m_itemArray.empty()) self->chooseStorage(Storage::SkyDrive);
    });
    m_skyDriveSignIn->start(this);
}

std::string AccessoryScreen::storageRootTitle() const {
    const auto storage = m_destination.storage().value_or(Storage::Device);
    return storage == Storage::Device ? "iPad" : std::string(storageTitle(storage));
}

void AccessoryScreen::openFolder(const StorageRequests::Entry& entry) {
    if (!m_destination.open(entry)) return;
    navigationItem()->setTitle(entry.name);
    listCurrentFolder();
}

void AccessoryScreen::listCurrentFolder() {
    const std::uint64_t generation = ++m_listingGeneration;
    m_itemArray.clear();
    m_listing.clear();
    m_listingLoaded = false;
    if (isViewLoaded()) {
        // Laid out afresh: the footer was out of the view while the holder may have resized it.
        const ui::Rect area = view()->bounds();
        m_footerView->setFrame({0, area.height - kFooterHeight, area.width, kFooterHeight});
        m_table->setFrame({0, 0, area.width, area.height - kFooterHeight});
        view()->addSubview(m_footerView);
        m_table->reloadData();
    }
    startAnimatingActivityIndicator();
    const FolderAddress folder = m_destination.current();
    if (folder.storage == Storage::GoogleDrive) m_stringForGDriveFolderID = folder.folder;
    auto self = sharedAs<AccessoryScreen>();
    StorageRequests::ofPresentSignIns(m_pickerRequests)->list(folder, [self, generation, folder](platform::foundation::Result<std::vector<StorageRequests::Entry>> listed) {
        // An answer for a folder the person has already left would show the wrong destination.
        if (generation != self->m_listingGeneration) return;
        self->animatingActivityIndicatorHide();
        // The folder is named as its title shows it; the cause follows, told once.
        if (!listed.ok())
            return self->showMessage("Message", stepFailedText("The folder \"" + self->navigationItem()->title() + "\"",
                                                               "read", listed.error()));
        self->m_listingLoaded = true;
        const auto own = ProgramsOwnItems::recorded();
        for (auto& entry : listed.value()) {
            if (!DestinationFolders::offers(own, folder, entry)) continue;
            self->m_listing.push_back(std::move(entry));
        }
        if (self->isViewLoaded()) self->m_table->reloadData();
    });
}

void AccessoryScreen::back() {
    if (m_destination.up()) {
        navigationItem()->setTitle(m_destination.title(storageRootTitle()));
        return listCurrentFolder();
    }
    if (m_destination.storage()) {
        animatingActivityIndicatorHide();
        return copyAndMoveOption();
    }
    // The iPhone panel opens straight into the storages: there is no action list behind them.
    if (!m_stringOperationName.empty() && closePanel()) return;
    showActionList();
}

void AccessoryScreen::cancel() {
    animatingActivityIndicatorHide();
    // The iPhone panel's Cancel closes it, and so does the iPad's on the action list itself; from the
    // picker the iPad goes back to the actions.
    const bool atActions = m_stringToSetTitle == kNoSelection;
    if ((!m_stringOperationName.empty() || atActions) && closePanel()) return;
    showActionList();
}

void AccessoryScreen::createNewFolderButtonPressed() {
    m_folderPrompt = std::make_shared<ui::AlertView>("Enter New Folder Name", "Enter New Folder Name",
                                                     std::weak_ptr<ui::AlertViewDelegate>(sharedAs<AccessoryScreen>()),
                                                     std::nullopt, std::vector<std::string>{"OK", "Cancel"});
    m_folderPrompt->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    m_folderPrompt->show();
}

void AccessoryScreen::createFolderNamed(const std::string& name) {
    if (!m_destination.storage()) return;
    // A typed name becomes one path component in the folder shown, and nothing else.
    if (auto checked = checkTypedName(name, false); !checked.ok()) return showMessage("Message", checked.error().message);
    startAnimatingActivityIndicator();
    const FolderAddress parent = m_destination.current();
    auto self = sharedAs<AccessoryScreen>();
    StorageRequests::ofPresentSignIns(m_pickerRequests)->createFolder(parent, name, [self, parent](platform::foundation::Result<StorageRequests::Entry> made) {
        self->animatingActivityIndicatorHide();
        if (!made.ok()) {
            const auto [title, message] = DestinationFolders::creationFailureAlert(parent.storage, made.error().message);
            self->showMessage(title, message);
        } else if (parent.storage == Storage::Device) {
            // A new folder inside a folder attached for sync is a change there.
            recordChangeInAttachedFolder(platform::foundation::AppHome::current().documents() / parent.folder);
        }
        if (self->m_destination.storage() == parent.storage) self->listCurrentFolder();
    });
}
