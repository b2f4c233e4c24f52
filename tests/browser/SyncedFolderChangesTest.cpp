#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "RootBrowserFixture.h"
#include "services/CountFolderToSync.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDeleteQuestion = "This will delete the folder contents on Dropbox, do you want to Delete anyway?";

// The folder shown, `depth` levels below Documents (d1/d2/...), holds the folder A; A/B is attached to
// the Dropbox folder /B. The person renames or deletes A there, with the program's own gestures.
class SyncedFolderChangesTest : public RootBrowserFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        fs::create_directories(attached());
        writeFile(attached() / "b.txt", "b");
        writeFile(shownFolder() / "A" / "a.txt", "a");
        CountFolderToSync::setValueAtPathWithDropBoxPath(attached().string(), "/B/");
        CountFolderToSync::setSyncFolderModified(attached().string());
        show();
        for (int n = 1; n <= GetParam(); ++n) {
            ASSERT_TRUE(ui().tapRow(rowTitle("d" + std::to_string(n)))) << "level " << n;
            env.runUntilIdle();
        }
    }
    fs::path shownFolder() {
        fs::path path = documents();
        for (int n = 1; n <= GetParam(); ++n) path /= "d" + std::to_string(n);
        return path;
    }
    fs::path attached() { return shownFolder() / "A" / "B"; }
    // Nothing is removed or unregistered before the question is answered, nor after a Cancel.
    void expectUntouched(const std::string& when) {
        EXPECT_TRUE(fs::exists(attached() / "b.txt")) << when;
        EXPECT_TRUE(fs::exists(shownFolder() / "A" / "a.txt")) << when;
        EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(attached().string()), "/B") << when;
    }
    void answerTheSyncQuestionWithCancel() {
        const auto question = ui().visibleAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->message, kDeleteQuestion);
        expectUntouched("while the question is up");
        ASSERT_TRUE(ui().pressAlertButton("Cancel"));
        env.advanceBy(5);
        EXPECT_FALSE(ui().visibleAlert()) << "no other question follows";
        expectUntouched("after Cancel");
    }
};

TEST_P(SyncedFolderChangesTest, RenamingAFolderTakesTheSyncedFolderInsideAlong) {
    ASSERT_TRUE(ui().longPressRow(rowTitle("A")));
    ASSERT_TRUE(ui().typeIntoAlertField("Renamed"));
    ASSERT_TRUE(ui().pressAlertButton("Rename"));
    env.runUntilIdle();

    const fs::path moved = shownFolder() / "Renamed" / "B";
    ASSERT_TRUE(fs::exists(moved / "b.txt"));
    EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(moved.string()), "/B");
    EXPECT_TRUE(CountFolderToSync::getValueForKey(moved.string()));
    EXPECT_TRUE(CountFolderToSync::isFolderModified(moved.string()));
    EXPECT_FALSE(CountFolderToSync::getValueForKey(attached().string()));
    EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(attached().string()), "");
}

TEST_P(SyncedFolderChangesTest, ASwipeDeleteOfAFolderHoldingASyncedFolderAsksItsSyncQuestionFirst) {
    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("A")));
    env.runUntilIdle();
    answerTheSyncQuestionWithCancel();
}

TEST_P(SyncedFolderChangesTest, AnEditModeDeleteOfAFolderHoldingASyncedFolderAsksItsSyncQuestionFirst) {
    shown()->edit();
    env.runUntilIdle();
    ASSERT_TRUE(ui().tapRow(rowTitle("A")));
    shown()->deleteOperation();
    answerTheSyncQuestionWithCancel();
}

INSTANTIATE_TEST_SUITE_P(RootAndLevels, SyncedFolderChangesTest, ::testing::Values(0, 1, 4, 10),
                         [](const ::testing::TestParamInfo<int>& info) { return "depth" + std::to_string(info.param); });

class SyncedFolderDeleteTest : public RootBrowserFixture {};

// "Yes" turns the synced folder's sync off and deletes it; the folder that held it goes only by an
// ordinary delete afterwards, which then meets no synced folder.
TEST_F(SyncedFolderDeleteTest, AfterYesTheSyncedFolderIsGoneAndTheOuterFolderTakesTheOrdinaryQuestion) {
    const fs::path attached = documents() / "A" / "B";
    fs::create_directories(attached);
    writeFile(attached / "b.txt", "b");
    linkDropbox();
    // b.txt not sent yet: a Dropbox folder holding what was never recorded would stay.
    makeDropboxFolder("/B");
    CountFolderToSync::setValueAtPathWithDropBoxPath(attached.string(), "/B/");
    show();

    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("A")));
    ASSERT_TRUE(ui().pressAlertButton("Yes"));
    env.advanceBy(5);
    EXPECT_FALSE(fs::exists(attached));
    EXPECT_TRUE(fs::exists(documents() / "A")) << "the question stood for the synced folder only";
    EXPECT_FALSE(CountFolderToSync::getValueForKey(attached.string()));
    EXPECT_FALSE(fs::exists(emulator->serviceRoot("dropbox") / "files" / "B"));

    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle("A")));
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_FALSE(fs::exists(documents() / "A"));
}

}  // namespace
}  // namespace velt::testing
