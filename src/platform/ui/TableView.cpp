/*
 * Turns the counts, titles and heights given by a data source and delegate into row positions, and
 * holds cells just for rows near the shown part. reloadData reads the numbers, layoutGeometry
 * makes edges and a content size of them, the offset is clamped, and layoutVisibleRows fetches
 * cells; each step uses the results of the one before. Scrolling repeats the last step alone.
 * Cells that leave pass through letGoOfCell into queues by identifier, from which the source may
 * dequeue them. Selection is an index path kept apart from the cells.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Json.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace platform::ui {

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), m_style(style) {}

// The old view must leave before the pointer is replaced, or it would stay a subview. Rows shift
// by the new view's height, so edges are laid out before cells are chosen.
void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (m_headerView) m_headerView->removeFromSuperview();
    m_headerView = std::move(view);
    layoutGeometry();
    layoutVisibleRows();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (m_footerView) m_footerView->removeFromSuperview();
    m_footerView = std::move(view);
    layoutGeometry();
    layoutVisibleRows();
}

void TableView::setEditing(bool editing, bool) { m_editing = editing; }

// A negative answer, or no delegate, means the table's own row height; 0 is a real answer and
// gives a row of no height.
double TableView::heightForRow(IndexPath path) {
    auto d = delegate();
    const double asked = d ? d->tableViewHeightForRowAtIndexPath(*this, path) : -1;
    return asked >= 0 ? asked : m_rowHeight;
}

bool TableView::isValid(IndexPath path) const {
    return path.section >= 0 && path.section < numberOfSections() && path.row >= 0 && path.row < m_sections[path.section].rowCount();
}

void TableView::reloadData() {
    auto self = shared_from_this();
    // The cells of the last load leave the table; identified ones wait in the reuse queue, which keeps
    // only those, so that a source that never dequeues does not collect every cell it ever made.
    m_reuseQueue.clear();
    // The map is emptied before the cells are let go, so lookups made meanwhile find no old cell.
    for (const auto& [path, cell] : std::exchange(m_cells, {})) letGoOfCell(cell);
    m_sections.clear();
    // Index paths may mean other rows after a reload, so the selection is not carried over.
    m_selected.reset();
    auto source = dataSource();
    auto d = delegate();
    if (source) {
        const int sections = std::max(0, source->numberOfSectionsInTableView(*this));
        for (int s = 0; s < sections; ++s) {
            Section section;
            section.header = source->tableViewTitleForHeaderInSection(*this, s);
            const double askedHeader = d ? d->tableViewHeightForHeaderInSection(*this, s) : -1;
            // With the default of 22, a titled section gets 22 and an untitled one 0 when the
            // delegate answers -1; an answer of 0 hides even a titled header.
            section.headerHeight = askedHeader >= 0 ? askedHeader : (section.header.empty() ? 0 : m_headerHeight);
            const double askedFooter = d ? d->tableViewHeightForFooterInSection(*this, s) : -1;
            section.footerHeight = askedFooter >= 0 ? askedFooter : 0;
            const int rows = std::max(0, source->tableViewNumberOfRowsInSection(*this, s));
            section.heights.reserve(static_cast<std::size_t>(rows));
            // The section joins m_sections only after its heights are read, so a delegate that
            // asks the table during this call sees just the earlier sections.
            for (int r = 0; r < rows; ++r) section.heights.push_back(heightForRow(IndexPath{s, r}));
            m_sections.push_back(std::move(section));
        }
    }
    layoutGeometry();
    clampContentOffset();
    layoutVisibleRows();
}

// Stacks everything from the top down. With a header view of 50, a section header of 22 and two
// rows of 44, the row edges are 72, 116 and 160, and a section footer of 10 makes the next section
// start at 170.
void TableView::layoutGeometry() {
    const double width = frame().width;
    double y = 0;
    if (m_headerView) {
        m_headerView->setFrame({0, 0, width, m_headerView->frame().height});
        if (m_headerView->superview().get() != this) addSubview(m_headerView);
        y = m_headerView->frame().height;
    }
    for (auto& section : m_sections) {
        y += section.headerHeight;
        // One more edge than rows means a section without rows still has one edge, which describe
        // uses to place its title.
        section.rowEdges.resize(section.heights.size() + 1);
        for (std::size_t r = 0; r < section.heights.size(); ++r) {
            section.rowEdges[r] = y;
            y += section.heights[r];
        }
        section.rowEdges.back() = y;
        y += section.footerHeight;
    }
    if (m_footerView) {
        m_footerView->setFrame({0, y, width, m_footerView->frame().height});
        if (m_footerView->superview().get() != this) addSubview(m_footerView);
        y += m_footerView->frame().height;
    }
    setContentSize({width, y});
    // Held cells must follow when a new header view or width moves or resizes their rows.
    for (const auto& [path, cell] : m_cells) cell->setFrame(rectForRowAtIndexPath(path));
}

// A reload that shortened the content must not leave the table scrolled past its end.
void TableView::clampContentOffset() {
    // Content of 1000 in a height of 460 allows 540 at most, so an offset of 700 becomes 540.
    // Content shorter than the table gives 0, not a negative limit. Both callers run
    // layoutVisibleRows afterwards, because the shown rows may have changed.
    const double furthest = std::max(0.0, contentSize().height - bounds().height);
    const Point offset = contentOffset();
    if (offset.y > furthest) setBounds({offset.x, furthest, frame().width, frame().height});
}

void TableView::letGoOfCell(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    // Index path and selection belong to the row, not the cell, and must not travel with it to its
    // next row.
    cell->setIndexPath(std::nullopt);
    cell->setSelected(false);
    if (cell->reuseIdentifier().empty()) return;
    // A source that never dequeues must not make the queue grow with every row scrolled past.
    auto& queue = m_reuseQueue[cell->reuseIdentifier()];
    // At the limit the cell is simply not queued, and the table gives up its reference.
    if (queue.size() < kMaxQueuedCells) queue.push_back(cell);
}

void TableView::layoutVisibleRows() {
    // A data source that reloads or scrolls from inside cellForRow would change the rows being laid out.
    if (m_layingOutRows) return;
    m_layingOutRows = true;
    auto self = shared_from_this();
    const Rect shown = bounds();
    // At offset 1000 with a height of 460, cells are held for rows between 540 and 1920.
    const double margin = shown.height * kRowMargin;
    const double top = shown.y - margin;
    const double bottom = shown.y + shown.height + margin;
    std::vector<IndexPath> wanted;
    for (int s = 0; s < numberOfSections(); ++s) {
        const auto& edges = m_sections[s].rowEdges;
        if (m_sections[s].rowCount() == 0 || shown.height <= 0) continue;
        // First row whose bottom edge lies below the top of the window, up to the first that starts below it.
        auto first = std::upper_bound(edges.begin() + 1, edges.end(), top) - (edges.begin() + 1);
        // The search skips the first edge, so it compares bottom edges. With edges 22, 66, 110,
        // 154 and a top of 66 it finds 110 at index 1: row 0 ends exactly at the top and is left
        // out. Rows are added in ascending order, which the binary search below depends on.
        for (int r = static_cast<int>(first); r < m_sections[s].rowCount() && edges[r] < bottom; ++r) wanted.push_back({s, r});
    }
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            ++it;
        } else {
            // Taken out of the map before it is erased, so the cell outlives its entry and can
            // still be let go. This loop runs before new cells are requested, so the source can
            // reuse those that just left.
            auto cell = std::move(it->second);
            it = m_cells.erase(it);
            letGoOfCell(cell);
        }
    }
    auto source = dataSource();
    auto d = delegate();
    for (const IndexPath path : wanted) {
        if (m_cells.contains(path)) continue;
        std::shared_ptr<TableViewCell> cell = source ? source->tableViewCellForRowAtIndexPath(*this, path) : nullptr;
        // A missing source or a null answer still gives the row a cell, so every wanted row ends
        // up in the map.
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::string());
        // A source may return a cell that is still queued; leaving it there would let a later
        // dequeue hand the same cell to a second row.
        for (auto& [identifier, queue] : m_reuseQueue) std::erase(queue, cell);
        cell->setIndexPath(path);
        cell->setFrame(rectForRowAtIndexPath(path));
        if (m_selected == path) cell->setSelected(true);
        // Stored before the delegate is told, so cellForRowAtIndexPath already finds the cell
        // inside that call.
        m_cells[path] = cell;
        addSubview(cell);
        if (d) d->tableViewWillDisplayCell(*this, *cell, path);
    }
    m_layingOutRows = false;
}

void TableView::contentOffsetDidChange() { layoutVisibleRows(); }

void TableView::setFrame(const Rect& frame) {
    const Rect before = this->frame();
    ScrollView::setFrame(frame);
    // Edges depend on the width only through the frames built from them, so a change of height
    // alone skips this step and just picks the rows again.
    if (frame.width != before.width) layoutGeometry();
    if (frame.width != before.width || frame.height != before.height) {
        clampContentOffset();
        layoutVisibleRows();
    }
}

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return m_sections[section].rowCount();
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath path) const {
    auto it = m_cells.find(path);
    return it == m_cells.end() ? nullptr : it->second;
}

// Matches by address among the held cells, so a cell waiting in the reuse queue has no path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [path, held] : m_cells) {
        if (held.get() == &cell) return path;
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    const Rect shown = bounds();
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : m_cells) {
        const Rect f = cell->frame();
        // Strict comparisons: a row that merely touches the edge of the shown part does not count,
        // and margin rows are filtered out here.
        if (f.y < shown.y + shown.height && f.y + f.height > shown.y) paths.push_back(path);
    }
    return paths;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const IndexPath path : indexPathsForVisibleRows()) cells.push_back(m_cells.at(path));
    return cells;
}

std::string TableView::titleForHeaderInSection(int section) const {
    return section >= 0 && section < numberOfSections() ? m_sections[section].header : std::string();
}

Rect TableView::rectForRowAtIndexPath(IndexPath path) const {
    if (!isValid(path)) return {};
    const auto& section = m_sections[path.section];
    return {0, section.rowEdges[path.row], frame().width, section.heights[path.row]};
}

// Takes the most recently queued cell and removes it from the queue, so the caller receives it
// once. Null tells the source to make a new one.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = m_reuseQueue.find(identifier);
    if (it == m_reuseQueue.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    return cell;
}

// The paths are not used: the whole table is read again, which also clears the selection. The
// source's data must therefore be changed before this call.
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation animation) {
    m_lastAnimation = animation;
    reloadData();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation animation) {
    m_lastAnimation = animation;
    reloadData();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation animation) {
    m_lastAnimation = animation;
    reloadData();
}

// A selected row keeps its selection while scrolled away: its next cell comes back selected.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated) {
    if (m_selected) {
        if (auto old = cellForRowAtIndexPath(*m_selected)) old->setSelected(false, animated);
    }
    m_selected.reset();
    // The old selection is already gone here, so an empty or invalid path works as a plain
    // deselect.
    if (!path || !isValid(*path)) return;
    m_selected = path;
    if (auto cell = cellForRowAtIndexPath(*path)) cell->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool animated) {
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
    if (m_selected == path) m_selected.reset();
}

void TableView::scrollToRowAtIndexPath(IndexPath path, bool animated) {
    if (!isValid(path)) return;
    const double furthest = std::max(0.0, contentSize().height - bounds().height);
    // Puts the row at the top unless that would pass the end: with content of 1000 and a height of
    // 460, a row at 800 scrolls to 540.
    setContentOffset({0, std::min(rectForRowAtIndexPath(path).y, furthest)}, animated);
}

bool TableView::tapRow(IndexPath path) {
    if (!cellForRowAtIndexPath(path)) return false;
    auto self = shared_from_this();
    // A tap recogniser on the table takes the tap away from the rows, as it did on the platform.
    for (const auto& recognizer : std::vector(gestureRecognizers())) {
        // The loop runs over a copy of the list, so a handler may add or remove recognisers. The
        // first enabled tap recogniser ends the search, and the row is neither selected nor
        // reported.
        if (dynamic_cast<TapGestureRecognizer*>(recognizer.get()) && recognizer->isEnabled()) {
            recognizer->report(GestureState::Ended, rectForRowAtIndexPath(path).center());
            return true;
        }
    }
    if (!m_allowsSelection) return false;
    // Selects before telling the delegate, so the delegate can read the selection or deselect the
    // row at once.
    selectRowAtIndexPath(path, false);
    if (auto d = delegate()) d->tableViewDidSelectRowAtIndexPath(*this, path);
    return true;
}

bool TableView::tapAccessoryButton(IndexPath path) {
    auto cell = cellForRowAtIndexPath(path);
    // Only a held cell with the detail disclosure button has something to tap. Unlike tapRow, this
    // does not look at allowsSelection and leaves the selection alone.
    if (!cell || cell->accessoryType() != TableViewCellAccessoryType::DetailDisclosureButton) return false;
    auto self = shared_from_this();
    for (const auto& recognizer : std::vector(gestureRecognizers())) {
        if (dynamic_cast<TapGestureRecognizer*>(recognizer.get()) && recognizer->isEnabled()) {
            recognizer->report(GestureState::Ended, cell->frame().center());
            return true;
        }
    }
    if (auto d = delegate()) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, path);
    return true;
}

bool TableView::swipeToDeleteRow(IndexPath path) {
    if (!cellForRowAtIndexPath(path)) return false;
    auto self = shared_from_this();
    auto source = dataSource();
    if (!source || !source->tableViewCanEditRowAtIndexPath(*this, path)) return false;
    auto d = delegate();
    // Without a delegate the row counts as deletable once the source allows editing; with one, any
    // style but Delete refuses the swipe.
    if (d && d->tableViewEditingStyleForRowAtIndexPath(*this, path) != TableViewCellEditingStyle::Delete) return false;
    // The table removes nothing itself here; the source changes its data and then asks the table
    // to read it again.
    source->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
    return true;
}

void TableView::describe(nlohmann::json& out) const {
    ScrollView::describe(out);
    auto& sections = out["sections"] = nlohmann::json::array();
    // Where each section's title is drawn, in content coordinates: just above its first row.
    for (const auto& section : m_sections) {
        // The title's top is the first row edge less the header height: an edge of 72 and a header
        // of 22 give 50.
        sections.push_back({{"header", section.header},
                            {"rows", section.rowCount()},
                            {"headerFrame", {0, (section.rowEdges.empty() ? 0 : section.rowEdges.front()) - section.headerHeight, frame().width, section.headerHeight}}});
    }
    if (m_editing) out["editing"] = true;
}

}  // namespace platform::ui
