/*
 * Runs both emulated drives through restarts and interrupted writes, each time by opening a new
 * store on the folder an earlier one used. A block's closing brace ends one run, and a store built
 * on the same root begins the next, so whatever the later store shows must have come from disk.
 * Between runs the tests damage or block index.log directly. GraphStore changes are expected to
 * last, or fail, at the call itself, while DriveStore changes gather in memory until save(), and a
 * DriveStore must be loaded before use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "cloud-emulator/DriveStore.h"
#include "cloud-emulator/GraphStore.h"
#include "platform/foundation/WholeFile.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using cloud_emulator::DriveItem;
using cloud_emulator::DriveStore;
using cloud_emulator::GraphItem;
using cloud_emulator::GraphStore;

// Enough changes that the log is folded into the index at least once.
constexpr int kChangesPastAFold = 1100;

// As a process killed in the middle of writing a change leaves the log.
void cutALineShort(const fs::path& log) {
    // The text stops inside a string and has no newline, so a store that simply appended its next
    // change would run it on to this broken line. The tests therefore also make a change after the
    // cut and look for it one run later.
    std::ofstream(log, std::ios::app) << R"({"put":[{"id":"half)";
}

// While it lives the log takes no line, as a kill just before a change's line leaves it; the store
// that tried is then given up, as the killed process was.
class LogRefused {
public:
    // The error code lets a log that does not exist yet pass unnoticed. A directory then takes the
    // log's name, and opening that name to append a line fails. The store under test must have
    // read the log before this object is built.
    explicit LogRefused(fs::path log) : m_log(std::move(log)) {
        std::error_code ec;
        fs::rename(m_log, kept(), ec);
        fs::create_directory(m_log);
    }
    ~LogRefused() {
        // The directory has to go first, since a file cannot be renamed onto a directory. Errors
        // are collected rather than thrown because this runs in a destructor.
        std::error_code ec;
        fs::remove(m_log, ec);
        fs::rename(kept(), m_log, ec);
    }
    // With two copies, the second destructor would delete the log that the first had just put
    // back.
    LogRefused(const LogRefused&) = delete;
    LogRefused& operator=(const LogRefused&) = delete;

private:
    // The name is worked out from m_log on each call, so index.log is set aside as index.log.kept
    // in the same folder, where a rename moves no bytes.
    fs::path kept() const { return m_log.string() + ".kept"; }
    fs::path m_log;
};

// Counts the folder's direct entries, subfolders included, without going into them. A missing
// folder throws.
std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Counts newlines, so a last line that was cut short adds nothing, and a log that cannot be opened
// counts as 0.
std::size_t linesIn(const fs::path& log) {
    std::ifstream in(log);
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Stores a file the way an upload arrives: bytes go to a scratch path first and the store takes
// them from there. The stream is a temporary, closed at the end of its statement, so the bytes are
// written out before storeFile looks at them. On failure the test is marked failed and an empty id
// comes back.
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
        // The copy is taken after the removal and the rename, so it holds one child, which is the
        // count that check expects.
        copied = store.copy(folder, store.rootId(), "Copy", 3000).value();
        // Tokens are edited in place through references, so save() is called for them. The folder
        // "After the cut" further down is made without a save and must be found all the same.
        store.accessTokens().push_back("access-1");
        store.tokenScopes()["access-1"] = "files.readwrite";
        ASSERT_TRUE(store.save().ok());
    }
    // A failed ASSERT in here leaves the lambda but not the test, so the runs after it still take
    // place.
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
        // The copy was made in an earlier run, so a counter that started over on loading would
        // give the new folder a sequence no greater than the copy's.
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
        // The value alternates so that successive calls differ. The last round, i = 1099, is odd
        // and leaves the folder as no album, hence the extra call that restores what check
        // expects.
        for (int i = 0; i < kChangesPastAFold; ++i) ASSERT_TRUE(busy.setAlbum(folder, i % 2 == 0).ok());
        ASSERT_TRUE(busy.setAlbum(folder, true).ok());
        EXPECT_LT(linesIn(root / "index.log"), static_cast<std::size_t>(kChangesPastAFold)) << "the log was folded";
    }
    GraphStore folded(root);
    check(folded);
    EXPECT_TRUE(folded.find(last));
}

// The id is left unset; callers take it from the item that create returns.
DriveItem folderNamed(const std::string& name, const std::string& parent) {
    DriveItem item;
    item.name = name;
    item.mimeType = cloud_emulator::kDriveFolderType;
    item.parents = {parent};
    return item;
}

// Keeps the order the store gives and writes the trashed state into the name, so one comparison
// covers names, order and trash.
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
        // Saved before it is removed, so the removal has to undo something already on disk instead
        // of dropping items that were never written.
        const DriveItem doomed = store.create(folderNamed("Doomed", store.rootId()), std::nullopt).value();
        ASSERT_TRUE(store.create(folderNamed("Below doomed", doomed.id), std::nullopt).ok());
        ASSERT_TRUE(store.save().ok());
        // Three kinds of edit share one save. Removing Doomed takes the folder below it along, and
        // trashing Outer also trashes Inner and the file inside that. The copy of Outer is not
        // trashed and brings no children, so the list ends with a single "Outer copy".
        store.remove(doomed.id);
        store.setTrashed(outer.id, true);
        store.findMutable(inner.id)->name = "Renamed";
        ASSERT_TRUE(store.copy(*store.find(outer.id), "Outer copy", {store.rootId()}).ok());
        ASSERT_TRUE(store.save().ok());
        expected = namesInOrder(store);
    }
    // The live store's list is pinned to literal names first; otherwise the later runs could agree
    // with a list that was wrong from the start.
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
        // Items come oldest first, so the front one is Outer.
        const std::string outerId = busy.allItems().front()->id;
        // Saving inside the loop makes 1100 separate changes; one save at the end would not grow
        // the log line by line.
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

// A kill before a change's line leaves each item with the bytes its record stands for: a replaced
// file's old bytes and a deleted file's bytes stay until the line is written, and bytes the log never
// named are gone at the next start.
TEST(LoggedStoresTest, GraphDriveKilledBeforeAChangesLineKeepsEachFilesBytes) {
    velt::testing::TestEnvironment env;
    const fs::path root = env.root() / "graph";
    std::string replaced, deleted;
    {
        GraphStore store(root);
        replaced = fileIn(store, store.rootId(), "replaced.txt", "old bytes");
        deleted = fileIn(store, store.rootId(), "deleted.txt", "deleted bytes");
    }
    // The store is opened while the real log is in place, and only then is the log blocked. Locals
    // are destroyed in reverse order, so the log is back before the store goes away.
    const auto killedDuring = [&](const std::function<void(GraphStore&)>& change) {
        GraphStore store(root);
        LogRefused refused(root / "index.log");
        change(store);
    };
    // Passing the existing id as the last argument makes this a replacement. The new text is 17
    // bytes against the old 9, so the size check below would notice a record that had moved on to
    // the new bytes.
    killedDuring([&](GraphStore& store) {
        const fs::path scratch = store.scratchPath("new");
        std::ofstream(scratch, std::ios::binary) << "new bytes, longer";
        EXPECT_FALSE(store.storeFile(store.rootId(), "replaced.txt", scratch, 2000, replaced).ok());
    });
    killedDuring([&](GraphStore& store) { EXPECT_FALSE(store.remove(deleted).ok()); });
    killedDuring([&](GraphStore& store) { EXPECT_FALSE(store.copy(replaced, store.rootId(), "copy.txt", 2000).ok()); });
    // Opening the store comes before the files are counted, because it is this start that clears
    // bytes left by the three failed changes.
    GraphStore again(root);
    for (const auto& [id, bytes] : {std::pair{replaced, "old bytes"}, std::pair{deleted, "deleted bytes"}}) {
        const auto* item = again.find(id);
        ASSERT_TRUE(item);
        EXPECT_EQ(platform::foundation::readWholeFileText(again.contentPath(*item)).value(), bytes);
        EXPECT_EQ(item->size, std::string(bytes).size());
    }
    EXPECT_FALSE(again.childNamed(again.rootId(), "copy.txt"));
    EXPECT_EQ(filesIn(root / "content"), 2u) << "no bytes are left that no item names";
}

// A folder's copy is one change: cut off midway (here by a file whose bytes cannot be copied, as a
// kill would cut it), nothing of it is there, in this run or the next; whole, it is there whole.
TEST(LoggedStoresTest, GraphDriveCopiesAFolderWholeOrNotAtAll) {
    velt::testing::TestEnvironment env;
    const fs::path root = env.root() / "graph";
    std::string folder;
    fs::path unreadable;
    {
        GraphStore store(root);
        folder = store.createFolder(store.rootId(), "Folder", 1000).value();
        fileIn(store, folder, "a.txt", "a");
        const std::string inner = store.createFolder(folder, "Inner", 1000).value();
        // The path is worked out while the file is intact, since the test later swaps what lies
        // there.
        unreadable = store.contentPath(*store.find(fileIn(store, inner, "b.txt", "b")));
        fileIn(store, folder, "c.txt", "c");
        // A directory in place of b.txt makes copying its bytes fail, while a.txt and c.txt can
        // still be copied and could be left behind by a copy that was not undone.
        fs::remove(unreadable);
        fs::create_directory(unreadable);
        EXPECT_FALSE(store.copy(folder, store.rootId(), "Copy", 2000).ok());
        EXPECT_FALSE(store.childNamed(store.rootId(), "Copy"));
        // A change after the failed copy shows that the store still works, and it gives the next
        // run something to read beyond the failure. The root then holds Folder and Later, the 2
        // counted below.
        ASSERT_TRUE(store.createFolder(store.rootId(), "Later", 3000).ok());
    }
    {
        GraphStore again(root);
        EXPECT_FALSE(again.childNamed(again.rootId(), "Copy")) << "part of a copy that failed was logged";
        EXPECT_EQ(again.children(again.rootId()).size(), 2u);
    }
    fs::remove(unreadable);
    std::ofstream(unreadable, std::ios::binary) << "b";
    GraphStore again(root);
    const auto copied = again.copy(folder, again.rootId(), "Copy", 4000);
    ASSERT_TRUE(copied.ok());
    const GraphItem* inner = again.childNamed(copied.value(), "Inner");
    ASSERT_TRUE(inner);
    ASSERT_TRUE(again.childNamed(inner->id, "b.txt"));
    EXPECT_EQ(platform::foundation::readWholeFileText(again.contentPath(*again.childNamed(inner->id, "b.txt"))).value(), "b");
    // The three are a.txt, Inner and c.txt; b.txt belongs to Inner and is not counted here.
    EXPECT_EQ(again.childCount(copied.value()), 3u);
}

// Unlike in the other drive's test, the changes themselves succeed here, because they touch memory
// and scratch or blob files; it is save() that meets the blocked log and must report failure.
TEST(LoggedStoresTest, DriveKilledBeforeAChangesLineKeepsEachFilesBytes) {
    velt::testing::TestEnvironment env;
    const fs::path root = env.root() / "gdrive";
    const auto upload = [](DriveStore& store, const std::string& bytes) {
        const fs::path file = store.scratchPath("upload");
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    };
    // Held by value, so the checksum and size from the first run can be compared after the stores
    // that made them are gone.
    DriveItem replaced, deleted;
    {
        DriveStore store(root);
        ASSERT_TRUE(store.load().ok());
        DriveItem file;
        file.mimeType = "text/plain";
        file.parents = {store.rootId()};
        file.name = "replaced.txt";
        replaced = store.create(file, upload(store, "old bytes")).value();
        file.name = "deleted.txt";
        deleted = store.create(file, upload(store, "deleted bytes")).value();
        ASSERT_TRUE(store.save().ok());
    }
    const auto killedDuring = [&](const std::function<void(DriveStore&)>& change) {
        DriveStore store(root);
        ASSERT_TRUE(store.load().ok());
        LogRefused refused(root / "index.log");
        change(store);
        EXPECT_FALSE(store.save().ok());
    };
    killedDuring([&](DriveStore& store) {
        ASSERT_TRUE(store.replaceContent(*store.findMutable(replaced.id), upload(store, "new bytes, longer")).ok());
    });
    killedDuring([&](DriveStore& store) { store.remove(deleted.id); });
    // Two additions wait for the same failed save, one from an upload and one from a copy, and
    // neither may leave a record or a blob.
    killedDuring([&](DriveStore& store) {
        DriveItem added;
        added.name = "added.txt";
        added.mimeType = "text/plain";
        added.parents = {store.rootId()};
        ASSERT_TRUE(store.create(added, upload(store, "added")).ok());
        ASSERT_TRUE(store.copy(*store.find(replaced.id), "copy.txt", {store.rootId()}).ok());
    });
    DriveStore again(root);
    ASSERT_TRUE(again.load().ok());
    for (const DriveItem& before : {replaced, deleted}) {
        const DriveItem* item = again.find(before.id);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->md5Checksum, before.md5Checksum);
        EXPECT_EQ(item->size, before.size);
    }
    EXPECT_EQ(platform::foundation::readWholeFileText(again.blobPath(replaced.id)).value(), "old bytes");
    EXPECT_EQ(platform::foundation::readWholeFileText(again.blobPath(deleted.id)).value(), "deleted bytes");
    // The order matters as well as the names: replaced.txt was created first and must still come
    // first after its failed replacement.
    EXPECT_EQ(namesInOrder(again), (std::vector<std::string>{"replaced.txt", "deleted.txt"}));
    EXPECT_EQ(filesIn(root / "blobs"), 2u) << "no bytes are left that no item names";
}

}  // namespace
