/*
 * Swipes a row away in the root browser and checks that it leaves both the list and the storage
 * behind it. The parameterized test seeds a storage first, so that the first listing already holds
 * the rows, then opens the root or Box, swipes, and looks again after a fresh listing. The synced
 * test records a folder with the sync bookkeeping instead and expects a question before anything
 * is deleted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RootBrowserFixture.h"
#include "state/ItemRecord.h"
#include "services/CountFolderToSync.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

// One storage holding the folder Box with the file x.txt and the folder Sub; the test swipes a row
// away at the root or in Box and reads what the list shows once the storage answered.
struct SwipeCase {
    std::string mode;
    // 0 swipes at the root, 1 opens Box first; the seed puts x.txt and Sub at both places, so
    // either name can be swiped at either depth.
    int depth;
    std::string swiped;
};

// GoogleTest finds this by argument lookup and prints it beside a failed case; the cases are given
// no name generator, so their test names carry only an index.
void PrintTo(const SwipeCase& c, std::ostream* out) { *out << c.mode << " depth " << c.depth << " " << c.swiped; }

class SwipeDeleteTest : public RootBrowserFixture, public ::testing::WithParamInterface<SwipeCase> {
protected:
    // Any mode not named here falls through to Google Drive. A failed ASSERT in here leaves only
    // this method, not the test that called it.
    void seed(const std::string& mode) {
        if (mode == "fromLocalDevice") {
            fs::create_directories(documents() / "Box" / "Sub");
            writeFile(documents() / "Box" / "x.txt", "abc");
            writeFile(documents() / "x.txt", "abc");
            fs::create_directories(documents() / "Sub");
        } else if (mode == "fromDropBox") {
            linkDropbox();
            putDropboxFile("/Box/x.txt", "abc");
            makeDropboxFolder("/Box/Sub");
            putDropboxFile("/x.txt", "abc");
            makeDropboxFolder("/Sub");
        } else if (mode == "fromSkyDrive") {
            signInToSkyDrive();
            // Box is added while the list of parents is built, before the loop body runs: the
            // first pass fills the root beside Box, the second fills Box itself.
            for (const auto& parent : {graph->rootId(), graph->addFolder(graph->rootId(), "Box").value()}) {
                ASSERT_TRUE(graph->addFile(parent, "x.txt", "abc").ok());
                ASSERT_TRUE(graph->addFolder(parent, "Sub").ok());
            }
        } else {
            linkGoogleDrive();
            for (const auto& parent : {std::string("root"), insertDriveItem("Box", true)}) {
                insertDriveItem("x.txt", false, "abc", parent);
                insertDriveItem("Sub", true, {}, parent);
            }
        }
    }
    bool listed(const std::string& name) {
        const auto names = rowNames();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

TEST_P(SwipeDeleteTest, ASwipedRowGoesFromTheStorageAndTheList) {
    const SwipeCase& c = GetParam();
    seed(c.mode);
    show(c.mode);
    if (c.depth == 1) {
        ASSERT_TRUE(ui().tapRow(rowTitle("Box")));
        env.runUntilIdle();
    }
    // Without this the checks for a missing row below would also pass for a row that was never
    // listed.
    ASSERT_TRUE(listed(c.swiped));
    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle(c.swiped)));
    env.runUntilIdle();
    EXPECT_FALSE(listed(c.swiped));
    EXPECT_FALSE(ui().visibleAlert()) << "a swipe deletes without asking";
    // What is listed anew comes from the storage: the item is gone there too.
    shown()->relist();
    env.runUntilIdle();
    EXPECT_FALSE(listed(c.swiped));
    // Keys carry the row number, so the rows under a removed one need new keys: a file that moves
    // up from row 1 to row 0 must be found under fileKey(0), not fileKey(1).
    for (std::size_t row = 0; row < shown()->shownListing().size(); ++row) {
        const auto& record = shown()->shownListing()[row];
        EXPECT_TRUE(record.contains(folderKey(static_cast<int>(row))) || record.contains(fileKey(static_cast<int>(row))))
            << "row " << row << " keeps the keys of the row it stands at";
    }
}

// Each storage runs once at the root and once in Box.
INSTANTIATE_TEST_SUITE_P(EveryStorage, SwipeDeleteTest,
                         ::testing::Values(SwipeCase{"fromLocalDevice", 0, "x.txt"}, SwipeCase{"fromLocalDevice", 1, "Sub"},
                                           SwipeCase{"fromDropBox", 0, "x.txt"}, SwipeCase{"fromDropBox", 1, "Sub"},
                                           SwipeCase{"fromSkyDrive", 0, "x.txt"}, SwipeCase{"fromSkyDrive", 1, "x.txt"},
                                           SwipeCase{"fromGoogleDrive", 0, "Sub"}, SwipeCase{"fromGoogleDrive", 1, "x.txt"}));

class SwipeDeleteSyncedTest : public RootBrowserFixture {};

TEST_F(SwipeDeleteSyncedTest, AFolderAttachedOrChangedForSyncIsLeftToTheSyncWorkerWhichAsksFirst) {
    const auto attached = [&](const fs::path& folder) {
        CountFolderToSync::setValueAtPathWithDropBoxPath(folder.string(), "/" + folder.filename().string() + "/");
    };
    const auto changed = [&](const fs::path& folder) { CountFolderToSync::setSyncFolderModified(folder.string()); };
    // Each mark is tried on a folder of its own, so either one alone, a Dropbox path or the
    // modified flag, must be enough to bring up the question.
    for (const auto& [name, mark] : std::vector<std::pair<std::string, std::function<void(const fs::path&)>>>{
             {"Synced", attached}, {"Changed", changed}}) {
        fs::create_directories(documents() / name);
        writeFile(documents() / name / "a.txt", "abc");
        mark(documents() / name);
        show();
        ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle(name))) << name;
        const auto question = ui().visibleAlert();
        ASSERT_TRUE(question) << name;
        EXPECT_EQ(question->message, "This will delete the folder contents on Dropbox, do you want to Delete anyway?");
        EXPECT_TRUE(fs::exists(documents() / name / "a.txt")) << name << ": nothing goes before the answer";
        // Closes the question before the next pass, which must find an alert raised by its own
        // swipe and not this one.
        ASSERT_TRUE(ui().pressAlertButton("Cancel"));
        env.runUntilIdle();
    }
}

}  // namespace
}  // namespace velt::testing
