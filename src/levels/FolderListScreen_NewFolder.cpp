#include "levels/FolderListScreen.h"

#include "state/AppDelegate.h"
#include "state/OptionsMenu.h"
#include "state/ControllerClasses.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"

namespace ui = platform::ui;

namespace {

constexpr const char* kCreateFolderMode = "fromCreateFolderOption";

}  // namespace

// The options menu in its new-folder mode, for the folder shown. Its prompt refuses a name taken by
// a folder of the rows shown, creates a local folder itself and leaves a cloud one to this screen
// through "reloadTableForSubFolders"; its tap posts "dismissPopOverViewHome", which closes it here.
void FolderListScreen::newFolderCreateButtonPressed() {
    if (!m_storage) return;
    if (m_popOverController) {
        m_popOverController->dismissPopoverAnimated(true);
        m_popOverController.reset();
    }
    noteShownFolder();
    m_objAppdel->setArrayToAvoidDuplicateFolder(std::make_shared<ItemRecordList>(m_listing.records()));
    auto menu = ControllerClasses::make(OptionsMenu::kClassName, OptionsMenu::kClassName);
    auto modes = std::dynamic_pointer_cast<OptionsMenu>(menu);
    if (!modes) {
        showAlert("Message", "New folders cannot be made here yet.", "OK");
        return;
    }
    modes->setStringToSetScreen(kCreateFolderMode);
    m_popOverController = std::make_shared<ui::PopoverController>(ui::NavigationController::create(menu));
    m_popOverAnchor = PopoverAnchor::NewFolderButton;
    menu->loadViewIfNeeded();
    m_popOverController->setPopoverContentSize(menu->contentSizeForViewInPopover());
    pointNewFolderPopover();
}

// Above the toolbar's New Folder button, whose place depends on the orientation.
void FolderListScreen::pointNewFolderPopover() {
    if (!m_popOverController) return;
    const bool portrait = m_objAppdel->strOrientation() == "Portrait";
    m_popOverController->presentPopoverFromRect(portrait ? ui::Rect{415, 930, 0, 0} : ui::Rect{655, 666, 0, 0}, view(),
                                                ui::popover_arrow::kDown, true);
}
