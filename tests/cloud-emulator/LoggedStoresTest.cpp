#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "cloud-emulator/DriveStore.h"
#include "cloud-emulator/GraphStore.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using cloud_emulator::DriveItem;
using cloud_emulator::DriveStore;
using cloud_emulator::GraphStore;

// Enough changes that the log is folded into the index at least once.
constexpr int kChangesPastAFold = 1100;

// As a process killed in the middle of writing a change leaves the log.
void cutALineShort(const fs::path& log) {
    std::ofstream(log, std::ios::app) << R"({"put":[{"id":"half)";
}

std::size_t linesIn(const fs::path& log) {
    std::ifstream in(log);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

std::string fileIn(GraphStore& store, const std::string& parentId, const std::string& name, const std::string& bytes) {
    const fs::path scratch = store.scratchPath(name);
    std::ofstream(scratch, std::ios::binary) << bytes;
    auto stored = store.storeFile(parentId, name, scratch, 1000);
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? stored.value() : std::string();
}

// Every kind of change made before a restart is there after it, whether it was read back from the
// log or from the index the log was folded into, and a change cut short leaves the drive as it was.
TEST(LoggedStoresTest, GraphDriveSurvivesRestartsFoldsAndAKillMidChange) {
    velt::testing::TestEnvironment env;
    const fs::path root = env.root() / "graph";
    std::string folder, kept, copied;
    {
        GraphStore store(root);
        folder = store.createFolder(store.rootId(), "Album", 1000).value();
        kept = fileIn(store, folder, "kept.txt", "kept");
        const std::string gone = fileIn(store, folder, "gone.txt", "gone");
        ASSERT_TRUE(store.remove(gone).ok());
        ASSERT_TRUE(store.update(kept, folder, "renamed.txt", 2000).ok());
        ASSERT_TRUE(store.setAlbum(folder, true).ok());
        copied = store.copy(folder, store.rootId(), "Copy", 3000).value();
        store.accessTokens().push_back("access-1");
        store.tokenScopes()["access-1"] = "files.readwrite";
        ASSERT_TRUE(store.save().ok());
    }
    const auto check = [&](GraphStore& again) {
        ASSERT_TRUE(again.find(folder));
        EXPECT_TRUE(again.find(folder)->isAlbum);
        ASSERT_TRUE(again.childNamed(folder, "renamed.txt"));
        EXPECT_EQ(again.childNamed(folder, "renamed.txt")->id, kept);
        EXPECT_FALSE(again.childNamed(folder, "gone.txt"));
        EXPECT_EQ(again.children(copied).size(), 1u);
        EXPECT_EQ(again.accessTokens(), std::vector<std::string>{"access-1"});
        EXPECT_EQ(again.tokenScopes().at("access-1"), "files.readwrite");
    };
    {
        GraphStore again(root);
        check(again);
        // New ids go on from where the last run left them.
        const std::string next = again.createFolder(again.rootId(), "Next", 4000).value();
        EXPECT_GT(again.find(next)->sequence, again.find(copied)->sequence);
    }
    cutALineShort(root / "index.log");
    std::string last;
    {
        GraphStore cut(root);
        check(cut);
        last = cut.createFolder(cut.rootId(), "After the cut", 5000).value();
    }
    {
        GraphStore busy(root);
        EXPECT_TRUE(busy.find(last)) << "a change made after a cut line is kept";
        for (int i = 0; i < kChangesPastAFold; ++i) ASSERT_TRUE(busy.setAlbum(folder, i % 2 == 0).ok());
        ASSERT_TRUE(busy.setAlbum(folder, true).ok());
        EXPECT_LT(linesIn(root / "index.log"), static_cast<std::size_t>(kChangesPastAFold)) << "the log was folded";
    }
    GraphStore folded(root);
    check(folded);
    EXPECT_TRUE(folded.find(last));
}

DriveItem folderNamed(const std::string& name, const std::string& parent) {
    DriveItem item;
    item.name = name;
    item.mimeType = cloud_emulator::kDriveFolderType;
    item.parents = {parent};
    return item;
}

std::vector<std::string> namesInOrder(const DriveStore& store) {
    std::vector<std::string> names;
    for (const DriveItem* item : store.allItems()) names.push_back(item->name + (item->trashed ? " (trashed)" : ""));
    return names;
}

// As for the other drive; a Drive listing without an order shows items oldest first, so the order
// they were made in survives too.
TEST(LoggedStoresTest, DriveSurvivesRestartsFoldsAndAKillMidChangeInTheOrderItemsWereMade) {
    velt::testing::TestEnvironment env;
    const fs::path root = env.root() / "gdrive";
    std::vector<std::string> expected;
    {
        DriveStore store(root);
        ASSERT_TRUE(store.load().ok());
        const DriveItem outer = store.create(folderNamed("Outer", store.rootId()), std::nullopt).value();
        const DriveItem inner = store.create(folderNamed("Inner", outer.id), std::nullopt).value();
        const fs::path bytes = store.scratchPath("upload");
        std::ofstream(bytes, std::ios::binary) << "content";
        DriveItem file;
        file.name = "file.txt";
        file.mimeType = "text/plain";
        file.parents = {inner.id};
        ASSERT_TRUE(store.create(file, bytes).ok());
        ASSERT_TRUE(store.save().ok());
        const DriveItem doomed = store.create(folderNamed("Doomed", store.rootId()), std::nullopt).value();
        ASSERT_TRUE(store.create(folderNamed("Below doomed", doomed.id), std::nullopt).ok());
        ASSERT_TRUE(store.save().ok());
        store.remove(doomed.id);
        store.setTrashed(outer.id, true);
        store.findMutable(inner.id)->name = "Renamed";
        ASSERT_TRUE(store.copy(*store.find(outer.id), "Outer copy", {store.rootId()}).ok());
        ASSERT_TRUE(store.save().ok());
        expected = namesInOrder(store);
    }
    ASSERT_EQ(expected, (std::vector<std::string>{"Outer (trashed)", "Renamed (trashed)", "file.txt (trashed)", "Outer copy"}));
    {
        DriveStore again(root);
        ASSERT_TRUE(again.load().ok());
        EXPECT_EQ(namesInOrder(again), expected);
    }
    cutALineShort(root / "index.log");
    {
        DriveStore cut(root);
        ASSERT_TRUE(cut.load().ok());
        EXPECT_EQ(namesInOrder(cut), expected);
        ASSERT_TRUE(cut.create(folderNamed("After the cut", cut.rootId()), std::nullopt).ok());
        ASSERT_TRUE(cut.save().ok());
        expected.push_back("After the cut");
    }
    {
        DriveStore busy(root);
        ASSERT_TRUE(busy.load().ok());
        EXPECT_EQ(namesInOrder(busy), expected) << "a change made after a cut line is kept";
        const std::string outerId = busy.allItems().front()->id;
        for (int i = 0; i < kChangesPastAFold; ++i) {
            busy.touch(*busy.findMutable(outerId));
            ASSERT_TRUE(busy.save().ok());
        }
        EXPECT_LT(linesIn(root / "index.log"), static_cast<std::size_t>(kChangesPastAFold)) << "the log was folded";
    }
    DriveStore folded(root);
    ASSERT_TRUE(folded.load().ok());
    EXPECT_EQ(namesInOrder(folded), expected);
}

}  // namespace
