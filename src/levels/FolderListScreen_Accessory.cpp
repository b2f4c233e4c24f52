#include "levels/FolderListScreen.h"

#include <sstream>

#include "actions/AccessoryScreen.h"
#include "state/AppDelegate.h"
#include "state/PadPopoverPlace.h"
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

    // The list may be listed again while the sheet or the popover is up (a banner's "Hide", the sync
    // check): what is shown at this row then may be another file than the one tapped.
    m_tappedFile = captureFile(record, row);
    noteTappedFile(*m_tappedFile);
    if (!ui::Device::current().isPad()) {
        acccessoryButtonTappedOniPhoneDevice();
        return;
    }
    auto screen = fileActionsFor(*m_tappedFile);
    screen->setSenderSuperView(sharedAs<FolderListScreen>());
    screen->setPanelHolder(sharedAs<FolderListScreen>());
    m_popOverController = std::make_shared<ui::PopoverController>(ui::NavigationController::create(screen));
    // The status banner's Cancel stops a copy at the first tap, also while the actions or their
    // chooser are open, as it does beside the edit mode's chooser.
    keepClearOfStatusBanner(*m_popOverController);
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

// A new listing gives the table's cells to other rows: the popover follows its own file to the row
// that shows it now, or closes when the file is no longer listed (or its row is not in sight).
void FolderListScreen::keepFileActionsPopoverAtItsRow() {
    if (!m_popOverController || m_popOverAnchor != PopoverAnchor::FileActionsRow || !m_tappedFile || !m_table) return;
    // A listing under way (emptied, its answer not in yet) says nothing yet of where the file is.
    if (!m_popOverController->isPopoverVisible() || !m_listing.answered()) return;
    const FileAddress& tapped = m_tappedFile->address;
    for (std::size_t index = 0; index < m_listing.size(); ++index) {
        const int row = static_cast<int>(index);
        const ItemRecord& record = m_listing[index];
        if (!record.contains(fileKey(row))) continue;
        const FileAddress listed = captureFile(record, row).address;
        const bool same = tapped.itemId.empty() ? listed.name == tapped.name && listed.folder == tapped.folder
                                                : listed.itemId == tapped.itemId;
        if (!same) continue;
        m_thisCell = m_table->cellForRowAtIndexPath({0, row});
        if (!m_thisCell) break;
        return pointFileActionsPopoverAtRow();
    }
    m_thisCell.reset();
    m_popOverController->dismissPopoverAnimated(true);
}

FolderListScreen::TappedFile FolderListScreen::captureFile(const ItemRecord& record, int row) const {
    // The file as listed: a Delete from its actions acts only while it is still this one.
    TappedFile file{listedRow(record, row)};
    file.address.storage = *m_storage;
    file.address.name = valueOf(record, fileKey(row));
    const std::string sizeText = valueOf(record, fileSizeKey(row));
    file.sizeAndUnit = sizeAndUnit(sizeText).value_or(std::string());
    file.listedUnder = m_listedUnder;
    switch (*m_storage) {
        case Storage::Device:
        case Storage::Dropbox: file.address.folder = m_folderPath; break;
        case Storage::SkyDrive: file.address.itemId = valueOf(record, "objectId"); break;
        case Storage::GoogleDrive: {
            file.address.itemId = valueOf(record, "ObjectID");
            file.address.downloadUrl = valueOf(record, "downloadUrl");
            file.webContentLink = valueOf(record, "webContentLink");
            // A Google Drive size text already reads 12.345/KB.
            if (!firstWord(sizeText).empty()) file.sizeAndUnit = firstWord(sizeText);
            // The byte count of the listing is exact; the size text is a rounded reading of it.
            if (const auto bytes = record.find("fileSize"); bytes != record.end() && !bytes->second.isNone()) {
                file.driveBytes = std::to_string(bytes->second.asInteger());
            } else if (!firstWord(sizeText).empty()) {
                file.driveBytes = std::to_string(FileSizeClass::getBytesfromString(firstWord(sizeText)));
            }
            break;
        }
    }
    return file;
}

void FolderListScreen::noteTappedFile(const TappedFile& file) {
    noteShownFolder();
    m_objAppdel->setStrFileName(file.address.name);
    m_objAppdel->setMyFileName(file.address.name);
    if (file.address.storage == Storage::SkyDrive) m_objAppdel->setStringForSkyDriveObjectID(file.address.itemId);
    if (!file.driveBytes.empty()) m_objAppdel->setGdriveFileDownlableSize(file.driveBytes);
}

std::shared_ptr<AccessoryScreen> FolderListScreen::fileActionsFor(const TappedFile& file) const {
    auto screen = AccessoryScreen::create();
    screen->setFileInHand(file.listed);
    if (file.address.storage == Storage::Device) screen->setArchiveAsListed(listedFileNamed(file.address.name + ".zip"));
    screen->setListedUnder(file.listedUnder);
    // The banner's size line reads it only while a download or copy of this file shows there.
    screen->setListedSizeText(file.sizeAndUnit);
    const Storage storage = file.address.storage;
    screen->setIsComingFromDropbox(storage == Storage::Dropbox);
    if (storage != Storage::Device) screen->setStringToSetComingState(std::string(modeText(storage)));
    if (storage == Storage::SkyDrive) screen->setSkyDriveFileID(file.address.itemId);
    if (storage == Storage::GoogleDrive) {
        screen->setGoogleDiveFileID(file.address.itemId);
        screen->setGoogleDriveFileDownloadURL(file.address.downloadUrl);
        if (!file.webContentLink.empty()) screen->setWebContentURL(file.webContentLink);
    }
    // At a level the file lies in the folder shown, never in the storage root.
    screen->setIsComingFromRightView(m_level.id == levels::LevelId::Root);
    return screen;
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
    if (!m_tappedFile) return;
    const bool local = m_tappedFile->address.storage == Storage::Device;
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
    if (!m_tappedFile) return;
    noteTappedFile(*m_tappedFile);
    auto screen = fileActionsFor(*m_tappedFile);
    screen->setStringToSetTitle(AccessoryScreen::kNoSelection);
    screen->allFileOperationWithViewController(code, sharedAs<FolderListScreen>());
}

void FolderListScreen::openTransferPanel(const std::string& operationName) {
    if (!m_tappedFile) return;
    noteTappedFile(*m_tappedFile);
    auto screen = fileActionsFor(*m_tappedFile);
    screen->setStringToSetTitle(AccessoryScreen::kNoSelection);
    screen->setStringOperationName(operationName);
    screen->setPanelHolder(sharedAs<FolderListScreen>());
    showPanel(ui::NavigationController::create(screen), phonePanelFrame(*view()));
}

void FolderListScreen::showShareSheet() {
    const bool local = m_tappedFile && m_tappedFile->address.storage == Storage::Device;
    std::vector<std::string> titles = {"E-mail file", "Open in..."};
    if (!local) titles.emplace_back("Get share link");
    auto sheet = std::make_shared<ui::ActionSheet>(
        "", std::static_pointer_cast<ui::ActionSheetDelegate>(sharedAs<FolderListScreen>()), "Cancel", std::nullopt, titles);
    sheet->setTag(local ? kLocalShareSheetTag : kCloudShareSheetTag);
    if (auto window = ui::Application::shared().keyWindow()) sheet->showInView(window);
}
