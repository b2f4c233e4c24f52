/*
 * Checks that JSON interface files become view trees wired to their owner, and that a window can
 * be described as JSON. The fixture writes interface files into a temporary resources folder;
 * LevelScreen declares the outlets and actions those files refer to by name. Loading is tried
 * through a screen shown in a window, through a file read once and built repeatedly, and through
 * the loader directly for the failures. The snapshot test builds its screen in code and compares
 * the result with a stored golden file.
 */
#include "UiTestSupport.h"

#include <fstream>

#include "SourceDir.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"

namespace platform::ui {

namespace fs = std::filesystem;

namespace {
// An owner for the interface files below. Outlets are tied by name to typed pointers that stay
// null until a build fills them, and a view of the wrong class is an error. The action handlers
// capture this, so the screen must outlive any use of them; they append to `actions`, which shows
// who was called and in what order.
class LevelScreen : public ViewController {
public:
    LevelScreen() : ViewController("LevelScreen") {
        declareOutlet("innerFolderTable", table);
        declareOutlet("toolBarMoveButton", moveItem);
        declareOutlet("syncButton", syncButton);
        // The sender's tag goes into the entry, so a button with tag 4 leaves "back:4" and the
        // test can tell which control sent the action.
        declareAction("back", [this](UiObject& sender) { actions.push_back("back:" + std::to_string(sender.tag())); });
        declareAction("moveButtonPressed", [this](UiObject&) { actions.push_back("move"); });
    }
    std::string className() const override { return "LevelScreen"; }

    std::shared_ptr<TableView> table;
    std::shared_ptr<BarButtonItem> moveItem;
    std::shared_ptr<Button> syncButton;
    std::vector<std::string> actions;
};
}  // namespace

class InterfaceTest : public UiTest {
protected:
    InterfaceTest() { Bundle::overrideResourcesFolder(env.root() / "resources"); }
    // Undoes the static override, which would otherwise still point at this test's folder when the
    // next test runs.
    ~InterfaceTest() override { Bundle::overrideResourcesFolder(std::nullopt); }

    void writeInterface(const std::string& name, const std::string& text) {
        fs::create_directories(env.root() / "resources" / "interfaces");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a loader opens it. An existing file of that name is replaced.
        std::ofstream(env.root() / "resources" / "interfaces" / (name + ".json")) << text;
    }
};

TEST_F(InterfaceTest, LoaderBuildsViewsAndBindsOutletsAndActions) {
    // The file name matches the name LevelScreen hands to its base class, which is how the screen
    // finds it. The frames use both accepted spellings, a four-number array and the "{{x, y}, {w,
    // h}}" text.
    writeInterface("LevelScreen", R"({"objects": [{"class": "View", "outlet": "view", "frame": [0, 0, 768, 1004], "subviews": [
        {"class": "TableView", "outlet": "innerFolderTable", "frame": "{{0, 44}, {768, 916}}"},
        {"class": "Button", "outlet": "syncButton", "title": "Sync", "tag": 4, "action": "back", "frame": [10, 0, 60, 44]},
        {"class": "Toolbar", "frame": [0, 960, 768, 44], "items": [
            {"class": "BarButtonItem", "title": "Move", "style": "bordered", "outlet": "toolBarMoveButton", "action": "moveButtonPressed"}]}
    ]}]})");
    auto screen = std::make_shared<LevelScreen>();
    // Showing the screen loads its view, so the interface file has to be written before this.
    window->setRootViewController(screen);
    ASSERT_FALSE(screen->viewLoadError()) << screen->viewLoadError()->message;
    ASSERT_TRUE(screen->table);
    EXPECT_EQ(screen->table->frame(), (Rect{0, 44, 768, 916}));
    // Table, button and toolbar make three; the bar button item belongs to the toolbar's items and
    // is not a subview, yet its outlet and action are bound too.
    EXPECT_EQ(screen->view()->subviews().size(), 3u);

    testing::UiDriver driver(window);
    ASSERT_TRUE(driver.tapButton("Sync"));
    ASSERT_TRUE(driver.tapBarButton("Move"));
    EXPECT_EQ(screen->actions, (std::vector<std::string>{"back:4", "move"}));
    EXPECT_EQ(screen->moveItem->title(), "Move");
}

// A file read once builds as many trees as asked (a grid's tiles): each build is a tree of its own,
// connected to its own owner, with the pictures the file names, and none reads the file again.
TEST_F(InterfaceTest, AFileReadOnceBuildsSeparateTreesForEachOwner) {
    writeInterface("Tile", R"({"objects": [{"class": "View", "frame": [0, 0, 100, 100], "subviews": [
        {"class": "Button", "outlet": "syncButton", "title": "Tap", "image": "check.png", "tag": 7, "action": "back", "frame": [1, 2, 30, 30]}
    ]}]})");
    auto file = InterfaceFile::read("Tile");
    ASSERT_TRUE(file.ok()) << file.error().message;
    // With the file gone, the builds below can succeed only from what read() kept in memory.
    fs::remove(env.root() / "resources" / "interfaces" / "Tile.json");

    LevelScreen first;
    LevelScreen second;
    auto firstTree = file.value().buildFirstOfClass<View>(&first);
    auto secondTree = file.value().buildFirstOfClass<View>(&second);
    ASSERT_TRUE(firstTree.ok()) << firstTree.error().message;
    ASSERT_TRUE(secondTree.ok()) << secondTree.error().message;
    ASSERT_TRUE(first.syncButton && second.syncButton);
    EXPECT_NE(first.syncButton, second.syncButton);
    // The outlet must point into the tree built for that owner: two different buttons alone would
    // not show that they were not swapped.
    EXPECT_EQ(first.syncButton->superview(), firstTree.value());
    EXPECT_EQ(second.syncButton->superview(), secondTree.value());
    for (LevelScreen* owner : {&first, &second}) {
        EXPECT_EQ(owner->syncButton->frame(), (Rect{1, 2, 30, 30}));
        // No check.png is written here, so the comparison does not depend on the picture's file
        // being there.
        EXPECT_EQ(owner->syncButton->imageForState(ControlState::Normal), Image::named("check.png"));
    }

    // Each button sends its own owner's action.
    first.syncButton->sendActionsForControlEvents(control_event::kTouchUpInside);
    EXPECT_EQ(first.actions, (std::vector<std::string>{"back:7"}));
    EXPECT_TRUE(second.actions.empty());

    // A file that names an unknown class fails every build with its name, not only the first.
    writeInterface("Odd", R"({"objects": [{"class": "NoSuchView"}]})");
    auto odd = InterfaceFile::read("Odd");
    // Reading succeeds because the JSON itself is well formed; the class name is looked up only
    // when a tree is built.
    ASSERT_TRUE(odd.ok()) << odd.error().message;
    for (int build = 0; build < 2; ++build) {
        auto built = odd.value().build(nullptr);
        ASSERT_FALSE(built.ok());
        EXPECT_NE(built.error().message.find("\"Odd.json\": unknown class \"NoSuchView\""), std::string::npos) << built.error().message;
    }
}

TEST_F(InterfaceTest, MissingOrMalformedFilesAreErrorsNamingTheFile) {
    writeInterface("Broken", R"({"objects": [ {"class": "View", )");
    writeInterface("Strange", R"({"objects": [{"class": "NoSuchView"}]})");
    writeInterface("WrongOutlet", R"({"objects": [{"class": "Label", "outlet": "innerFolderTable"}]})");
    // One file for each stage that can fail: finding it, parsing it, creating the class, filling
    // the outlet. The "../escape" name must be turned down as a name, which is why its message
    // differs from "not found".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Absent", "\"Absent.json\": not found"},
        {"Broken", "\"Broken.json\": is not valid JSON"},
        {"Strange", "\"Strange.json\": unknown class \"NoSuchView\""},
        {"WrongOutlet", "\"WrongOutlet.json\": outlet \"innerFolderTable\" cannot hold a Label"},
        {"../escape", "\"../escape.json\": not a valid interface name"},
    };
    for (const auto& [name, expected] : cases) {
        // A fresh owner for each case keeps a partly completed load from affecting the next one.
        // It also declares innerFolderTable as a TableView, which the Label in WrongOutlet cannot
        // fill.
        LevelScreen owner;
        auto loaded = InterfaceLoader::load(name, &owner);
        ASSERT_FALSE(loaded.ok()) << name;
        EXPECT_NE(loaded.error().message.find(expected), std::string::npos) << loaded.error().message;
    }
    // The screen still runs on a plain view, and says what went wrong.
    auto screen = std::make_shared<LevelScreen>();
    // This test writes no LevelScreen.json, so the load reports an error while a view is still put
    // in place, and the outlets stay null.
    EXPECT_FALSE(screen->loadViewIfNeeded().ok());
    EXPECT_TRUE(screen->isViewLoaded());
    EXPECT_FALSE(screen->table);
}

// Ids are process-wide counters, so the golden file numbers elements in tree order instead.
nlohmann::json withTreeOrderIds(nlohmann::json node, int& next) {
    if (node.contains("id")) node["id"] = next++;
    if (node.contains("children")) {
        for (auto& child : node["children"]) child = withTreeOrderIds(child, next);
    }
    return node;
}

TEST_F(UiTest, SnapshotOfASmallScreenMatchesTheGoldenTree) {
    // The profile is switched before the window is made, so everything below is built as on the
    // phone. The test uses this window instead of the one the fixture provides.
    Device::setProfile(DeviceProfile::iPhone());
    Application::reset();
    auto phone = std::make_shared<Window>();
    phone->makeKeyAndVisible();
    auto root = screen("Root");
    root->setTitle("Velt Files");
    auto nav = NavigationController::create(root);
    phone->setRootViewController(nav);
    auto label = std::make_shared<Label>(Rect{10, 10, 200, 21});
    label->setText("Local Files");
    label->setFont(Font::named("Helvetica-Bold", 17));
    label->setTextColor(Color::white(128.0 / 255));
    root->view()->addSubview(label);
    auto icon = std::make_shared<ImageView>(Rect{10, 40, 30, 30});
    icon->setImage(Image::named("dropbox.png"));
    root->view()->addSubview(icon);
    // A hidden view is part of the scene so that the golden file also fixes how the snapshot
    // treats one.
    auto hidden = std::make_shared<View>(Rect{0, 0, 5, 5});
    hidden->setHidden(true);
    root->view()->addSubview(hidden);
    root->navigationItem()->setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::Edit));

    int next = 1;
    auto actual = Snapshot::ofWindow(*phone);
    actual["tree"] = withTreeOrderIds(actual["tree"], next);
    std::ifstream in(fs::path(VELT_SOURCE_DIR) / "tests/platform/ui/golden/small_screen.json");
    // Without a golden file the test stops and prints the current snapshot, already renumbered, in
    // the form the file needs.
    ASSERT_TRUE(in) << "golden file missing; actual:\n" << actual.dump(2);
    const auto golden = foundation::parseJson(in);
    // The whole snapshot is compared, not just the tree, so a change in any other key also shows
    // up here.
    EXPECT_EQ(actual, golden) << actual.dump(2);

    // The Edit item above has no action and is drawn disabled; given one, it takes touches.
    const auto item = root->navigationItem()->rightBarButtonItem();
    item->setAction([](BarButtonItem&) {});
    const auto tree = Snapshot::ofWindow(*phone);
    // This snapshot keeps its real ids, so the item is found by objectId(). The text search relies
    // on nlohmann::json sorting object keys, which puts "enabled" right before "id", and on the
    // compact dump having no spaces.
    EXPECT_NE(tree.dump().find("\"enabled\":true,\"id\":" + std::to_string(item->objectId())), std::string::npos) << tree.dump(2);
}

}  // namespace platform::ui
