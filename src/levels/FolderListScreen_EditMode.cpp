#include "levels/FolderListScreen.h"

#include "state/AppDelegate.h"
#include "state/ControllerClasses.h"
#include "state/NotificationNames.h"
#include "state/PadPopoverPlace.h"
#include "state/PhonePanelFrame.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PathSafety.h"
#include "platform/ui/Device.h"
#include "services/CountFolderToSync.h"
#include "actions/offSyncAndDeleteFolder.h"

namespace ui = platform::ui;

namespace {

constexpr const char* kTransferScreenClassName = "FolderCopyScreen";
constexpr const char* kSyncAttachMode = "fromSyncDropBoxFolder";
constexpr ui::Rect kPadHandOverAnchor{60, 300, 50, 50};

}  // namespace

// The Edit button: the selection starts empty each time, and the rows are rebuilt with or without
// their check buttons.
void FolderListScreen::edit() {
    m_selection.clear();
    const bool isPad = ui::Device::current().isPad();
    if (!m_isEditButtonPressed) {
        m_isEditButtonPressed = true;
        if (isPad) {
            setToolbarButtonsHidden(false);
            if (m_storage == Storage::Dropbox || m_storage == Storage::Device) {
                if (m_syncButton) m_syncButton->setImage(ui::Image::named(m_storage == Storage::Dropbox ? "sync.png" : "unsync.png"));
                offerButton(m_syncButton, true);
            } else if (m_storage == Storage::SkyDrive) {
                offerButton(m_syncButton, false);
            }
            if (m_storage == Storage::Device || m_storage == Storage::Dropbox || m_storage == Storage::SkyDrive) {
                offerButton(m_zipButton, m_storage == Storage::Device);
            }
        }
    } else {
        m_isAnyItemChoosen = false;
        m_isEditButtonPressed = false;
        if (isPad) {
            setToolbarButtonsHidden(true);
            if (m_storage != Storage::GoogleDrive) {
                offerButton(m_syncButton, false);
                offerButton(m_zipButton, false);
            }
            if (m_storage == Storage::Device && m_syncButton) m_syncButton->setImage(ui::Image::named("unsync.png"));
        }
    }
    if (!isPad && m_objAppdel->editDelegate()) m_objAppdel->editDelegate()->editButtonPressed();
    if (m_table) m_table->reloadData();
}

// The iPhone edit toolbar's words; outside edit mode nothing is ticked that a person could see, so
// nothing is acted on.
void FolderListScreen::iPhoneEditOperation(const platform::foundation::Notification& notification) {
    if (!m_isEditButtonPressed || !notification.object.isText()) return;
    // A chooser laid over the list keeps what it covers from acting: as a tap on the list does, a tap
    // on the toolbar only closes it.
    if (isPanelOpen()) return removeScrollViewFromSuperView();
    const std::string& word = notification.object.text();
    if (word == "Move" || word == "Copy") {
        copyAndMove(word == "Move");
    } else if (word == "Delete") {
        deleteOperation();
    } else if (word == "Zip") {
        alertForZippingFile();
    } else if (word == "Sync") {
        syncingOperation();
    }
}

void FolderListScreen::showEmptySelection() {
    const auto& text = m_level.emptySelection;
    showAlert(std::string(text.title), std::string(text.message), std::string(text.button));
}

void FolderListScreen::copyAndMove(bool move) {
    const auto rows = tickedRows();
    if (rows.empty() || !m_storage) {
        showEmptySelection();
        return;
    }
    auto handOver = handOverOf(rows);
    handOver.isForMoveOperation = move;
    handOver.isComingFromDropbox = *m_storage == Storage::Dropbox;
    // The root hands over items of the storage root; a level those of the folder it shows.
    handOver.isComingFromRightView = m_level.id == levels::LevelId::Root;
    // Where a copied Dropbox folder's own name lies among the components of its paths: the
    // destination screen lays the folder out from there.
    m_objAppdel->setDecreamentInteger(m_level.decrement);
    openTransferScreen(std::move(handOver), "Copying and moving are not available yet.");
}

// Each item as its row listed it, with everything the destination needs, so that no name,
// identifier or download address is ever paired with another item's by position. A cloud row without
// an identifier cannot be reached and is left out.
TransferHandOver FolderListScreen::handOverOf(const std::vector<int>& rows) const {
    TransferHandOver handOver;
    handOver.source = *m_storage;
    handOver.sourceFolder = shownFolder().folder;
    handOver.listedUnder = m_listedUnder;
    for (const int row : rows) {
        const ItemRecord& record = m_listing[static_cast<std::size_t>(row)];
        TransferItem item{listedRow(record, row), {}};
        if (!item.listed.isFolder) item.sizeText = valueOf(record, fileSizeKey(row));
        const bool reachable = traits(*m_storage).namesByPath || !item.listed.address.itemId.empty();
        if (!reachable || item.listed.name().empty()) continue;
        handOver.items.push_back(std::move(item));
    }
    return handOver;
}

// The destination screen is built by its class name, so that this screen need not link it; until
// it exists, the person is told so instead of nothing happening.
void FolderListScreen::openTransferScreen(TransferHandOver handOver, const std::string& unavailable) {
    auto screen = ControllerClasses::make(kTransferScreenClassName, kTransferScreenClassName);
    auto receiver = std::dynamic_pointer_cast<TransferHandOverReceiver>(screen);
    if (!receiver) {
        showAlert("Message", unavailable, "OK");
        return;
    }
    handOver.holder = sharedAs<FolderListScreen>();
    receiver->takeHandOver(std::move(handOver));
    auto navigation = ui::NavigationController::create(screen);
    if (ui::Device::current().isPad()) {
        m_popOverController = std::make_shared<ui::PopoverController>(navigation);
        m_popOverAnchor = PopoverAnchor::Fixed;
        keepClearOfStatusBanner(*m_popOverController);
        m_popOverController->presentPopoverFromRect(kPadHandOverAnchor, view(), 0, true);
        return;
    }
    showPanel(navigation, phonePanelFrame(*view()));
}

void FolderListScreen::syncingOperation() {
    if (!m_storage || (*m_storage != Storage::Dropbox && *m_storage != Storage::Device)) return;
    std::vector<int> folderRows;
    for (const int row : tickedRows()) {
        if (isFolderRow(row)) folderRows.push_back(row);
    }
    // One folder is attached or turned off at a time: the lowest ticked one, whatever order the
    // person ticked them in.
    if (folderRows.empty()) {
        showAlert("Message", "Please select items", "OK");
        return;
    }
    const int row = folderRows.front();
    if (*m_storage == Storage::Dropbox) {
        auto handOver = handOverOf({row});
        handOver.stringToSetScreen = kSyncAttachMode;
        handOver.isComingFromRightView = true;
        handOver.isComingFromDropbox = true;
        openTransferScreen(std::move(handOver), "Syncing folders is not available yet.");
        return;
    }
    auto folder = localFolder();
    if (!folder) return;
    auto path = platform::foundation::containedChild(folder.value(), nameAt(row));
    if (!path) return;
    const std::string dataPath = path.value().string();
    if (!CountFolderToSync::getValueForKey(dataPath) && !CountFolderToSync::isFolderModified(dataPath)) return;
    auto navigation = navigationController();
    offSyncAndDeleteFolder::create()->offSyncFolderAtPathWithNsviagetioView(dataPath, navigation ? navigation->view() : view());
}
