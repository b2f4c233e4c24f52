#include "platform/ui/TableView.h"

#include <nlohmann/json.hpp>

#include "platform/ui/TapGestureRecognizer.h"

namespace platform::ui {

TableView::TableView(Rect frame, TableViewStyle style) : ScrollView(frame), m_style(style) {}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (m_headerView) m_headerView->removeFromSuperview();
    m_headerView = std::move(view);
    layoutRows();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (m_footerView) m_footerView->removeFromSuperview();
    m_footerView = std::move(view);
    layoutRows();
}

void TableView::setEditing(bool editing, bool) { m_editing = editing; }

double TableView::heightForRow(IndexPath path) {
    auto d = delegate();
    const double asked = d ? d->tableViewHeightForRowAtIndexPath(*this, path) : -1;
    return asked >= 0 ? asked : m_rowHeight;
}

void TableView::reloadData() {
    auto self = shared_from_this();
    // The cells of the last load leave the table; identified ones wait in the reuse queue, which keeps
    // only those, so that a source that never dequeues does not collect every cell it ever made.
    m_reuseQueue.clear();
    for (auto& section : m_sections) {
        for (auto& cell : section.cells) {
            cell->removeFromSuperview();
            cell->setIndexPath(std::nullopt);
            cell->setSelected(false);
            if (!cell->reuseIdentifier().empty()) m_reuseQueue[cell->reuseIdentifier()].push_back(cell);
        }
    }
    m_sections.clear();
    m_selected.reset();
    auto source = dataSource();
    auto d = delegate();
    if (source) {
        const int sections = std::max(0, source->numberOfSectionsInTableView(*this));
        for (int s = 0; s < sections; ++s) {
            Section section;
            section.header = source->tableViewTitleForHeaderInSection(*this, s);
            const double askedHeader = d ? d->tableViewHeightForHeaderInSection(*this, s) : -1;
            section.headerHeight = askedHeader >= 0 ? askedHeader : (section.header.empty() ? 0 : m_headerHeight);
            const double askedFooter = d ? d->tableViewHeightForFooterInSection(*this, s) : -1;
            section.footerHeight = askedFooter >= 0 ? askedFooter : 0;
            m_sections.push_back(std::move(section));
            const int rows = std::max(0, source->tableViewNumberOfRowsInSection(*this, s));
            for (int r = 0; r < rows; ++r) {
                const IndexPath path{s, r};
                auto cell = source->tableViewCellForRowAtIndexPath(*this, path);
                if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::string());
                m_sections[s].heights.push_back(heightForRow(path));
                m_sections[s].cells.push_back(cell);
            }
        }
    }
    for (auto& [identifier, queue] : m_reuseQueue) {
        std::erase_if(queue, [](const auto& cell) { return cell->superview() != nullptr || cell->indexPath().has_value(); });
    }
    layoutRows();
    if (d) {
        for (int s = 0; s < numberOfSections(); ++s) {
            for (std::size_t r = 0; r < m_sections[s].cells.size(); ++r) {
                d->tableViewWillDisplayCell(*this, *m_sections[s].cells[r], IndexPath{s, int(r)});
            }
        }
    }
}

void TableView::layoutRows() {
    const double width = frame().width;
    double y = 0;
    if (m_headerView) {
        m_headerView->setFrame({0, 0, width, m_headerView->frame().height});
        if (m_headerView->superview().get() != this) addSubview(m_headerView);
        y = m_headerView->frame().height;
    }
    for (int s = 0; s < numberOfSections(); ++s) {
        auto& section = m_sections[s];
        y += section.headerHeight;
        for (std::size_t r = 0; r < section.cells.size(); ++r) {
            auto& cell = section.cells[r];
            cell->setIndexPath(IndexPath{s, int(r)});
            cell->setFrame({0, y, width, section.heights[r]});
            if (cell->superview().get() != this) addSubview(cell);
            y += section.heights[r];
        }
        y += section.footerHeight;
    }
    if (m_footerView) {
        m_footerView->setFrame({0, y, width, m_footerView->frame().height});
        if (m_footerView->superview().get() != this) addSubview(m_footerView);
        y += m_footerView->frame().height;
    }
    setContentSize({width, y});
}

void TableView::setFrame(const Rect& frame) {
    const bool widthChanged = frame.width != this->frame().width;
    ScrollView::setFrame(frame);
    if (widthChanged) layoutRows();
}

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(m_sections[section].cells.size());
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath path) const {
    if (path.row < 0 || path.row >= numberOfRowsInSection(path.section)) return nullptr;
    return m_sections[path.section].cells[path.row];
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (int s = 0; s < numberOfSections(); ++s) {
        for (std::size_t r = 0; r < m_sections[s].cells.size(); ++r) {
            if (m_sections[s].cells[r].get() == &cell) return IndexPath{s, int(r)};
        }
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& section : m_sections) cells.insert(cells.end(), section.cells.begin(), section.cells.end());
    return cells;
}

std::string TableView::titleForHeaderInSection(int section) const {
    return section >= 0 && section < numberOfSections() ? m_sections[section].header : std::string();
}

Rect TableView::rectForRowAtIndexPath(IndexPath path) const {
    auto cell = cellForRowAtIndexPath(path);
    return cell ? cell->frame() : Rect{};
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = m_reuseQueue.find(identifier);
    if (it == m_reuseQueue.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    return cell;
}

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

void TableView::selectRowAtIndexPath(std::optional<IndexPath> path, bool animated) {
    if (m_selected) {
        if (auto old = cellForRowAtIndexPath(*m_selected)) old->setSelected(false, animated);
    }
    m_selected.reset();
    if (!path) return;
    if (auto cell = cellForRowAtIndexPath(*path)) {
        cell->setSelected(true, animated);
        m_selected = path;
    }
}

void TableView::deselectRowAtIndexPath(IndexPath path, bool animated) {
    if (auto cell = cellForRowAtIndexPath(path)) cell->setSelected(false, animated);
    if (m_selected == path) m_selected.reset();
}

void TableView::scrollToRowAtIndexPath(IndexPath path, bool animated) {
    if (auto cell = cellForRowAtIndexPath(path)) setContentOffset({0, cell->frame().y}, animated);
}

bool TableView::tapRow(IndexPath path) {
    if (!cellForRowAtIndexPath(path)) return false;
    auto self = shared_from_this();
    // A tap recogniser on the table takes the tap away from the rows, as it did on the platform.
    for (const auto& recognizer : std::vector(gestureRecognizers())) {
        if (dynamic_cast<TapGestureRecognizer*>(recognizer.get()) && recognizer->isEnabled()) {
            recognizer->report(GestureState::Ended, rectForRowAtIndexPath(path).center());
            return true;
        }
    }
    if (!m_allowsSelection) return false;
    selectRowAtIndexPath(path, false);
    if (auto d = delegate()) d->tableViewDidSelectRowAtIndexPath(*this, path);
    return true;
}

bool TableView::tapAccessoryButton(IndexPath path) {
    auto cell = cellForRowAtIndexPath(path);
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
    if (d && d->tableViewEditingStyleForRowAtIndexPath(*this, path) != TableViewCellEditingStyle::Delete) return false;
    source->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, path);
    return true;
}

void TableView::describe(nlohmann::json& out) const {
    ScrollView::describe(out);
    auto& sections = out["sections"] = nlohmann::json::array();
    for (const auto& section : m_sections) {
        sections.push_back({{"header", section.header}, {"rows", section.cells.size()}});
    }
    if (m_editing) out["editing"] = true;
}

}  // namespace platform::ui
