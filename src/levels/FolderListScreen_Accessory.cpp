#include "levels/FolderListScreen.h"

#include <sstream>

#include "actions/AccessoryScreen.h"
#include "state/AppDelegate.h"
#include "state/PhonePanelFrame.h"
#include "platform/ui/Application.h"
#include "platform/ui/Color.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "services/FileSizeClass.h"
#include "widgets/UICustomActionSheet.h"

namespace ui = platform::ui;

namespace {

constexpr int kFileSheetTag = 20;
constexpr int kLocalShareSheetTag = 100;
constexpr int kCloudShareSheetTag = 200;

// The size and unit for the transfer banner: the first two words of a row's size and date text
// joined by "/" (12.34 KB ... gives 12.34/KB); none when the text has fewer words.
std::optional<std::string> sizeAndUnit(const std::string& sizeText) {
    std::istringstream words(sizeText);
    std::string size;
    std::string unit;
    if (!(words >> size >> unit)) return std::nullopt;
    return size + "/" + unit;
}

std::string firstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

std::vector<std::string> fileSheetTitles(bool local) {
    if (local) return {"Open", "Copy", "Move", "Share", "Zip", "Delete", "Cancel"};
    return {"Open", "Copy", "Move", "Share", "Delete", "Cancel"};
}

}  // namespace

void FolderListScreen::tableViewAccessoryButtonTappedForRowWithIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    // With the iPhone panel open the tap only closes it.
    if (isPanelOpen()) {
        removeScrollViewFromSuperView();
        return;
    }
    const int row = indexPath.row;
    m_thisCell = table.cellForRowAtIndexPath(indexPath);
    if (row < 0 || static_cast<std::size_t>(row) >= m_listing.size() || !m_storage) return;
    const ItemRecord& record = m_listing[static_cast<std::size_t>(row)];
    if (!record.contains(fileKey(row))) return;
    const bool atRoot = m_level.id == levels::LevelId::Root;
    if (!atRoot || *m_storage != Storage::Device) m_indexPathForGDrive = row;

    const std::string name = valueOf(record, fileKey(row));
    // The levels' folder path was recorded when they appeared.
    if (atRoot) m_objAppdel->setAppendPathString("");
    m_objAppdel->setStrFileName(name);
    m_objAppdel->setMyFileName(name);
    if (auto size = sizeAndUnit(valueOf(record, fileSizeKey(row)))) m_objAppdel->setDownlabelFileSize(*size);

    if (*m_storage == Storage::SkyDrive) m_objAppdel->setStringForSkyDriveObjectID(valueOf(record, "objectId"));
    auto screen = AccessoryScreen::create();
    giveStorageValues(*screen);
    if (*m_storage == Storage::GoogleDrive) giveGoogleDriveValues(*screen, record, row);
    screen->setIsComingFromRightView(atRoot);
    if (!ui::Device::current().isPad()) {
        acccessoryButtonTappedOniPhoneDevice();
        return;
    }
    screen->setSenderSuperView(sharedAs<FolderListScreen>());
    screen->setPanelHolder(sharedAs<FolderListScreen>());
    m_popOverController = std::make_shared<ui::PopoverController>(ui::NavigationController::create(screen));
    m_popOverAnchor = PopoverAnchor::FileActionsRow;
    screen->loadViewIfNeeded();
    m_popOverController->setPopoverContentSize(screen->contentSizeForViewInPopover());
    pointFileActionsPopoverAtRow();
}

// At the detail button of the row tapped, which lies by the table's right edge; a turn widens the table
// and moves the button, and the popover is pointed at it again.
void FolderListScreen::pointFileActionsPopoverAtRow() {
    if (!m_popOverController || !m_thisCell || !m_table) return;
    const ui::Rect bounds = m_thisCell->bounds();
    m_popOverController->presentPopoverFromRect({m_table->frame().width - 30, bounds.y, bounds.width, bounds.height},
                                                m_thisCell->contentView(), ui::popover_arrow::kRight, true);
}

// The Google Drive identifiers come with the row (giveGoogleDriveValues).
void FolderListScreen::giveStorageValues(AccessoryScreen& screen) {
    switch (*m_storage) {
        case Storage::Device: screen.setIsComingFromDropbox(false); break;
        case Storage::Dropbox:
            screen.setIsComingFromDropbox(true);
            screen.setStringToSetComingState(std::string(modeText(Storage::Dropbox)));
            break;
        case Storage::SkyDrive:
            screen.setStringToSetComingState(std::string(modeText(Storage::SkyDrive)));
            screen.setSkyDriveFileID(m_objAppdel->stringForSkyDriveObjectID());
            break;
        case Storage::GoogleDrive: screen.setStringToSetComingState(std::string(modeText(Storage::GoogleDrive))); break;
    }
}

void FolderListScreen::giveGoogleDriveValues(AccessoryScreen& screen, const ItemRecord& record, int row) {
    screen.setGoogleDiveFileID(valueOf(record, "ObjectID"));
    screen.setGoogleDriveFileDownloadURL(valueOf(record, "downloadUrl"));
    if (record.contains("webContentLink")) screen.setWebContentURL(valueOf(record, "webContentLink"));
    // A Google Drive size text already reads 12.345/KB.
    if (!firstWord(valueOf(record, fileSizeKey(row))).empty()) {
        m_objAppdel->setDownlabelFileSize(firstWord(valueOf(record, fileSizeKey(row))));
    }
    noteGoogleDriveSize(record, row);
}

// A sheet answer reads the row tapped while that row is still listed.
void FolderListScreen::giveTappedGoogleDriveRow(AccessoryScreen& screen) {
    const auto row = static_cast<std::size_t>(m_indexPathForGDrive);
    if (m_storage == Storage::GoogleDrive && m_indexPathForGDrive >= 0 && row < m_listing.size()) {
        giveGoogleDriveValues(screen, m_listing[row], m_indexPathForGDrive);
    }
}

void FolderListScreen::noteGoogleDriveSize(const ItemRecord& record, int row) {
    // The byte count of the listing is exact; the size text is a rounded reading of it.
    if (const auto bytes = record.find("fileSize"); bytes != record.end() && !bytes->second.isNone()) {
        m_objAppdel->setGdriveFileDownlableSize(std::to_string(bytes->second.asInteger()));
        return;
    }
    const std::string size = firstWord(valueOf(record, fileSizeKey(row)));
    if (!size.empty()) m_objAppdel->setGdriveFileDownlableSize(std::to_string(FileSizeClass::getBytesfromString(size)));
}

void FolderListScreen::acccessoryButtonTappedOniPhoneDevice() {
    const auto titles = fileSheetTitles(m_storage == Storage::Device);
    auto sheet = std::make_shared<UICustomActionSheet>(
        "", std::static_pointer_cast<ui::ActionSheetDelegate>(sharedAs<FolderListScreen>()), std::nullopt, std::nullopt,
        titles);
    sheet->setTag(kFileSheetTag);
    sheet->setBackgroundColor(ui::Color::gray());
    const int deleteIndex = static_cast<int>(titles.size()) - 2;
    for (int index = 0; index < static_cast<int>(titles.size()); ++index) {
        const bool isDelete = index == deleteIndex;
        const bool isCancel = index == deleteIndex + 1;
        (void)sheet->setColorForButtonAtIndex(isDelete ? ui::Color::redColor()
                                              : isCancel ? ui::Color::black()
                                                         : ui::Color::lightGray(),
                                              index);
        (void)sheet->setPressedColorForButtonAtIndex(ui::Color::blueColor(), index);
        (void)sheet->setPressedTextColorForButtonAtIndex(ui::Color::whiteColor(), index);
        (void)sheet->setTextColorForButtonAtIndex(index < deleteIndex ? ui::Color::black() : ui::Color::whiteColor(), index);
    }
    if (auto window = ui::Application::shared().keyWindow()) sheet->showInView(window);
}

void FolderListScreen::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int buttonIndex) {
    const bool local = m_storage == Storage::Device;
    if (sheet.tag() == kLocalShareSheetTag || sheet.tag() == kCloudShareSheetTag) {
        if (buttonIndex == 0) sendFileActionCode(AccessoryScreen::EmailFile);
        if (buttonIndex == 1) sendFileActionCode(AccessoryScreen::OpenIn);
        if (buttonIndex == 2 && sheet.tag() == kCloudShareSheetTag) sendFileActionCode(AccessoryScreen::ShareFileLink);
        return;
    }
    switch (buttonIndex) {
        case 0: sendFileActionCode(AccessoryScreen::Preview); break;
        case 1: openTransferPanel("Copy"); break;
        case 2: openTransferPanel("Move"); break;
        case 3: showShareSheet(); break;
        case 4: sendFileActionCode(local ? AccessoryScreen::ZipFile : AccessoryScreen::Delete); break;
        case 5:
            if (local) sendFileActionCode(AccessoryScreen::Delete);
            break;
        default: break;
    }
}

// A fresh file actions screen for each answer: it keeps itself while its action runs.
void FolderListScreen::sendFileActionCode(int code) {
    auto screen = AccessoryScreen::create();
    screen->setStringToSetTitle(AccessoryScreen::kNoSelection);
    giveTappedGoogleDriveRow(*screen);
    screen->allFileOperationWithViewController(code, sharedAs<FolderListScreen>());
}

void FolderListScreen::openTransferPanel(const std::string& operationName) {
    auto screen = AccessoryScreen::create();
    screen->setStringToSetTitle(AccessoryScreen::kNoSelection);
    giveTappedGoogleDriveRow(*screen);
    giveStorageValues(*screen);
    // At a level the file lies in the folder shown, never in the storage root.
    screen->setIsComingFromRightView(m_level.id == levels::LevelId::Root);
    screen->setStringOperationName(operationName);
    screen->setPanelHolder(sharedAs<FolderListScreen>());
    showPanel(ui::NavigationController::create(screen), phonePanelFrame(*view()));
}

void FolderListScreen::showShareSheet() {
    const bool local = m_storage == Storage::Device;
    std::vector<std::string> titles = {"E-mail file", "Open in..."};
    if (!local) titles.emplace_back("Get share link");
    auto sheet = std::make_shared<ui::ActionSheet>(
        "", std::static_pointer_cast<ui::ActionSheetDelegate>(sharedAs<FolderListScreen>()), "Cancel", std::nullopt, titles);
    sheet->setTag(local ? kLocalShareSheetTag : kCloudShareSheetTag);
    if (auto window = ui::Application::shared().keyWindow()) sheet->showInView(window);
}
