/*
 * Moves the ordinary buttons of a sheet too tall for its window into a scrolling table, and serves
 * that table as its data source and delegate. layoutSheet() starts from the base layout, hides the
 * buttons that became rows and restacks the cancel and destructive ones below. Row numbers and
 * button indices differ, so both filling a cell and pressing a row go through buttonIndexForRow().
 */
#include "widgets/UICustomActionSheet.h"

#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

using namespace platform::ui;

namespace {
constexpr double kSheetMargin = 10;
constexpr double kBottomGap = 4;
}  // namespace

void UICustomActionSheet::layoutSheet() {
    ActionSheet::layoutSheet();
    // Layout can run again: the earlier table goes first, so a sheet that now fits ends without
    // one.
    if (m_table) {
        m_table->removeFromSuperview();
        m_table.reset();
    }
    const auto window = Application::shared().presentationWindow();
    const auto& buttons = buttonViews();
    // The height compared is the one after the base layout; a sheet exactly as tall as the window
    // gets no table.
    if (!window || buttons.empty() || frame().height <= window->bounds().height) return;
    if (tableRowCount() == 0) return;

    // Too many buttons for the screen: the others scroll in a table, the destructive and cancel
    // buttons stay below it. The hidden buttons keep their places among the subviews.
    const double top = buttons.front()->frame().y;
    const double buttonStep = buttons.front()->frame().height + 6;
    int outside = 0;
    for (int i = 0; i < numberOfButtons(); ++i) outside += (i == cancelButtonIndex() || i == destructiveButtonIndex());
    // With a window 480 high, top 60, buttons 44 high and two of them outside, the step is 50 and
    // the table gets 480 - 60 - 100 - 4 - 10 = 306. The maximum keeps one row's height when little
    // room is left.
    const double tableHeight =
        std::max(kTableRowHeight, window->bounds().height - top - outside * buttonStep - kBottomGap - kSheetMargin);
    m_table = std::make_shared<TableView>(Rect{kSheetMargin, top, frame().width - 2 * kSheetMargin, tableHeight});
    // shared_from_this() needs a sheet already owned by a shared_ptr. The table gets weak pointers
    // because the sheet owns it.
    auto self = std::static_pointer_cast<UICustomActionSheet>(shared_from_this());
    m_table->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    m_table->setDelegate(std::weak_ptr<TableViewDelegate>(self));
    addSubview(m_table);
    double y = top + tableHeight + 6;
    for (int i = 0; i < numberOfButtons(); ++i) {
        const bool stays = i == cancelButtonIndex() || i == destructiveButtonIndex();
        buttons[i]->setHidden(!stays);
        if (!stays) continue;
        Rect place = buttons[i]->frame();
        place.y = y;
        buttons[i]->setFrame(place);
        y += buttonStep;
    }
    const Rect f = frame();
    // Continuing the example, y runs from 372 to 472 and the sheet becomes 476 high.
    View::setFrame({f.x, f.y, f.width, y + kBottomGap});
    m_table->reloadData();
}

int UICustomActionSheet::buttonIndexForRow(int row) const {
    // The destructive and cancel buttons sit outside the table: rows skip their indices.
    int index = row;
    // The second check must see the index the first one shifted. With destructive 0 and cancel 2
    // of four buttons, row 0 gives 1, while row 1 becomes 2, meets cancel and gives 3.
    if (destructiveButtonIndex() >= 0 && destructiveButtonIndex() <= index) ++index;
    if (cancelButtonIndex() >= 0 && cancelButtonIndex() <= index) ++index;
    return index;
}

int UICustomActionSheet::tableViewNumberOfRowsInSection(TableView&, int) { return tableRowCount(); }

int UICustomActionSheet::tableRowCount() const {
    int rows = 0;
    for (int i = 0; i < numberOfButtons(); ++i) rows += i != cancelButtonIndex() && i != destructiveButtonIndex();
    return rows;
}

std::shared_ptr<TableViewCell> UICustomActionSheet::tableViewCellForRowAtIndexPath(TableView& tableView, IndexPath path) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default,
                                                "UICustomActionSheet cell " + std::to_string(path.row));
    const double width = tableView.bounds().width;
    auto line = [&](double y, Color color) {
        auto view = std::make_shared<View>(Rect{0, y, width, 1});
        view->setBackgroundColor(color);
        cell->contentView()->addSubview(view);
    };
    line(53, Color::gray().withAlpha(0.5));
    line(54, Color::white(1.0, 0.5));
    // Rows draw their lines at the bottom, so the first row alone needs a pair at its top edge.
    if (path.row == 0) {
        line(0, Color::gray().withAlpha(0.5));
        line(1, Color::white(1.0, 0.5));
    }
    return cell;
}

void UICustomActionSheet::tableViewWillDisplayCell(TableView& tableView, TableViewCell& cell, IndexPath path) {
    const int index = buttonIndexForRow(path.row);
    if (index < 0 || index >= numberOfButtons()) return;
    const ButtonAttributes& attributes = m_buttonAttributes[index];
    auto label = cell.textLabel();
    label->setTextAlignment(TextAlignment::Center);
    label->setText(attributes.text);
    auto filled = [](const std::optional<Color>& color) -> std::shared_ptr<View> {
        if (!color) return nullptr;
        auto view = std::make_shared<View>();
        view->setBackgroundColor(*color);
        return view;
    };
    cell.setBackgroundView(filled(attributes.color));
    cell.setSelectedBackgroundView(filled(attributes.highlightedColor));
    if (attributes.font) label->setFont(*attributes.font);
    if (attributes.textColor) label->setTextColor(*attributes.textColor);
    if (attributes.highlightedTextColor) label->setHighlightedTextColor(*attributes.highlightedTextColor);
    initializeImageForButton(cell, *label, {0, 0, tableView.bounds().width, kTableRowHeight}, index, true);
}

void UICustomActionSheet::tableViewDidSelectRowAtIndexPath(TableView&, IndexPath path) {
    pressButtonAtIndex(buttonIndexForRow(path.row));
}
