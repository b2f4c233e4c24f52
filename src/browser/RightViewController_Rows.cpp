/*
 * Builds the table's rows from the local or cloud listing and keeps the edit selection that they
 * show. A record's keys carry its row number, so a record is readable only at the row its keys
 * were made for, and resetArray restores that match. The selection lives in m_dataDictionary, not
 * in the cells: a tick changes the map, the reload builds new cells, and each new cell draws its
 * check button from the map. Building a cell also refreshes the Sync and Zip buttons and allows
 * the next rename.
 */
#include "browser/RightViewController.h"

#include "app/state/AppDelegate.h"
#include "browser/FileTypeIcon.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "services/CountFolderToSync.h"

namespace ui = platform::ui;

namespace {

constexpr const char* kNameFont = "Helvetica-Bold";
constexpr const char* kSizeFont = "Helvetica";
constexpr double kRenamePressSeconds = 2.0;

// The clear background matters because a file's two labels overlap: in a local row the name covers
// y 0 to 35 and the size starts at y 21, so an opaque size label would hide part of the name.
std::shared_ptr<ui::Label> rowLabel(ui::Rect frame, const char* font, double size, const std::string& text) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::named(font, size));
    label->setBackgroundColor(ui::Color::clear());
    label->setText(text);
    return label;
}

void moveToX(const std::shared_ptr<ui::View>& view, double x) {
    // Folder rows and files without a size pass a null size label.
    if (!view) return;
    auto frame = view->frame();
    frame.x = x;
    view->setFrame(frame);
}

}  // namespace

// A missing key and an empty value both give an empty string, so callers that must tell them apart
// test contains first.
std::string RightViewController::valueOf(const ItemRecord& record, const std::string& key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

int RightViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int RightViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
    return static_cast<int>(shownListing().size());
}

double RightViewController::tableViewHeightForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    return ui::Device::current().isPad() ? 54 : 45;
}

std::string RightViewController::tableViewTitleForHeaderInSection(ui::TableView&, int) {
    if (ui::Device::current().isPad()) return {};
    const std::string& mode = m_objAppdel->stringToSetScreen();
    if (mode == "fromLocalDevice") return "Local Files";
    if (mode == "fromDropBox") return "Dropbox Files";
    if (mode == "fromSkyDrive") return "SkyDrive Files";
    // Any mode not matched above gets this title too, not only Google Drive's own.
    return "GoogleDrive Files";
}

// Every row is a fresh cell with fresh views and its own long-press recognizer: rows are few and
// rebuilt at each reload, and a reused cell would carry the previous row's check button and labels.
std::shared_ptr<ui::TableViewCell> RightViewController::tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                                      ui::IndexPath indexPath) {
    const int row = indexPath.row;
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "Cell");
    // The local listing is tried first, the same order that openRow and renameFile use, so the row
    // drawn is the row acted on. A row in neither listing stays a blank cell.
    if (row >= 0 && static_cast<std::size_t>(row) < m_arrayofFolders.size()) {
        buildRow(*cell, m_arrayofFolders[static_cast<std::size_t>(row)], row, true);
    } else if (row >= 0 && static_cast<std::size_t>(row) < m_arrListFile.size()) {
        buildRow(*cell, m_arrListFile[static_cast<std::size_t>(row)], row, false);
    }
    // renameFile gets only the recognizer and finds the record through this tag, so it must be the
    // row number.
    cell->setTag(row);
    // Clearing the flag with each cell built lets a rename start again once the table has been
    // reloaded.
    m_recallRenameFile = false;
    // The recognizer holds the screen weakly; a strong pointer would close a cycle from screen to
    // table to cell to recognizer and keep the screen alive.
    auto press = std::make_shared<ui::LongPressGestureRecognizer>(
        [weak = std::weak_ptr<RightViewController>(sharedAs<RightViewController>())](ui::GestureRecognizer& recognizer) {
            if (auto screen = weak.lock()) screen->renameFile(recognizer);
        });
    press->setMinimumPressDuration(kRenamePressSeconds);
    cell->addGestureRecognizer(press);
    setHighlitingState();
    return cell;
}

void RightViewController::buildRow(ui::TableViewCell& cell, const ItemRecord& record, int row, bool isLocal) {
    const auto& content = cell.contentView();
    std::shared_ptr<ui::ImageView> icon;
    std::shared_ptr<ui::Label> name;
    std::shared_ptr<ui::Label> size;
    // If the record's keys were made for another row, neither test matches and the cell stays
    // empty, which is why a shifted local listing needs resetArray before the reload.
    if (record.contains(folderKey(row))) {
        const std::string folderName = valueOf(record, folderKey(row));
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        icon = std::make_shared<ui::ImageView>(isLocal ? ui::Rect{5, 10, 32, 32} : ui::Rect{5, 8, 32, 32});
        icon->setImage(ui::Image::named(folderIconName(folderName, row, isLocal)));
        name = rowLabel(isLocal ? ui::Rect{51, 6, 220, 35} : ui::Rect{51, 7, 180, 35}, kNameFont, 17, folderName);
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else if (record.contains(fileKey(row))) {
        const std::string fileName = valueOf(record, fileKey(row));
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
        icon = std::make_shared<ui::ImageView>(ui::Rect{5, 10, 32, 32});
        icon->setImage(ui::Image::named(FileTypeIcon::imageNameForFile(fileName)));
        name = rowLabel(isLocal ? ui::Rect{55, 0, 180, 35} : ui::Rect{51, -2, 180, 35}, kNameFont, 17, fileName);
        if (record.contains(fileSizeKey(row))) {
            size = rowLabel(isLocal ? ui::Rect{55, 21, 220, 35} : ui::Rect{51, 17, 180, 35}, kSizeFont, 12,
                            valueOf(record, fileSizeKey(row)));
            size->setTextColor(ui::Color::rgb(128.0 / 255, 128.0 / 255, 128.0 / 255));
        }
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DetailDisclosureButton);
    } else {
        return;
    }
    // The name is added before the size so that the row reads "name, size" to anything that reads it.
    content->addSubview(icon);
    content->addSubview(name);
    if (size) content->addSubview(size);
    // Outside edit mode the frames given above stand. In edit mode the check button ends at x 34,
    // so the icon moves to 45 (40 in a cloud row) and the labels to 90 (85), clear of the icon's
    // width of 32.
    if (!m_isEditButtonPressed) return;
    moveToX(size, isLocal ? 90 : 85);
    // The Photos entry is no folder on disk: it can be opened, never ticked.
    if (isLocal && row == 0) return;
    addCheckButton(cell, row, isLocal);
    moveToX(icon, isLocal ? 45 : 40);
    moveToX(name, isLocal ? 90 : 85);
}

void RightViewController::addCheckButton(ui::TableViewCell& cell, int row, bool isLocal) {
    auto button = std::make_shared<ui::Button>(isLocal ? ui::Rect{5, 10, 29, 29} : ui::Rect{5, 11, 29, 29},
                                               ui::ButtonType::Custom);
    button->setBackgroundColor(ui::Color::clear());
    // selectItem turns this tag into the selection key.
    button->setTag(row);
    button->addTarget(
        ui::control_event::kTouchUpInside,
        [weak = std::weak_ptr<RightViewController>(sharedAs<RightViewController>())](ui::Control& sender) {
            if (auto screen = weak.lock()) screen->selectItem(static_cast<ui::Button&>(sender));
        },
        this);
    // The cell is new, so the tick has to be read back from the selection or it would vanish at
    // each reload.
    const bool ticked = m_dataDictionary.contains(std::to_string(row));
    button->setImage(ui::Image::named(ticked ? "checkButton.png" : "whiteCircleImage.png"));
    cell.contentView()->addSubview(button);
}

// Cloud folders and the Photos row get fixed icons before a path is built; sync state is looked up
// by the full path in Documents.
std::string RightViewController::folderIconName(const std::string& folderName, int row, bool isLocal) const {
    if (!isLocal) return "folder_classic.png";
    if (row == 0) return "photo_folder.png";
    const std::string path = (platform::foundation::AppHome::current().documents() / folderName).string();
    // A folder with unsynced changes says so before it says that it is attached.
    if (CountFolderToSync::isFolderModified(path)) return "sub_sync1_02.png";
    if (CountFolderToSync::getValueForKey(path)) return "sync1_folder.png";
    return "folder_classic.png";
}

// Renumbers each local record's keys to its present position. If row 1 of three is removed, the
// record made for row 2 now stands at index 1, and its folderKey(2) becomes folderKey(1). Entries
// whose keys begin with none of the three prefixes are dropped.
void RightViewController::resetArray() {
    if (m_arrayofFolders.empty()) return;
    const ItemRecordList records = std::move(m_arrayofFolders);
    // A moved-from list has no promised content, so it is cleared before it is filled again.
    m_arrayofFolders.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int row = static_cast<int>(i);
        ItemRecord renumbered;
        for (const auto& [key, value] : records[i]) {
            if (key.starts_with("Folder")) {
                renumbered[folderKey(row)] = value;
            } else if (key.starts_with("FileSize")) {
                renumbered[fileSizeKey(row)] = value;
            } else if (key.starts_with("File")) {
                renumbered[fileKey(row)] = value;
            }
        }
        m_arrayofFolders.push_back(std::move(renumbered));
    }
}

// Flips one row's tick and updates m_isAnyItemChoosen for setHighlitingState. A first tick leaves
// the flag as it was and a second sets it. Unticking back to one row keeps it set, and unticking
// the last row clears it, because the empty check runs after the removal.
void RightViewController::selectItem(ui::Button& button) {
    if (isPanelOpen()) {
        removeScrollViewFromSuperView();
        return;
    }
    const std::string key = std::to_string(button.tag());
    if (!m_dataDictionary.contains(key)) {
        button.setImage(ui::Image::named("checkButton.png"));
        m_dataDictionary[key] = "Selected";
    } else {
        button.setImage(ui::Image::named("whiteCircleImage.png"));
        m_dataDictionary.erase(key);
        m_isAnyItemChoosen = true;
    }
    if (m_dataDictionary.size() > 1) {
        m_isAnyItemChoosen = true;
    } else if (m_dataDictionary.empty()) {
        m_isAnyItemChoosen = false;
    }
    // The reload builds the cells again, and each one calls setHighlitingState, so the toolbar
    // follows the new selection.
    if (m_tblRightView) m_tblRightView->reloadData();
}

// Hidden and enabled change together, so a button out of sight is never left enabled here.
void RightViewController::offerButton(const std::shared_ptr<ui::Button>& button, bool offered) {
    if (!button) return;
    button->setHidden(!offered);
    button->setEnabled(offered);
}

// Only while edit mode is on: a selection left over from an earlier edit session (an appearance
// leaves the map as it is) must not bring Sync and Zip back for rows that may since have changed.
void RightViewController::setHighlitingState() {
    if (!ui::Device::current().isPad() || !m_isEditButtonPressed) return;
    const std::string& mode = m_objAppdel->stringToSetScreen();
    const bool isDropbox = mode == "fromDropBox";
    const bool isLocal = mode == "fromLocalDevice";
    // Exactly one ticked row offers Sync for Dropbox and local files, and Zip for local files
    // only. For other counts the buttons are withdrawn once m_isAnyItemChoosen is set. The
    // remaining services change neither button.
    if (m_dataDictionary.size() == 1) {
        if (isDropbox || isLocal) offerButton(m_syncButton, true);
        if (isLocal) offerButton(m_zipButton, true);
    } else if (m_isAnyItemChoosen) {
        if (isDropbox || isLocal) offerButton(m_syncButton, false);
        if (isLocal) offerButton(m_zipButton, false);
    }
}
