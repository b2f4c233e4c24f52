#include "levels/FolderListScreen.h"

#include "app/state/AppDelegate.h"
#include "app/state/ControllerClasses.h"
#include "app/state/NotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"

namespace ui = platform::ui;

namespace {

constexpr const char* kTransferScreenClassName = "FolderCopyScreen";

}  // namespace

// The Edit button: the selection starts empty each time, and the rows are rebuilt with or without
// their check buttons.
void FolderListScreen::edit() {
    m_dataDictionary.clear();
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
    const std::string& word = notification.object.text();
    if (word == "Move" || word == "Copy") copyAndMove(word == "Move");
}

void FolderListScreen::copyAndMove(bool move) {
    (void)move;
    if (m_dataDictionary.empty()) {
        const auto& text = m_level.emptySelection;
        showAlert(std::string(text.title), std::string(text.message), std::string(text.button));
        return;
    }
    if (!ControllerClasses::make(kTransferScreenClassName, kTransferScreenClassName)) {
        showAlert("Message", "Copying and moving are not available yet.", "OK");
    }
}
