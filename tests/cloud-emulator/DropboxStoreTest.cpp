#include "cloud-emulator/DropboxStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "cloud-emulator/DropboxPaths.h"
#include "platform/foundation/WholeFile.h"
#include "support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using cloud_emulator::DropboxEntry;
using cloud_emulator::DropboxStore;

platform::foundation::WallTime fixedNow() { return platform::foundation::WallTime(std::chrono::seconds(1700000000)); }

class DropboxStoreTest : public ::testing::Test {
protected:
    fs::path root() const { return m_env.root() / "dropbox"; }

    DropboxEntry store(DropboxStore& store, const std::string& name, const std::string& content) {
        const fs::path source = store.tempFolder() / ("upload-" + name);
        std::ofstream(source, std::ios::binary) << content;
        auto stored = store.storeFile({name}, source, {});
        EXPECT_TRUE(stored.ok());
        return stored.value();
    }

    velt::testing::TestEnvironment m_env;
};

// Each change is appended to the log: a new store on the same folder, as after a restart, finds
// every id, revision, hash and link as they were, removed and moved items included.
TEST_F(DropboxStoreTest, ChangesSurviveARestartThroughTheLogAndThroughTheFoldedIndex) {
    DropboxEntry kept, moved;
    {
        DropboxStore first(root(), fixedNow);
        kept = store(first, "kept.txt", "kept");
        const DropboxEntry gone = store(first, "gone.txt", "gone");
        first.setSharedLink(gone.id, "link-gone");
        first.setSharedLink(kept.id, "link-kept");
        ASSERT_TRUE(first.remove(gone).ok());
        auto movedEntry = first.move(store(first, "from.txt", "moving"), {"to.txt"});
        ASSERT_TRUE(movedEntry.ok());
        moved = movedEntry.value();
        EXPECT_TRUE(fs::exists(root() / "state" / "index.log"));
    }
    auto check = [&](DropboxStore& again) {
        const auto found = again.find({"kept.txt"});
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id, kept.id);
        EXPECT_EQ(found->rev, kept.rev);
        EXPECT_EQ(found->contentHash, DropboxStore::contentHash(found->diskPath));
        EXPECT_EQ(again.sharedLink(kept.id), "link-kept");
        EXPECT_EQ(again.sharedLinks().size(), 1u) << "the removed item's link went with it";
        EXPECT_FALSE(again.find({"gone.txt"}));
        EXPECT_FALSE(again.find({"from.txt"}));
        const auto to = again.find({"to.txt"});
        ASSERT_TRUE(to);
        EXPECT_EQ(to->id, moved.id);
        EXPECT_EQ(to->rev, moved.rev);
    };
    {
        DropboxStore again(root(), fixedNow);
        check(again);
    }
    // A kill in the middle of an append leaves a cut last line: the change made after it is kept.
    std::ofstream(root() / "state" / "index.log", std::ios::app) << R"({"counter":99,"item":"/ha)";
    std::string afterCut;
    {
        DropboxStore cut(root(), fixedNow);
        check(cut);
        afterCut = store(cut, "after.txt", "after the cut").id;
    }
    {
        DropboxStore again(root(), fixedNow);
        check(again);
        const auto after = again.find({"after.txt"});
        ASSERT_TRUE(after);
        EXPECT_EQ(after->id, afterCut);
    }
    // Enough further changes fold the log into the index; what it held stays.
    {
        DropboxStore busy(root(), fixedNow);
        for (int i = 0; i < 1100; ++i) store(busy, "many.txt", std::to_string(i));
        std::ifstream log(root() / "state" / "index.log");
        const auto lines = std::count(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>(), '\n');
        EXPECT_LT(lines, 1100) << "the log is folded into the index rather than growing without end";
    }
    DropboxStore folded(root(), fixedNow);
    check(folded);
    const auto many = folded.find({"many.txt"});
    ASSERT_TRUE(many);
    EXPECT_EQ(many->contentHash, DropboxStore::contentHash(many->diskPath));
}

// The hash is worked out once, when the file is stored; a file changed by hand afterwards is hashed
// anew as a new revision, so nothing stale is ever answered, and the old revision's bytes, written over
// in place, are no longer given as that version's.
TEST_F(DropboxStoreTest, TheKeptHashIsTheStoredFilesAndAFileChangedByHandIsANewRevision) {
    DropboxStore dropbox(root(), fixedNow);
    const DropboxEntry stored = store(dropbox, "a.txt", "first content");
    EXPECT_EQ(stored.contentHash, DropboxStore::contentHash(stored.diskPath));
    EXPECT_FALSE(stored.contentHash.empty());
    ASSERT_TRUE(dropbox.findRevision(stored.rev));

    std::ofstream(stored.diskPath, std::ios::binary | std::ios::app) << " and more";
    const auto changed = dropbox.find({"a.txt"});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->contentHash, DropboxStore::contentHash(changed->diskPath));
    EXPECT_NE(changed->rev, stored.rev);
    EXPECT_EQ(changed->id, stored.id);
    EXPECT_FALSE(dropbox.findRevision(stored.rev));

    // A hash the caller has already checked is kept as given.
    const fs::path source = dropbox.tempFolder() / "checked";
    std::ofstream(source, std::ios::binary) << "checked";
    const std::string checked = DropboxStore::contentHash(source);
    auto again = dropbox.storeFile({"b.txt"}, source, {}, checked);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().contentHash, checked);
}

// A listing reads each folder once and spells its entries' paths from the folder's: each entry must be
// the item as a lookup of its own path finds it, folded as a whole path is, whatever the names hold.
TEST_F(DropboxStoreTest, AFoldersChildrenAreTheItemsAsLookedUpOneByOne) {
    DropboxStore dropbox(root(), fixedNow);
    const std::vector<std::string> folders = {"Plain",      "ΟΔΟΣ",        "Cafe\u0301 Ünï", "not utf-8 \xff\xfe",
                                              "ends in Σ", "MiXeD \"q\" \\"};
    const std::vector<std::string> names = {"MiXed.TXT", "ΣΑΣ", "Café.txt", "e\u0301", "raw \xfe.bin", "Sub"};
    for (const std::string& folder : folders) {
        for (const std::string& name : names) {
            const fs::path disk = root() / "files" / folder / "Inner" / name;
            fs::create_directories(disk.parent_path());
            if (name == "Sub") fs::create_directories(disk);
            else std::ofstream(disk, std::ios::binary) << "laid by hand: " << name;
        }
        store(dropbox, "stored.txt", "stored");
        ASSERT_TRUE(dropbox.move(*dropbox.find({"stored.txt"}), {folder, "Inner", "Stored.TXT"}).ok());
    }
    const auto listed = [&](const DropboxEntry& folder) {
        const auto children = dropbox.children(folder);
        for (const DropboxEntry& child : children) {
            SCOPED_TRACE(child.pathDisplay);
            EXPECT_EQ(child.pathLower, cloud_emulator::dropbox_paths::lower(child.pathDisplay));
            const auto found = dropbox.find(cloud_emulator::dropbox_paths::split(child.pathDisplay).value());
            if (!found) {
                ADD_FAILURE() << "not found by its path";
                continue;
            }
            EXPECT_EQ(child.pathLower, found->pathLower);
            EXPECT_EQ(child.pathDisplay, found->pathDisplay);
            EXPECT_EQ(child.name, found->name);
            EXPECT_EQ(child.id, found->id);
            EXPECT_EQ(child.isFolder, found->isFolder);
            EXPECT_EQ(child.rev, found->rev);
            EXPECT_EQ(child.size, found->size);
            if (!child.isFolder) EXPECT_EQ(child.contentHash, DropboxStore::contentHash(found->diskPath));
            if (child.isFolder) EXPECT_EQ(child.diskPath, found->diskPath);
        }
        return children;
    };
    const auto top = listed(dropbox.root());
    ASSERT_EQ(top.size(), folders.size());
    for (const DropboxEntry& folder : top) {
        const auto inner = listed(folder);
        ASSERT_EQ(inner.size(), 1u);
        EXPECT_EQ(listed(inner.front()).size(), names.size() + 1);
    }
}

// A recursive listing reads the whole tree's folders side by side first: every folder's children are
// then the ones a read of that folder alone gives, and every folder read is taken, none read twice.
TEST_F(DropboxStoreTest, ATreeReadAheadGivesEachFolderTheChildrenItsOwnReadGives) {
    DropboxStore dropbox(root(), fixedNow);
    for (const std::string& folder : {"A", "b", "Cafe\u0301", "not utf-8 \xff"}) {
        for (const std::string& inner : {"x", "Y/z", "Y/Deeper/w"}) {
            const fs::path disk = root() / "files" / folder / inner;
            fs::create_directories(disk);
            std::ofstream(disk / "f.txt", std::ios::binary) << "in " << inner;
        }
        fs::create_symlink("/etc/hostname", root() / "files" / folder / "link");
        ::mkfifo((root() / "files" / folder / "pipe").c_str(), 0600);
    }
    store(dropbox, "stored.txt", "stored");
    ASSERT_TRUE(dropbox.move(*dropbox.find({"stored.txt"}), {"b", "Y", "Stored.TXT"}).ok());

    DropboxStore::TreeRead read = DropboxStore::readTree(dropbox.root().diskPath);
    std::vector<DropboxEntry> toList{dropbox.root()};
    int folders = 0;
    while (!toList.empty()) {
        const DropboxEntry folder = toList.back();
        toList.pop_back();
        ++folders;
        SCOPED_TRACE(folder.pathDisplay);
        const auto ahead = dropbox.children(folder, &read);
        const auto alone = dropbox.children(folder);
        ASSERT_EQ(ahead.size(), alone.size());
        for (std::size_t at = 0; at < ahead.size(); ++at) {
            EXPECT_EQ(std::tie(ahead[at].pathDisplay, ahead[at].pathLower, ahead[at].id, ahead[at].rev, ahead[at].isFolder,
                               ahead[at].size, ahead[at].contentHash, ahead[at].diskPath),
                      std::tie(alone[at].pathDisplay, alone[at].pathLower, alone[at].id, alone[at].rev, alone[at].isFolder,
                               alone[at].size, alone[at].contentHash, alone[at].diskPath));
            if (ahead[at].isFolder) toList.push_back(ahead[at]);
        }
    }
    EXPECT_EQ(folders, 1 + 4 * 6);
    EXPECT_TRUE(read.byDiskPath.empty()) << read.byDiskPath.size() << " folders read ahead were never asked for";
}

// A name spelt otherwise than on the disk is looked for in its folder: a file or a folder is found as
// the disk spells it, a link or a pipe is no item of the account, whatever spelling asks for it.
TEST_F(DropboxStoreTest, ALookupFindsAnItemByAnySpellingButNeverALinkOrAPipe) {
    DropboxStore dropbox(root(), fixedNow);
    const fs::path folder = root() / "files" / "Mixed";
    fs::create_directories(folder / "Folder");
    std::ofstream(folder / "File.txt") << "file";
    std::ofstream(folder / "Ünï.txt") << "unicode";
    fs::create_symlink(folder / "File.txt", folder / "Link.txt");
    fs::create_directory_symlink(folder / "Folder", folder / "LinkDir");
    ASSERT_EQ(::mkfifo((folder / "Pipe").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> asked;
        std::string found;  // the path as the disk spells it; empty when nothing is found
        bool isFolder = false;
    };
    const std::vector<Case> cases = {
        {{"mixed", "FILE.TXT"}, "/Mixed/File.txt", false}, {{"Mixed", "File.txt"}, "/Mixed/File.txt", false},
        {{"MIXED", "folder"}, "/Mixed/Folder", true},      {{"mixed", "üNÏ.TXT"}, "/Mixed/Ünï.txt", false},
        {{"mixed", "link.txt"}, ""},                       {{"Mixed", "Link.txt"}, ""},
        {{"mixed", "linkdir"}, ""},                        {{"Mixed", "LinkDir", "x"}, ""},
        {{"mixed", "PIPE"}, ""},                           {{"mixed", "nothing"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cloud_emulator::dropbox_paths::join(c.asked));
        const auto found = dropbox.find(c.asked);
        EXPECT_EQ(found ? found->pathDisplay : "", c.found);
        if (found) EXPECT_EQ(found->isFolder, c.isFolder);
        const auto looked = dropbox.lookup(c.asked);
        EXPECT_EQ(looked.entry.has_value(), !c.found.empty());
        EXPECT_EQ(looked.display.front(), "Mixed") << "an ancestor keeps the disk's spelling";
    }
}

// A move is in the log before it is on the disk. A kill between the two leaves the folder at its old
// path; the next start finishes the rename, so the folder and what it holds are found at the new path
// with the ids they had, as after a service's move, and nothing is left at the old one.
TEST_F(DropboxStoreTest, AKillBetweenAMovesLogAndItsRenameIsFinishedAtTheNextStart) {
    std::string folderId, fileId;
    {
        DropboxStore first(root(), fixedNow);
        const auto folder = first.createFolder({"Target", "Shared"});
        ASSERT_TRUE(folder.ok());
        folderId = folder.value().id;
        fileId = store(first, "inside.txt", "inside").id;
        ASSERT_TRUE(first.move(*first.find({"inside.txt"}), {"Target", "Shared", "inside.txt"}).ok());
        ASSERT_TRUE(first.move(folder.value(), {"Target", "Shared.replacing-1"}).ok());
    }
    // As the kill leaves the disk: the move's rename not taken yet.
    fs::rename(root() / "files" / "Target" / "Shared.replacing-1", root() / "files" / "Target" / "Shared");
    for (int start = 0; start < 2; ++start) {
        DropboxStore again(root(), fixedNow);
        const auto moved = again.find({"Target", "Shared.replacing-1"});
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->id, folderId);
        const auto inside = again.find({"Target", "Shared.replacing-1", "inside.txt"});
        ASSERT_TRUE(inside);
        EXPECT_EQ(inside->id, fileId);
        EXPECT_FALSE(again.find({"Target", "Shared"}));
    }
}

// A stored version is in the log before its bytes are renamed into place. A kill between the two
// leaves the upload's bytes in the scratch folder and the old version (or nothing) at the path; the
// next start finishes the rename, so the file holds the bytes its logged revision stands for.
TEST_F(DropboxStoreTest, AKillBetweenAStoresLogAndItsRenameIsFinishedAtTheNextStart) {
    DropboxEntry replaced, added;
    fs::path replacedBytes, addedBytes;
    {
        DropboxStore first(root(), fixedNow);
        const DropboxEntry old = store(first, "a.txt", "old version");
        replacedBytes = first.tempFolder() / "upload-new";
        std::ofstream(replacedBytes, std::ios::binary) << "new version";
        replaced = first.storeFile({"a.txt"}, replacedBytes, {}).value();
        ASSERT_NE(replaced.rev, old.rev);
        addedBytes = first.tempFolder() / "upload-added";
        std::ofstream(addedBytes, std::ios::binary) << "added";
        added = first.storeFile({"Sub", "added.txt"}, addedBytes, "2020-01-02T03:04:05Z").value();
    }
    // As the kill leaves the disk: the last store's rename not taken yet (the one before it was).
    fs::rename(root() / "files" / "Sub" / "added.txt", addedBytes);
    for (int start = 0; start < 2; ++start) {
        DropboxStore again(root(), fixedNow);
        const auto a = again.find({"a.txt"});
        ASSERT_TRUE(a);
        EXPECT_EQ(a->rev, replaced.rev);
        EXPECT_EQ(platform::foundation::readWholeFileText(a->diskPath).value(), "new version");
        const auto b = again.find({"Sub", "added.txt"});
        ASSERT_TRUE(b);
        EXPECT_EQ(b->id, added.id);
        EXPECT_EQ(b->rev, added.rev);
        EXPECT_EQ(b->clientModified, "2020-01-02T03:04:05Z");
        EXPECT_EQ(platform::foundation::readWholeFileText(b->diskPath).value(), "added");
        EXPECT_EQ(b->contentHash, DropboxStore::contentHash(b->diskPath));
        EXPECT_FALSE(fs::exists(addedBytes));
    }
    // A kill with the rename of a replacing version not taken: the old bytes are still at the path.
    {
        DropboxStore third(root(), fixedNow);
        const fs::path upload = third.tempFolder() / "upload-third";
        std::ofstream(upload, std::ios::binary) << "third version";
        replaced = third.storeFile({"a.txt"}, upload, {}).value();
        fs::rename(replaced.diskPath, upload);
        std::ofstream(replaced.diskPath, std::ios::binary) << "new version";
    }
    DropboxStore again(root(), fixedNow);
    const auto a = again.find({"a.txt"});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rev, replaced.rev);
    EXPECT_EQ(platform::foundation::readWholeFileText(a->diskPath).value(), "third version");
    EXPECT_EQ(a->contentHash, DropboxStore::contentHash(a->diskPath));
}

// A deletion is in the log before the disk loses anything. A kill while the folder is being deleted
// leaves part of it on the disk; the next start deletes what is left, so nothing comes back under a
// new id, and an item made there afterwards is a new one.
TEST_F(DropboxStoreTest, AKillInTheMiddleOfADeletionIsFinishedAtTheNextStart) {
    std::string folderId;
    {
        DropboxStore first(root(), fixedNow);
        folderId = first.createFolder({"Gone"}).value().id;
        store(first, "kept.txt", "kept");
        const fs::path source = first.tempFolder() / "inside";
        std::ofstream(source, std::ios::binary) << "inside";
        ASSERT_TRUE(first.storeFile({"Gone", "Deep", "inside.txt"}, source, {}).ok());
        const auto folder = first.find({"Gone"});
        ASSERT_TRUE(folder);
        ASSERT_TRUE(first.remove(*folder).ok());
    }
    // As the kill leaves the disk: the deletion cut off with part of the folder still there.
    fs::create_directories(root() / "files" / "Gone" / "Deep");
    std::ofstream(root() / "files" / "Gone" / "Deep" / "inside.txt", std::ios::binary) << "inside";
    for (int start = 0; start < 2; ++start) {
        DropboxStore again(root(), fixedNow);
        EXPECT_FALSE(again.find({"Gone"}));
        EXPECT_FALSE(again.find({"Gone", "Deep", "inside.txt"}));
        EXPECT_TRUE(again.find({"kept.txt"}));
    }
    DropboxStore again(root(), fixedNow);
    const auto remade = again.createFolder({"Gone"});
    ASSERT_TRUE(remade.ok());
    EXPECT_NE(remade.value().id, folderId);
}

// A copy shows in the tree whole or not at all: one cut off midway (here by an item the disk cannot
// copy, as a kill would cut it) leaves nothing at its destination; one that ends is there whole.
TEST_F(DropboxStoreTest, ACopyCutOffMidwayLeavesNothingAtItsDestination) {
    DropboxStore dropbox(root(), fixedNow);
    ASSERT_TRUE(dropbox.createFolder({"Source"}).ok());
    for (const char* name : {"a.txt", "c.txt"}) std::ofstream(root() / "files" / "Source" / name) << name;
    const auto source = dropbox.find({"Source"});
    ASSERT_TRUE(source);
    ASSERT_EQ(::mkfifo((root() / "files" / "Source" / "b.pipe").c_str(), 0600), 0);
    EXPECT_FALSE(dropbox.copy(*source, {"Copy"}).ok());
    EXPECT_FALSE(dropbox.find({"Copy"}));
    EXPECT_FALSE(fs::exists(root() / "files" / "Copy"));
    EXPECT_TRUE(fs::is_empty(dropbox.tempFolder())) << "the part copied was left behind";

    fs::remove(root() / "files" / "Source" / "b.pipe");
    const auto copied = dropbox.copy(*source, {"Copy"});
    ASSERT_TRUE(copied.ok());
    EXPECT_NE(copied.value().id, source->id);
    for (const char* name : {"a.txt", "c.txt"}) EXPECT_TRUE(dropbox.find({"Copy", name})) << name;
}

}  // namespace
