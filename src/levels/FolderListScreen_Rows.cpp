#include "levels/FolderListScreen.h"

#include <algorithm>
#include <cstdlib>

#include "state/AppDelegate.h"
#include "state/FileTypeIcon.h"
#include "platform/foundation/PathSafety.h"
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
constexpr double kPadRowHeight = 54;
// Rows kept built around the last one the table asked for: more than a screen and its margins.
constexpr std::size_t kKeptBuiltRows = 256;

std::shared_ptr<ui::Label> rowLabel(ui::Rect frame, const char* font, double size, const std::string& text) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(ui::Font::named(font, size));
    label->setBackgroundColor(ui::Color::clear());
    label->setText(text);
    return label;
}

// A soft glow of the label's own colour all around its text.
void addNameShadow(ui::Label& label) {
    auto& layer = label.layer();
    layer.shadowColor = label.textColor();
    layer.shadowOffset = {0, 0};
    layer.shadowRadius = 20;
    layer.shadowOpacity = 0.5;
}

void moveToX(const std::shared_ptr<ui::View>& view, double x) {
    if (!view) return;
    auto frame = view->frame();
    frame.x = x;
    view->setFrame(frame);
}

// A row's texts start where their frames say and run to the end of the row's content (the accessory
// follows), so a long name is cut only where the row really ends, and follows the row when the table
// is resized.
constexpr double kRowEndMargin = 8;
void stretchToRowEnd(const std::shared_ptr<ui::View>& view, double contentWidth) {
    if (!view) return;
    auto frame = view->frame();
    frame.width = std::max(0.0, contentWidth - frame.x - kRowEndMargin);
    view->setFrame(frame);
    view->setAutoresizingMask(view->autoresizingMask() | ui::autoresizing::kFlexibleWidth);
}

// The photo library's entry says what it is at the row's end, in the size line's grey, so that a
// folder of the person's named Photos beside it is not taken for it; the name gives it the room.
void addPhotoLibraryNote(ui::View& content, ui::Label& name) {
    constexpr double kNoteWidth = 96;
    const auto frame = name.frame();
    auto note = rowLabel({frame.maxX() - kNoteWidth, frame.y, kNoteWidth, frame.height}, kSizeFont, 12, "Photo library");
    note->setTextColor(ui::Color::rgb(128.0 / 255, 128.0 / 255, 128.0 / 255));
    note->setTextAlignment(ui::TextAlignment::Right);
    note->setAutoresizingMask(ui::autoresizing::kFlexibleLeftMargin);
    name.setFrame({frame.x, frame.y, std::max(0.0, frame.width - kNoteWidth), frame.height});
    content.addSubview(note);
}

}  // namespace

int FolderListScreen::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int FolderListScreen::tableViewNumberOfRowsInSection(ui::TableView&, int) {
    if (showsEmptyFolderRow()) return 1;
    return static_cast<int>(m_listing.size());
}

// Only an answer says a folder is empty: while its listing is on its way nothing is claimed.
bool FolderListScreen::showsEmptyFolderRow() const { return m_level.emptyFolderRow && m_listing.answered() && m_listing.empty(); }

double FolderListScreen::tableViewHeightForRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    return ui::Device::current().isPad() ? kPadRowHeight : m_level.rowHeightPhone;
}

std::string FolderListScreen::tableViewTitleForHeaderInSection(ui::TableView&, int) {
    if (!m_level.sectionHeaderByStorage || ui::Device::current().isPad() || !m_storage) return {};
    switch (*m_storage) {
        case Storage::Device: return "Local Files";
        case Storage::Dropbox: return "Dropbox Files";
        case Storage::SkyDrive: return "SkyDrive Files";
        case Storage::GoogleDrive: return "GoogleDrive Files";
    }
    return {};
}

const levels::RowFrames& FolderListScreen::rowFrames() const {
    return m_storage == Storage::Device ? m_level.localRows : m_level.cloudRows;
}

// A row is built with fresh views and its own long-press recognizer: a cell reused for another item
// would carry that item's check button and labels. A row that shows the same item in the same state as
// when it was built is handed out again as it is.
std::shared_ptr<ui::TableViewCell> FolderListScreen::tableViewCellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) {
    const int row = indexPath.row;
    if (m_level.renamePerPress == levels::RenamePerPress::LatchUntilRowRebuild) m_recallRenameFile = false;
    BuiltRow wanted{.storage = m_storage, .editing = m_isEditButtonPressed};
    const bool listed = row >= 0 && static_cast<std::size_t>(row) < m_listing.size();
    if (listed) {
        wanted.record = m_listing[static_cast<std::size_t>(row)];
        // A listing's time is no part of what the row shows: the same item listed again is the same row.
        wanted.record.erase(kListedAtKey);
        wanted.ticked = isRowTicked(row);
        if (wanted.record.contains(folderKey(row))) wanted.folderIcon = folderIconName(wanted.record, valueOf(wanted.record, folderKey(row)));
    }
    if (const auto built = m_builtRows.find(row); built != m_builtRows.end() && built->second == wanted) {
        setHighlitingState();
        return built->second.cell;
    }
    auto cell = std::make_shared<ui::TableViewCell>(
        m_level.sectionHeaderByStorage ? ui::TableViewCellStyle::Subtitle : ui::TableViewCellStyle::Default,
        m_level.sectionHeaderByStorage ? "Cell" : "cell");
    if (listed) {
        buildRow(*cell, wanted.record, row, wanted.folderIcon);
    } else if (showsEmptyFolderRow()) {
        cell->textLabel()->setText("Empty folder");
    }
    if (m_storage) {
        cell->setTag(row);
        auto press = std::make_shared<ui::LongPressGestureRecognizer>(
            [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>())](ui::GestureRecognizer& recognizer) {
                if (auto screen = weak.lock()) screen->renameFile(recognizer);
            });
        press->setMinimumPressDuration(kRenamePressSeconds);
        cell->addGestureRecognizer(press);
    }
    wanted.cell = cell;
    m_builtRows[row] = std::move(wanted);
    // Only rows near the ones the table asks for can be asked for again soon; a long folder scrolled
    // through must not keep every row it ever showed.
    if (m_builtRows.size() > kKeptBuiltRows) {
        std::erase_if(m_builtRows, [row](const auto& entry) { return std::abs(entry.first - row) > static_cast<int>(kKeptBuiltRows / 2); });
    }
    setHighlitingState();
    return cell;
}

void FolderListScreen::forgetBuiltRow(int row) { m_builtRows.erase(row); }

void FolderListScreen::buildRow(ui::TableViewCell& cell, const ItemRecord& record, int row, const std::string& folderIcon) {
    const auto& frames = rowFrames();
    const auto& content = cell.contentView();
    std::shared_ptr<ui::ImageView> icon;
    std::shared_ptr<ui::Label> name;
    std::shared_ptr<ui::Label> size;
    if (record.contains(folderKey(row))) {
        const std::string folderName = valueOf(record, folderKey(row));
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
        icon = std::make_shared<ui::ImageView>(frames.folderIcon);
        icon->setImage(ui::Image::named(folderIcon));
        name = rowLabel(frames.folderName, kNameFont, 17, platform::foundation::displayableName(folderName));
        if (m_level.folderNameShadow) addNameShadow(*name);
        // The chevron promises a next level; the last level has none to open.
        if (!m_level.nextClassName.empty()) cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else if (record.contains(fileKey(row))) {
        const std::string fileName = valueOf(record, fileKey(row));
        cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
        icon = std::make_shared<ui::ImageView>(frames.fileIcon);
        icon->setImage(ui::Image::named(FileTypeIcon::imageNameForFile(fileName)));
        name = rowLabel(frames.fileName, kNameFont, 17, platform::foundation::displayableName(fileName));
        if (record.contains(fileSizeKey(row))) {
            size = rowLabel(frames.fileSize, kSizeFont, 12, valueOf(record, fileSizeKey(row)));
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
    if (m_isEditButtonPressed) {
        moveToX(size, frames.editLabelX);
        // The Photos entry is no folder on disk: it can be opened, never ticked.
        if (!isPhotosEntry(record)) {
            addCheckButton(cell, row, frames);
            moveToX(icon, frames.editIconX);
            moveToX(name, frames.editLabelX);
        }
    }
    // Laid out at the table's width now, with its accessory, so that the texts can be measured to its end.
    if (const auto& table = listTable()) {
        const auto frame = cell.frame();
        cell.setFrame({frame.x, frame.y, table->bounds().width, frame.height});
    }
    stretchToRowEnd(name, content->bounds().width);
    stretchToRowEnd(size, content->bounds().width);
    if (isPhotosEntry(record)) addPhotoLibraryNote(*content, *name);
}

void FolderListScreen::addCheckButton(ui::TableViewCell& cell, int row, const levels::RowFrames& frames) {
    auto button = std::make_shared<ui::Button>(frames.checkButton, ui::ButtonType::Custom);
    button->setBackgroundColor(ui::Color::clear());
    button->setTag(row);
    button->addTarget(
        ui::control_event::kTouchUpInside,
        [weak = std::weak_ptr<FolderListScreen>(sharedAs<FolderListScreen>())](ui::Control& sender) {
            if (auto screen = weak.lock()) screen->selectItem(static_cast<ui::Button&>(sender));
        },
        this);
    const bool ticked = isRowTicked(row);
    button->setImage(ui::Image::named(ticked ? "checkButton.png" : "whiteCircleImage.png"));
    cell.contentView()->addSubview(button);
}

// Sync marks belong to local folders only: a cloud folder of the same name as an attached local one
// is not that folder.
std::string FolderListScreen::folderIconName(const ItemRecord& record, const std::string& folderName) const {
    if (isPhotosEntry(record)) return "photo_folder.png";
    if (m_storage != Storage::Device) return "folder_classic.png";
    auto folder = localFolder();
    if (!folder) return "folder_classic.png";
    auto path = platform::foundation::containedChild(folder.value(), folderName);
    if (!path) return "folder_classic.png";
    // A folder with unsynced changes says so before it says that it is attached.
    if (CountFolderToSync::isFolderModified(path.value().string())) return "sub_sync1_02.png";
    if (CountFolderToSync::getValueForKey(path.value().string())) return "sync1_folder.png";
    return "folder_classic.png";
}

bool FolderListScreen::isFolderRow(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < m_listing.size() && m_listing[static_cast<std::size_t>(row)].contains(folderKey(row));
}

std::string FolderListScreen::nameAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_listing.size()) return {};
    const ItemRecord& record = m_listing[static_cast<std::size_t>(row)];
    return valueOf(record, record.contains(folderKey(row)) ? folderKey(row) : fileKey(row));
}

// A cloud item by its identifier, since two may share a name; a device or Dropbox item by its kind
// and name. The Photos entry is no item and cannot be ticked.
std::string FolderListScreen::itemIdentity(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_listing.size() || !m_storage) return {};
    const ItemRecord& record = m_listing[static_cast<std::size_t>(row)];
    if (isPhotosEntry(record)) return {};
    const std::string name = nameAt(row);
    if (name.empty()) return {};
    std::string identifier = name;
    if (*m_storage == Storage::SkyDrive) identifier = valueOf(record, "objectId");
    if (*m_storage == Storage::GoogleDrive) identifier = valueOf(record, "ObjectID");
    if (identifier.empty()) identifier = "name:" + name;
    return (isFolderRow(row) ? "folder/" : "file/") + identifier;
}

bool FolderListScreen::isRowTicked(int row) const {
    const std::string identity = itemIdentity(row);
    return !identity.empty() && m_selection.contains(identity);
}

bool FolderListScreen::toggleTick(int row) {
    const std::string identity = itemIdentity(row);
    if (identity.empty()) return false;
    if (m_selection.erase(identity) > 0) return false;
    m_selection.insert(identity);
    return true;
}

std::vector<int> FolderListScreen::tickedRows() const {
    std::vector<int> rows;
    if (m_selection.empty()) return rows;
    for (int row = 0; static_cast<std::size_t>(row) < m_listing.size(); ++row) {
        if (isRowTicked(row)) rows.push_back(row);
    }
    return rows;
}

std::map<std::string, std::string> FolderListScreen::dataDictionary() const {
    std::map<std::string, std::string> ticked;
    for (const int row : tickedRows()) ticked[std::to_string(row)] = "Selected";
    return ticked;
}

void FolderListScreen::resetArray() { m_listing = renumbered(std::move(m_listing.edit())); }

ItemRecordList FolderListScreen::renumbered(ItemRecordList records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int row = static_cast<int>(i);
        ItemRecord record;
        for (auto& [key, value] : records[i]) {
            if (key.starts_with("Folder")) {
                record[folderKey(row)] = std::move(value);
            } else if (key.starts_with("FileSize")) {
                record[fileSizeKey(row)] = std::move(value);
            } else if (key.starts_with("File")) {
                record[fileKey(row)] = std::move(value);
            } else {
                record[key] = std::move(value);
            }
        }
        records[i] = std::move(record);
    }
    return records;
}

void FolderListScreen::selectItem(ui::Button& button) {
    if (isPanelOpen()) {
        removeScrollViewFromSuperView();
        return;
    }
    forgetBuiltRow(button.tag());
    if (toggleTick(button.tag())) {
        button.setImage(ui::Image::named("checkButton.png"));
    } else {
        button.setImage(ui::Image::named("whiteCircleImage.png"));
        m_isAnyItemChoosen = true;
    }
    if (m_selection.size() > 1) {
        m_isAnyItemChoosen = true;
    } else if (m_selection.empty()) {
        m_isAnyItemChoosen = false;
    }
    if (m_table) m_table->reloadData();
}

void FolderListScreen::offerButton(const std::shared_ptr<ui::Button>& button, bool offered) {
    if (!button) return;
    button->setHidden(!offered);
    button->setEnabled(offered);
}

// Only while edit mode is on: Sync (local and Dropbox) and Zip (local) are offered for exactly one
// ticked row.
void FolderListScreen::setHighlitingState() {
    if (!ui::Device::current().isPad() || !m_isEditButtonPressed) return;
    const bool isDropbox = m_storage == Storage::Dropbox;
    const bool isLocal = m_storage == Storage::Device;
    if (m_selection.size() == 1) {
        if (isDropbox || isLocal) offerButton(m_syncButton, true);
        if (isLocal) offerButton(m_zipButton, true);
    } else if (m_isAnyItemChoosen) {
        if (isDropbox || isLocal) offerButton(m_syncButton, false);
        if (isLocal) offerButton(m_zipButton, false);
    }
}
