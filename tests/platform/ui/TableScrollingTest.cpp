/*
 * Checks that a table over a list of 10,000 rows builds cells just for the rows near the visible
 * part, while its counts, sizes and row positions cover the whole list. The list serves as the
 * window's root controller, the table's data source and its delegate at once, and notes which rows
 * it is asked for. Tests scroll through an action or a driver, then compare the table's visible
 * rows, subviews and offset with what the list noted. Rows are 44 points high, so row r starts at
 * r * 44.
 */
#include <set>

#include "UiTestSupport.h"

#include "platform/ui/TableView.h"

namespace platform::ui {

namespace {

// A long list that records which rows the table asked it for.
class LongList : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit LongList(int count) {
        for (int i = 0; i < count; ++i) names.push_back("Row " + std::to_string(i));
    }
    int tableViewNumberOfRowsInSection(TableView&, int) override { return static_cast<int>(names.size()); }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, IndexPath path) override {
        // A set, so a row asked for twice counts once; clearing it before a scroll leaves just the
        // rows that scroll needed.
        asked.insert(path.row);
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, std::string());
        cell->textLabel()->setText(names[path.row]);
        return cell;
    }
    void tableViewCommitEditingStyle(TableView& table, TableViewCellEditingStyle, IndexPath path) override {
        // The list drops the name before it tells the table, so whatever the table asks during the
        // deletion is answered from the shortened list.
        names.erase(names.begin() + path.row);
        table.deleteRowsAtIndexPaths({path}, TableViewRowAnimation::Fade);
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath path) override { selected.push_back(names[path.row]); }

    std::vector<std::string> names;
    std::set<int> asked;
    std::vector<std::string> selected;
};

std::vector<int> rowsOf(const std::vector<IndexPath>& paths) {
    std::vector<int> rows;
    for (const auto& path : paths) rows.push_back(path.row);
    return rows;
}

std::vector<int> range(int from, int to) {
    std::vector<int> rows;
    for (int r = from; r < to; ++r) rows.push_back(r);
    return rows;
}

std::set<int> rowSet(int from, int to) {
    const auto rows = range(from, to);
    return {rows.begin(), rows.end()};
}


// Ten rows of 44 points fit the table; it holds one more screen of rows beyond each edge.
class TableScrollingTest : public UiTest {
protected:
    void SetUp() override {
        list = std::make_shared<LongList>(10000);
        table = std::make_shared<TableView>(Rect{0, 0, 768, 440});
        table->setDataSource(list);
        table->setDelegate(list);
        window->setRootViewController(list);
        list->view()->addSubview(table);
        table->reloadData();
    }

    // Goes through the window's action handling rather than setting the offset on the table. A
    // failed ASSERT leaves just this helper, so the calling test would go on.
    void scrollTo(double y) {
        Action action{Action::Kind::Scroll, table->objectId()};
        action.offset = {0, y};
        ASSERT_TRUE(applyAction(*window, action).ok());
    }

    std::vector<std::string> visibleTitles() const {
        std::vector<std::string> titles;
        for (const auto& cell : table->visibleCells()) titles.push_back(cell->displayTitle());
        return titles;
    }

    std::shared_ptr<LongList> list;
    std::shared_ptr<TableView> table;
};

TEST_F(TableScrollingTest, AsksOnlyForTheRowsOnScreenAndItsMarginYetKnowsTheWholeList) {
    // Ten rows on screen and ten of margin below; nothing lies above row 0.
    EXPECT_EQ(list->asked, rowSet(0, 20));
    EXPECT_EQ(rowsOf(table->indexPathsForVisibleRows()), range(0, 10));
    EXPECT_EQ(visibleTitles().front(), "Row 0");
    EXPECT_EQ(table->numberOfRowsInSection(0), 10000);
    EXPECT_DOUBLE_EQ(table->contentSize().height, 10000 * 44.0);
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 9999}), (Rect{0, 9999 * 44.0, 768, 44}));
    EXPECT_NE(table->cellForRowAtIndexPath({0, 15}), nullptr) << "a row in the margin is held for the page";
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 5000}), nullptr);
}

TEST_F(TableScrollingTest, ScrollingBringsTheNewRowsAndLetsGoOfTheOldOnes) {
    // Held weakly, so the test itself does not keep the cell alive and expired() can show that the
    // table let go.
    std::weak_ptr<TableViewCell> first = table->cellForRowAtIndexPath({0, 0});
    list->asked.clear();
    scrollTo(5000 * 44.0);
    EXPECT_EQ(rowsOf(table->indexPathsForVisibleRows()), range(5000, 5010));
    // The margin now lies on both sides: 5000 - 10 up to 5010 + 10, end excluded, which makes the
    // 30 subviews below.
    EXPECT_EQ(list->asked, rowSet(4990, 5020));
    EXPECT_TRUE(first.expired()) << "a cell scrolled away is let go of";
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    EXPECT_EQ(table->subviews().size(), 30u);

    // Past the end stops at the end, as a finger does.
    scrollTo(1e9);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 10000 * 44.0 - 440);
    EXPECT_EQ(visibleTitles().back(), "Row 9999");
}

TEST_F(TableScrollingTest, ADriverFindsARowOffScreenByScrollingToIt) {
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapRow("Row 9876"));
    EXPECT_EQ(list->selected, std::vector<std::string>{"Row 9876"});
    const auto shown = visibleTitles();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Row 9876"), shown.end());
    EXPECT_LE(table->subviews().size(), 30u) << "looking for a row must not hold every cell it scrolled past";

    // The selection belongs to the row, not to a cell: it comes back with the row.
    scrollTo(0);
    scrollTo(9876 * 44.0);
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 9876})->isSelected());
}

TEST_F(TableScrollingTest, AReloadAfterTheListChangedShowsTheNewRowsWithinTheNewEnd) {
    scrollTo(5000 * 44.0);
    list->names.resize(100);
    list->names[95] = "renamed";
    table->reloadData();
    // The old offset of 220000 lies past the new end: 100 rows are 4400 high, so the offset falls
    // back to 3960, where row 90 starts. Title 5 on screen is then row 95, the renamed one.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 100 * 44.0 - 440);
    EXPECT_EQ(rowsOf(table->indexPathsForVisibleRows()), range(90, 100));
    EXPECT_EQ(visibleTitles()[5], "renamed");
    EXPECT_EQ(table->numberOfRowsInSection(0), 100);
}

TEST_F(TableScrollingTest, DeletingARowWhileScrolledKeepsThePlaceAndShowsTheNextRow) {
    testing::UiDriver driver(window);
    scrollTo(5000 * 44.0);
    ASSERT_TRUE(driver.swipeToDeleteRow("Row 5003"));
    // Row 5003 was on screen below the top edge, so the offset stays and the later rows move up by
    // one, letting Row 5010 in at the bottom.
    EXPECT_DOUBLE_EQ(table->contentOffset().y, 5000 * 44.0);
    EXPECT_EQ(visibleTitles(), (std::vector<std::string>{"Row 5000", "Row 5001", "Row 5002", "Row 5004", "Row 5005", "Row 5006",
                                                         "Row 5007", "Row 5008", "Row 5009", "Row 5010"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 9999);
}

}  // namespace
}  // namespace platform::ui
