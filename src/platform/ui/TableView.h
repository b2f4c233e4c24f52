#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

namespace platform::ui {

enum class TableViewStyle { Plain, Grouped };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

// A list of rows in sections. As on the platform, the table holds cells only for the rows on screen and
// a margin of rows around them: reloadData asks the data source for the number of rows and their heights,
// then for the cells of those rows alone; scrolling asks for the rows that come near and lets go of those
// that left. The margin lets the page draw rows it already has while its scroll report is on the way.
// Data source and delegate are not kept alive by the table; the table keeps its present cells alive.
class TableView : public ScrollView {
public:
    static constexpr double kDefaultSectionHeaderHeight = 22;
    // Rows held beyond each edge of the shown part, in heights of the shown part.
    static constexpr double kRowMargin = 1.0;
    // Cells let go of that wait for reuse, per identifier; more than a screen and its margins ever need.
    static constexpr std::size_t kMaxQueuedCells = 256;

    explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
    std::string kind() const override { return "TableView"; }

    TableViewStyle style() const { return m_style; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { m_dataSource = std::move(dataSource); }
    std::shared_ptr<TableViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { m_delegate = std::move(delegate); }

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height) { m_rowHeight = height; }
    double sectionHeaderHeight() const { return m_headerHeight; }
    void setSectionHeaderHeight(double height) { m_headerHeight = height; }
    double sectionFooterHeight() const { return m_footerHeight; }
    void setSectionFooterHeight(double height) { m_footerHeight = height; }
    const std::shared_ptr<View>& tableHeaderView() const { return m_headerView; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return m_footerView; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view) { m_backgroundView = std::move(view); }
    TableViewCellSeparatorStyle separatorStyle() const { return m_separator; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style) { m_separator = style; }
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    void reloadData();
    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    // The row's cell while the table holds it (on screen or in the margin), else none.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // The cells and rows that overlap the shown part, in row order.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::string titleForHeaderInSection(int section) const;
    Rect rectForRowAtIndexPath(IndexPath indexPath) const;
    // A cell the last reload let go with this identifier, or none.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    // The data source has already changed; the table re-reads it and remembers the animation asked for.
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
    std::optional<TableViewRowAnimation> lastRowAnimation() const { return m_lastAnimation; }

    void selectRowAtIndexPath(std::optional<IndexPath> path, bool animated);
    void deselectRowAtIndexPath(IndexPath path, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void scrollToRowAtIndexPath(IndexPath path, bool animated);

    // What a person's finger does to a row; each answers false when the table refused the touch.
    bool tapRow(IndexPath path);
    bool tapAccessoryButton(IndexPath path);
    // Swipe across the row and confirm Delete, without entering the table's editing state.
    bool swipeToDeleteRow(IndexPath path);

    void setFrame(const Rect& frame) override;
    void describe(nlohmann::json& out) const override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Section {
        std::string header;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> heights;
        // Row r spans [rowEdges[r], rowEdges[r + 1]) in content coordinates: one more edge than rows.
        std::vector<double> rowEdges;
        int rowCount() const { return static_cast<int>(heights.size()); }
    };
    // Lays out the header and footer views and the row edges, and sets the content size.
    void layoutGeometry();
    // Holds cells for exactly the rows within the margin of the shown part.
    void layoutVisibleRows();
    void letGoOfCell(const std::shared_ptr<TableViewCell>& cell);
    void clampContentOffset();
    double heightForRow(IndexPath path);
    bool isValid(IndexPath path) const;

    TableViewStyle m_style;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_delegate;
    double m_rowHeight = TableViewCell::kDefaultHeight;
    double m_headerHeight = kDefaultSectionHeaderHeight;
    double m_footerHeight = 0;
    std::shared_ptr<View> m_headerView;
    std::shared_ptr<View> m_footerView;
    std::shared_ptr<View> m_backgroundView;
    TableViewCellSeparatorStyle m_separator = TableViewCellSeparatorStyle::SingleLine;
    bool m_allowsSelection = true;
    bool m_editing = false;
    std::vector<Section> m_sections;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_cells;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> m_reuseQueue;
    bool m_layingOutRows = false;
    std::optional<IndexPath> m_selected;
    std::optional<TableViewRowAnimation> m_lastAnimation;
};

}  // namespace platform::ui
