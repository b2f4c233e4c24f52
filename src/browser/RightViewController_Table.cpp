/*
 * Fills the table from shownListing with reused cells, looking up each record's name and size
 * under keys that carry the row number.
 */
#include "browser/RightViewController.h"

#include "platform/ui/Label.h"

namespace {

std::string valueOf(const ItemRecord& record, const std::string& key) {
    const auto it = record.find(key);
    return it == record.end() ? std::string() : it->second.asString();
}

}  // namespace

int RightViewController::tableViewNumberOfRowsInSection(platform::ui::TableView&, int) {
    return static_cast<int>(shownListing().size());
}

std::shared_ptr<platform::ui::TableViewCell> RightViewController::tableViewCellForRowAtIndexPath(
    platform::ui::TableView& table, platform::ui::IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<platform::ui::TableViewCell>(platform::ui::TableViewCellStyle::Subtitle, "Cell");
    // A row outside the listing, a negative one included, makes at() throw instead of reading past
    // the end.
    const auto& record = shownListing().at(static_cast<std::size_t>(indexPath.row));
    const bool isFolder = record.contains(folderKey(indexPath.row));
    cell->textLabel()->setText(valueOf(record, isFolder ? folderKey(indexPath.row) : fileKey(indexPath.row)));
    // A record without a size gives an empty string, and setting it still matters: it wipes the
    // size that a reused cell showed for its previous row.
    cell->detailTextLabel()->setText(valueOf(record, fileSizeKey(indexPath.row)));
    cell->imageView()->setImage(platform::ui::Image::named(isFolder ? "folder_classic.png" : "blank_classic.png"));
    return cell;
}
