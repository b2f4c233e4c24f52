/*
 * Checks which file a PreviewController shows once a navigation controller pushes it, using a data
 * source that reports a settable item count and records each index it is asked for. The fixture
 * puts the navigation controller in a key window, so a pushed preview lands in a real view tree.
 * The tests set a data source, push, then read the path back from the controller and its view.
 */
#include <gtest/gtest.h>

#include "platform/media/PreviewController.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using platform::media::PreviewController;
using platform::media::PreviewControllerDataSource;
using platform::media::PreviewView;
using namespace platform::ui;

class OneFileSource : public PreviewControllerDataSource {
public:
    int numberOfPreviewItemsInPreviewController(PreviewController&) override { return count; }
    fs::path previewControllerPreviewItemAtIndex(PreviewController&, int index) override {
        askedIndexes.push_back(index);
        return path;
    }
    int count = 1;
    fs::path path;
    std::vector<int> askedIndexes;
};

class PreviewControllerTest : public ::testing::Test {
protected:
    PreviewControllerTest() {
        // The members, window included, are built before this body runs. The reset comes ahead of
        // makeKeyAndVisible so that the window becomes key in the fresh application state.
        Application::reset();
        window->makeKeyAndVisible();
        window->setRootViewController(navigation);
    }
    ~PreviewControllerTest() override { Application::reset(); }

    velt::testing::TestEnvironment env;
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<NavigationController> navigation =
        NavigationController::create(std::make_shared<ViewController>());
};

TEST_F(PreviewControllerTest, PushedPreviewShowsTheDataSourcesFileInTheTree) {
    auto source = std::make_shared<OneFileSource>();
    source->path = env.home().documents() / "a.pdf";
    auto preview = std::make_shared<PreviewController>();
    preview->setDataSource(source);
    // Setting the data source alone loads nothing; the path appears only after the push.
    EXPECT_FALSE(preview->previewedPath());

    navigation->pushViewController(preview, true);
    env.runUntilIdle();

    ASSERT_TRUE(preview->previewedPath());
    EXPECT_EQ(*preview->previewedPath(), source->path);
    // Comparing the whole list also catches a repeated question: asking twice for index 0 would
    // give {0, 0}.
    EXPECT_EQ(source->askedIndexes, std::vector<int>{0});
    auto view = std::dynamic_pointer_cast<PreviewView>(preview->view());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->kind(), "Preview");
    EXPECT_TRUE(view->isDescendantOfView(*window));
    nlohmann::json described;
    view->describe(described);
    EXPECT_EQ(described.at("filePath"), source->path.string());
}

TEST_F(PreviewControllerTest, NoItemsOrNoDataSourceShowsNothing) {
    auto empty = std::make_shared<OneFileSource>();
    empty->count = 0;
    auto withEmptySource = std::make_shared<PreviewController>();
    withEmptySource->setDataSource(empty);
    navigation->pushViewController(withEmptySource, false);
    EXPECT_FALSE(withEmptySource->previewedPath());
    EXPECT_TRUE(empty->askedIndexes.empty());

    auto orphan = std::make_shared<PreviewController>();
    {
        auto gone = std::make_shared<OneFileSource>();
        // The test's only reference to this source ends with the block, before the push, so the
        // controller must cope with a source its owner has dropped.
        orphan->setDataSource(gone);
    }
    navigation->pushViewController(orphan, false);
    EXPECT_FALSE(orphan->previewedPath());
}

}  // namespace
