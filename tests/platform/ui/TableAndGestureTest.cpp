/*
 * Checks table views with their data source, delegate, gestures and cell reuse, plus the clamping
 * of progress values and the way a cell describes its selection. NameList serves as screen, data
 * source and delegate at once and records what reaches it. The table fixture connects it to a
 * table in a window, and a UiDriver then acts on rows by their title, so a touch travels through
 * the window to the cell, the recogniser or the delegate. Press times come from the test
 * environment's clock.
 */
#include "UiTestSupport.h"

#include "platform/foundation/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace platform::ui {

namespace {
// A one-section list of names whose rows carry a long-press recogniser, like the folder screens.
class NameList : public RecordingController, public TableViewDataSource, public TableViewDelegate {
public:
    NameList(std::shared_ptr<std::vector<std::string>> log, std::vector<std::string> names)
        : RecordingController("NameList", std::move(log)), names(std::move(names)) {}

    int tableViewNumberOfRowsInSection(TableView&, int) override { return static_cast<int>(names.size()); }
    // Makes a new cell on each request and never dequeues one, which the reuse test further down
    // depends on. The tag holds the row number so that a press can be traced to its row.
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&, IndexPath path) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cell");
        cell->textLabel()->setText(names[path.row]);
        cell->setTag(path.row);
        cell->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
        // The handler captures this as a plain pointer and reads env, so the list must outlive its
        // cells and env must be set before a press arrives.
        cell->addGestureRecognizer(std::make_shared<LongPressGestureRecognizer>([this](GestureRecognizer& g) {
            presses.push_back(std::string(gestureStateName(g.state())) + "@" + std::to_string(g.view()->tag()) + "@" +
                              std::to_string(std::chrono::duration<double>(env->clock().monotonicNow().time_since_epoch()).count()));
        }));
        return cell;
    }
    void tableViewCommitEditingStyle(TableView& table, TableViewCellEditingStyle style, IndexPath path) override {
        if (style != TableViewCellEditingStyle::Delete) return;
        // The name goes before the table is told, so that the row count it can ask for already
        // matches the deletion.
        names.erase(names.begin() + path.row);
        table.deleteRowsAtIndexPaths({path}, TableViewRowAnimation::Fade);
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, IndexPath path) override { selected.push_back(names[path.row]); }
    void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath path) override { accessories.push_back(names[path.row]); }

    std::vector<std::string> names;
    std::vector<std::string> presses;
    std::vector<std::string> selected;
    std::vector<std::string> accessories;
    velt::testing::TestEnvironment* env = nullptr;
};

class TableTest : public UiTest {
protected:
    // The list gets its environment and the table its data source and delegate before reloadData,
    // which asks for the first cells. That makes this the first load the reuse test counts from.
    void SetUp() override {
        list = std::make_shared<NameList>(log, std::vector<std::string>{"Dropbox", "SkyDrive", "a.txt"});
        list->env = &env;
        table = std::make_shared<TableView>(Rect{0, 0, 768, 900});
        table->setDataSource(list);
        table->setDelegate(list);
        window->setRootViewController(list);
        list->view()->addSubview(table);
        table->reloadData();
    }
    std::shared_ptr<NameList> list;
    std::shared_ptr<TableView> table;
};

TEST_F(TableTest, LongPressReportsBeganAfterTwoSecondsThenChangedThenEnded) {
    testing::UiDriver driver(window);
    // A three-second press with two moves: it is recognised at second 2, both moves and the
    // release are reported at second 3. SkyDrive is row 1, hence the tag.
    ASSERT_TRUE(driver.longPressRow("SkyDrive", 3.0, 2));
    EXPECT_EQ(list->presses, (std::vector<std::string>{"Began@1@2.000000", "Changed@1@3.000000", "Changed@1@3.000000",
                                                       "Ended@1@3.000000"}));
    list->presses.clear();
    // The driver still reports success, since the press was carried out; only the recogniser stays
    // silent.
    ASSERT_TRUE(driver.longPressRow("SkyDrive", 1.5));
    EXPECT_TRUE(list->presses.empty()) << "a press shorter than the minimum duration is no long press";
}

TEST_F(TableTest, SwipeToDeleteReachesTheDataSourceAndTheTableReloads) {
    testing::UiDriver driver(window);
    // The gesture ends in tableViewCommitEditingStyle, which drops the name and asks for the Fade
    // animation checked below.
    ASSERT_TRUE(driver.swipeToDeleteRow("SkyDrive"));
    EXPECT_EQ(driver.rowTitles(), (std::vector<std::string>{"Dropbox", "a.txt"}));
    EXPECT_EQ(table->lastRowAnimation(), TableViewRowAnimation::Fade);
    EXPECT_FALSE(table->isEditing());
}

TEST_F(TableTest, RowTapsGoToTheDelegateUnlessATapRecognizerOrAnAlertIsInTheWay) {
    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapRow("Dropbox"));
    ASSERT_TRUE(driver.tapAccessory("a.txt"));
    EXPECT_EQ(list->selected, (std::vector<std::string>{"Dropbox"}));
    EXPECT_EQ(list->accessories, (std::vector<std::string>{"a.txt"}));

    int recognized = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++recognized; });
    table->addGestureRecognizer(tap);
    ASSERT_TRUE(driver.tapRow("SkyDrive"));
    EXPECT_EQ(recognized, 1);
    // Still one entry, from the earlier Dropbox tap: the recogniser on the table took this touch,
    // so the delegate did not hear of it.
    EXPECT_EQ(list->selected.size(), 1u);

    // A recogniser belongs to one view at a time.
    list->view()->addGestureRecognizer(tap);
    EXPECT_TRUE(table->gestureRecognizers().empty());
    EXPECT_EQ(tap->view(), list->view());

    std::make_shared<AlertView>("Wait", "", std::weak_ptr<AlertViewDelegate>(), "OK")->show();
    auto row = table->cellForRowAtIndexPath({0, 0});
    // The action names the cell by its id and is refused while the alert is up, so the selection
    // count stays at one.
    EXPECT_FALSE(applyAction(*window, {Action::Kind::Tap, row->objectId()}).ok());
    EXPECT_EQ(list->selected.size(), 1u);
}

TEST_F(TableTest, CellsNeverDequeuedDoNotPileUpInTheReuseQueue) {
    // A weak pointer watches the cell without keeping it alive, so expiry shows that the table has
    // let go of it.
    std::weak_ptr<TableViewCell> firstLoadCell = table->cellForRowAtIndexPath({0, 0});
    table->reloadData();
    EXPECT_FALSE(firstLoadCell.expired()) << "the last load's cells wait for reuse";
    // The second reload queues the cells of the load before it and must drop the older ones;
    // otherwise each reload would add another set.
    table->reloadData();
    EXPECT_TRUE(firstLoadCell.expired());
}

TEST(ProgressViewTest, ProgressIsClampedToZeroThroughOne) {
    // Values outside the range go to the nearer end, -0.5 to 0 and 7 to 1; both limits and a value
    // between them pass unchanged.
    const std::vector<std::pair<double, double>> cases = {{-0.5, 0.0}, {0.0, 0.0}, {0.42, 0.42}, {1.0, 1.0}, {7.0, 1.0}};
    for (const auto& [given, expected] : cases) {
        ProgressView progress;
        progress.setProgress(given);
        EXPECT_DOUBLE_EQ(progress.progress(), expected) << "given " << given;
    }
}

TEST(TableViewCellTest, ASelectedCellTellsThePageHowItsStyleDrawsTheSelection) {
    const struct {
        TableViewCellSelectionStyle style;
        nlohmann::json selected;  // null: drawn as not selected
    } cases[] = {
        {TableViewCellSelectionStyle::Blue, "blue"},
        {TableViewCellSelectionStyle::Default, "blue"},
        {TableViewCellSelectionStyle::Gray, "gray"},
        {TableViewCellSelectionStyle::None, nullptr},
    };
    for (const auto& c : cases) {
        TableViewCell cell(TableViewCellStyle::Default, "cell");
        cell.setSelectionStyle(c.style);
        cell.setSelected(true, false);
        nlohmann::json out;
        cell.describe(out);
        // A missing key reads as null here, so for the None style an absent "selected" and a null
        // one both pass.
        EXPECT_EQ(out.value("selected", nlohmann::json()), c.selected) << static_cast<int>(c.style);
        cell.setSelected(false, false);
        nlohmann::json after;
        cell.describe(after);
        // Stricter than the check above: once deselected, the key itself must be absent, whatever
        // the style.
        EXPECT_FALSE(after.contains("selected"));
    }
}

}  // namespace
}  // namespace platform::ui
