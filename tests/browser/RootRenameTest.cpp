/*
 * Reports long presses on rows of the root screen and follows them through the name prompt to the
 * renamed item and the rebuilt listing. Plain renames go through one helper that plays the whole
 * dialogue. The other tests report gesture states by hand, then run the environment until idle
 * before they look for the prompt, because they check when it opens and how a latch keeps a second
 * one away. Rows that stand for no real item, the Photos entry and a nameless record, must offer
 * no prompt.
 */
#include <gtest/gtest.h>

#include <functional>

#include "RootBrowserFixture.h"
#include "platform/foundation/FileManager.h"
#include "platform/ui/LongPressGestureRecognizer.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;

class RootRenameTest : public RootBrowserFixture {
protected:
    // Walks the dialogue in order, and each ASSERT stops it at the first step that fails, so text
    // is never typed into the wrong alert. The typed text needs no extension: for a.txt and a
    // typed b, the tests expect b.txt.
    void renameRow(const std::string& name, const std::string& typed) {
        ASSERT_TRUE(ui().longPressRow(rowTitle(name)));
        const auto prompt = ui().visibleAlert();
        ASSERT_TRUE(prompt) << "no prompt for " << name;
        ASSERT_EQ(prompt->title, "Enter New Name");
        ASSERT_TRUE(ui().typeIntoAlertField(typed));
        ASSERT_TRUE(ui().pressAlertButton("Rename"));
    }
    // Looks the row up by its shown name on each call, so after a reload it gives the recognizer
    // of the cell then in place. The name must be listed, or the index would lie one past the last
    // row. With equal names the first row wins.
    std::shared_ptr<ui::GestureRecognizer> pressOn(const std::string& name) {
        const auto names = rowNames();
        const int row = static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
        return rowCell(row)->gestureRecognizers().front();
    }
    bool contains(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_F(RootRenameTest, ALongPressRenamesLocalItemsKeepingWhatTheirKindCallsFor) {
    writeFile(documents() / "a.txt", "a");
    writeFile(documents() / "README", "r");
    fs::create_directories(documents() / "Old");
    show();
    // Each case holds the name before, the text typed and the name expected. A file keeps its
    // extension, a file without one gets none, and a folder takes the typed text whole.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"a.txt", "b", "b.txt"},
        {"README", "NOTES", "NOTES"},
        {"Old", "New", "New"},
    };
    for (const auto& [before, typed, after] : cases) {
        renameRow(before, typed);
        EXPECT_TRUE(fs::exists(documents() / after)) << before;
        EXPECT_FALSE(fs::exists(documents() / before)) << before;
        EXPECT_TRUE(contains(rowNames(), after)) << "the listing is rebuilt after " << before;
    }
    EXPECT_TRUE(fs::is_directory(documents() / "New"));
}

TEST_F(RootRenameTest, TheRenameStartsAfterTheRecognitionAndOncePerRowBuildOrPromptEnd) {
    writeFile(documents() / "a.txt", "a");
    show();
    auto press = pressOn("a.txt");
    // Began alone opens nothing; Ended, and Changed further down, do.
    press->report(ui::GestureState::Began);
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert());
    // Three Ended reports come in before the environment runs, and together they may open one
    // prompt.
    press->report(ui::GestureState::Ended);
    press->report(ui::GestureState::Ended);
    pressOn("a.txt")->report(ui::GestureState::Ended);
    env.runUntilIdle();
    EXPECT_EQ(ui().window().visibleAlerts().size(), 1u) << "one prompt while it is up, however many reports";

    // The first prompt is still up here, so the press on the rebuilt row adds a second one, and
    // both have to be cancelled below.
    screen->tblRightView()->reloadData();
    pressOn("a.txt")->report(ui::GestureState::Changed);
    env.runUntilIdle();
    EXPECT_EQ(ui().window().visibleAlerts().size(), 2u) << "a row build clears the latch";
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    ASSERT_FALSE(ui().visibleAlert());

    // A prompt that ends without a rename, cancelled or with its name refused, lets the next press
    // start one, with no row built in between.
    const std::vector<std::function<void()>> endsWithoutRename = {
        [&] { ASSERT_TRUE(ui().pressAlertButton("Cancel")); },
        [&] {
            // A slash would turn the name into a path, so it is refused. The refusal is an alert
            // of its own and has to be closed too before the loop looks for a clear screen.
            ASSERT_TRUE(ui().typeIntoAlertField("x/y"));
            ASSERT_TRUE(ui().pressAlertButton("Rename"));
            const auto refusal = ui().visibleAlert();
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->title, "Message");
            ASSERT_TRUE(ui().pressAlertButton("OK"));
        },
    };
    // The second pass proves that Cancel released the latch; for the refused name, the press after
    // the loop proves it.
    for (std::size_t i = 0; i < endsWithoutRename.size(); ++i) {
        pressOn("a.txt")->report(ui::GestureState::Ended);
        env.runUntilIdle();
        const auto prompt = ui().visibleAlert();
        ASSERT_TRUE(prompt) << "case " << i;
        ASSERT_EQ(prompt->title, "Enter New Name") << "case " << i;
        endsWithoutRename[i]();
        env.runUntilIdle();
        EXPECT_FALSE(ui().visibleAlert()) << "case " << i;
    }
    pressOn("a.txt")->report(ui::GestureState::Ended);
    env.runUntilIdle();
    EXPECT_TRUE(ui().visibleAlert()) << "the refused name's prompt let the next press start one";
    EXPECT_TRUE(fs::exists(documents() / "a.txt"));
}

TEST_F(RootRenameTest, ARowWithoutANameNeverRenamesDocumentsItself) {
    show();
    // The second record is empty, so row 1 has a cell but no name.
    screen->setListing({{{"Folder0", platform::foundation::Value("a")}}, {}});
    screen->tblRightView()->reloadData();
    // Joining an empty name to the Documents path gives Documents itself, which is what a rename
    // from this row would act on.
    rowCell(1)->gestureRecognizers().front()->report(ui::GestureState::Ended);
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert());
    pressOn("a")->report(ui::GestureState::Ended);
    env.runUntilIdle();
    EXPECT_TRUE(ui().visibleAlert()) << "the nameless row set no latch";
}

TEST_F(RootRenameTest, ThePhotosEntryIsNeverRenamedEvenWithAPhotosFolderInDocuments) {
    fs::create_directories(documents() / "Photos");
    show();
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"Photos", "Photos", "Quick Start Manual.pdf"}));
    // Rows are taken by number because both are titled Photos, and a lookup by name would give the
    // first one both times.
    rowCell(0)->gestureRecognizers().front()->report(ui::GestureState::Ended);
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert()) << "the virtual entry offers no rename";
    rowCell(1)->gestureRecognizers().front()->report(ui::GestureState::Ended);
    env.runUntilIdle();
    EXPECT_TRUE(ui().visibleAlert()) << "the real folder named Photos is renamed as any other";
}

TEST_F(RootRenameTest, ALongPressRenamesCloudItemsAndTheListingFollows) {
    struct Case {
        std::string mode;
        std::function<void()> store;
    };
    const std::vector<Case> cases = {
        {"fromDropBox", [&] { linkDropbox(); putDropboxFile("/a.txt", "a"); }},
        {"fromSkyDrive", [&] { signInToSkyDrive(); ASSERT_TRUE(graph->addFile(graph->rootId(), "a.txt", "a").ok()); }},
        {"fromGoogleDrive", [&] { linkGoogleDrive(); insertDriveItem("a.txt", false, "a"); }},
    };
    for (const auto& storage : cases) {
        // The service has to be linked and filled before show lists it. A cloud listing has no
        // Photos entry, so a.txt is the single row.
        storage.store();
        show(storage.mode);
        ASSERT_EQ(rowNames(), std::vector<std::string>{"a.txt"}) << storage.mode;
        renameRow("a.txt", "b");
        // No second show comes in between: the rename itself has to bring the new listing.
        EXPECT_EQ(rowNames(), std::vector<std::string>{"b.txt"}) << storage.mode;
        EXPECT_FALSE(screen->activityIndicator()->isAnimating()) << storage.mode;
    }
}

}  // namespace
}  // namespace velt::testing
