#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "services/DropboxFolderSyncFixture.h"
#include "support/InodesHandedOn.h"

namespace {

using namespace sync_testing;
using velt::testing::BirthTimes;
using velt::testing::InodesHandedOn;

// Which device item is the one synced, when the device holds its name in several spellings: the item
// recorded (its inode and birth time), else the name and the bytes it was synced with, never a number
// the file system handed on to a new file; when nothing tells, the name syncs as never synced.
class DropboxFolderSyncIdentityTest : public DropboxFolderSyncTest {
protected:
    // Saved as many programs save: a new file written beside it and renamed over it. The old inode is freed.
    void saveByRename(const std::string& rest, const std::string& bytes) {
        const fs::path saved = localRoot() / rest;
        const fs::path written = saved.parent_path() / (saved.filename().string() + ".saving");
        writeFile(written, bytes);
        ASSERT_TRUE(FileManager::setModificationDate(written, m_env.clock().now()).ok());
        fs::rename(written, saved);
    }
    // A folder rewritten whole, as a program that keeps a document as a folder saves it: a new folder
    // with the same files put in the old one's place.
    void rewriteFolderByRename(const std::string& rest) {
        const fs::path folder = localRoot() / rest;
        const fs::path written = folder.parent_path() / (folder.filename().string() + ".saving");
        fs::copy(folder, written, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const WallTime date = FileManager::attributesOfItem(entry.path()).value().modificationDate;
            ASSERT_TRUE(FileManager::setModificationDate(written / fs::relative(entry.path(), folder), date).ok());
        }
        fs::remove_all(folder);
        fs::rename(written, folder);
    }
    // Every file's bytes on both sides, by where they are.
    std::map<std::string, std::string> everyFile() {
        std::map<std::string, std::string> found;
        for (const auto& [root, side] : {std::pair{localRoot(), "device:"}, std::pair{accountFile("/Trip"), "dropbox:"}})
            for (const auto& entry : fs::recursive_directory_iterator(root))
                if (entry.is_regular_file()) found[side + fs::relative(entry.path(), root).string()] = readFile(entry.path());
        return found;
    }
    bool keptSomewhere(const std::string& bytes) {
        const auto files = everyFile();
        return std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.second == bytes; });
    }
    static std::string listed(const std::map<std::string, std::string>& files) {
        std::string text;
        for (const auto& [at, bytes] : files) text += "\n  " + at + ": " + bytes;
        return text;
    }
    // The status file as a version before this one left it: no device items recorded, or their inodes alone.
    void statusOfThePreviousVersion(bool inodes) {
        std::ifstream in(SyncStatusStore::location());
        nlohmann::json status = nlohmann::json::parse(in);
        nlohmann::json ids = nlohmann::json::object();
        for (const auto& [key, device] : status["devices"].items()) ids[key] = device["inode"];
        status.erase("devices");
        status["deviceIds"] = inodes ? ids : nlohmann::json::object();
        std::ofstream(SyncStatusStore::location()) << status.dump();
    }
};

// "s6.txt" synced and respelt "S6.txt" on Dropbox; here it is saved by rename, and then a program makes
// "S6.TXT", which gets the freed inode or a fresh one. The person's save goes up and the program's file
// never does; where neither the birth time nor anything else tells, the name syncs as never synced and
// nothing is lost. Later another device edits the file and the person deletes the program's file.
TEST_F(DropboxFolderSyncIdentityTest, AFileSavedByRenameStaysTheSyncedOneWhicheverInodeTheNextFileGets) {
    enum class Inode { Freed, FreedByAnEarlierSave, Fresh };
    const struct {
        const char* what;
        BirthTimes births;
        Inode inode;  // the program's file gets
        bool told;    // which spelling is the synced one
    } cases[] = {
        {"the freed inode handed on, birth times kept", BirthTimes::Shown, Inode::Freed, true},
        {"a fresh inode, birth times kept", BirthTimes::Shown, Inode::Fresh, true},
        {"a fresh inode, no birth times", BirthTimes::Hidden, Inode::Fresh, true},
        {"the inode an earlier save freed handed on, no birth times", BirthTimes::Hidden, Inode::FreedByAnEarlierSave, true},
        {"the freed inode handed on, no birth times", BirthTimes::Hidden, Inode::Freed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InodesHandedOn inodes(c.births);
        startFreshPair();
        local("s6.txt", "synced");
        ASSERT_EQ(runSync(), 1);
        remoteMove("/Trip/s6.txt", "/Trip/S6.txt");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        m_env.advanceBy(30);
        // Saved unchanged and synced since: the run knows the file by its new inode.
        const std::uint64_t freedEarlier = InodesHandedOn::shownInode(localRoot() / "s6.txt");
        if (c.inode == Inode::FreedByAnEarlierSave) {
            saveByRename("s6.txt", "synced");
            ASSERT_EQ(runSync(), 1);
            m_env.advanceBy(30);
        }
        const std::uint64_t freed = InodesHandedOn::shownInode(localRoot() / "s6.txt");
        saveByRename("s6.txt", "saved here");
        local("S6.TXT", "made by a program");
        // The disk itself most often hands the freed inode on; here it is the case's to say.
        const std::uint64_t given = c.inode == Inode::Freed ? freed : c.inode == Inode::Fresh ? InodesHandedOn::unusedInode() : freedEarlier;
        inodes.handOn(given, localRoot() / "S6.TXT");
        ASSERT_EQ(InodesHandedOn::shownInode(localRoot() / "S6.TXT"), given);
        ASSERT_EQ(runSync(), 1);
        if (c.told) {
            EXPECT_EQ(remoteBytes("/Trip/S6.txt"), "saved here") << alertMessage();
            EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"S6.txt"}) << "the program's file never goes up";
            EXPECT_NE(alertMessage().find("\"S6.TXT\": Dropbox cannot tell it apart from \"s6.txt\""), std::string::npos)
                << alertMessage();
        } else {
            EXPECT_NE(alertMessage().find("synced as items never synced before, because which of the spellings of their "
                                          "names was synced cannot be told:\n\"S6.TXT\""),
                      std::string::npos)
                << alertMessage();
            EXPECT_NE(alertMessage().find("\"s6.txt\": Dropbox cannot tell it apart from \"S6.TXT\""), std::string::npos)
                << alertMessage();
            EXPECT_EQ(localBytes("s6.txt"), "saved here") << "the save waits here";
        }
        for (const char* bytes : {"synced", "saved here", "made by a program"})
            if (std::string(bytes) != "synced" || !c.told) EXPECT_TRUE(keptSomewhere(bytes)) << bytes << listed(everyFile());

        // Another device's edit comes down to the synced item; then the person deletes the program's file.
        remoteEdit("/Trip/S6.txt", "edited on dropbox");
        ASSERT_EQ(runSync(), 1);
        fs::remove(localRoot() / "S6.TXT");
        ASSERT_EQ(runSync(), 1);
        if (c.told) {
            EXPECT_EQ(localBytes("s6.txt"), "edited on dropbox");
            EXPECT_EQ(remoteBytes("/Trip/S6.txt"), "edited on dropbox");
        }
        EXPECT_TRUE(keptSomewhere("edited on dropbox")) << listed(everyFile());
        // Where the save went up, the edit is a newer version of it.
        if (!c.told) EXPECT_TRUE(keptSomewhere("saved here")) << listed(everyFile());
    }
}

// An item synced, respelt on Dropbox by another device (by case, or by its accents' form), then rewritten
// here by a program that saves by rename (a file, or a folder made anew with the same files), and a second
// item made beside it as Dropbox spells it now. The one synced is the one of the name it was synced with:
// the second one never goes up, nor is what it lacks deleted on Dropbox.
TEST_F(DropboxFolderSyncIdentityTest, ASecondSpellingAfterARespellingNeverTakesTheSyncedItemsPlace) {
    const std::string cafe = "caf\xC3\xA9", cafeDecomposed = "cafe\xCC\x81";
    const struct {
        const char* what;
        std::string synced;     // the synced file, as the device spells it
        std::string respelt;    // the item Dropbox renames: the file or the folder above it
        std::string onDropbox;  // the item renamed, as Dropbox spells it after
        std::string made;       // the file made beside it on the device
    } cases[] = {
        {"a file by case", "report.txt", "report.txt", "Report.txt", "Report.txt"},
        {"a file by accents' form", cafe + ".txt", cafe + ".txt", cafeDecomposed + ".txt", cafeDecomposed + ".txt"},
        {"a folder by case", "notes/a.txt", "notes", "Notes", "Notes/c.txt"},
        {"a folder by accents' form", cafe + "/a.txt", cafe, cafeDecomposed, cafeDecomposed + "/c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        local(c.synced, "synced");
        ASSERT_EQ(runSync(), 1);
        remoteMove("/Trip/" + c.respelt, "/Trip/" + c.onDropbox);
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        m_env.advanceBy(30);
        const bool folder = c.synced != c.respelt;
        if (folder) rewriteFolderByRename(c.respelt);
        else saveByRename(c.synced, "saved here");
        local(c.made, "made beside it");
        ASSERT_EQ(runSync(), 1);
        const std::string top = c.made.substr(0, c.made.find('/'));
        EXPECT_NE(alertMessage().find("\"" + top + "\": Dropbox cannot tell it apart from \"" + c.respelt + "\""),
                  std::string::npos) << alertMessage();
        const std::string there = folder ? c.onDropbox + "/a.txt" : c.onDropbox;
        EXPECT_EQ(remoteBytes("/Trip/" + there), folder ? "synced" : "saved here") << "neither deleted nor sent over";
        EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{c.onDropbox});
        if (folder) EXPECT_EQ(remoteNames("/Trip/" + c.onDropbox), std::set<std::string>{"a.txt"});
        EXPECT_EQ(localBytes(c.made), "made beside it");
    }
}

// A status written by the version before this one knows no names of the device items, and perhaps not
// even their inodes. A folder made beside the synced one as Dropbox spells it is not taken for the synced
// one on that word, so what it lacks is not deleted on Dropbox: the name is merged as never synced, and
// the person told. Once the run has recorded the items, the folder merged goes on syncing.
TEST_F(DropboxFolderSyncIdentityTest, AStatusOfThePreviousVersionLetsNoSecondSpellingActForTheSyncedItem) {
    for (const bool inodes : {false, true}) {
        SCOPED_TRACE(inodes ? "inodes recorded" : "no device items recorded");
        startFreshPair();
        local("notes/a.txt", "synced");
        ASSERT_EQ(runSync(), 1);
        remoteMove("/Trip/notes", "/Trip/Notes");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        m_env.advanceBy(30);
        local("Notes/c.txt", "made beside it");
        statusOfThePreviousVersion(inodes);
        ASSERT_EQ(runSync(), 1);
        EXPECT_NE(alertMessage().find("which of the spellings of their names was synced cannot be told:\n\"Notes\""),
                  std::string::npos) << alertMessage();
        EXPECT_EQ(localBytes("notes/a.txt"), "synced");
        EXPECT_EQ(localBytes("Notes/c.txt"), "made beside it");
        for (const char* bytes : {"synced", "made beside it"}) EXPECT_TRUE(keptSomewhere(bytes)) << bytes << listed(everyFile());
        EXPECT_TRUE(remoteHas("/Trip/Notes/a.txt")) << listed(everyFile());

        // Recorded now: the spelling merged goes on syncing, the other waits.
        remote("/Trip/Notes/new.txt", "from dropbox");
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(localBytes("Notes/new.txt"), "from dropbox");
        EXPECT_FALSE(localHas("notes/new.txt"));
    }
}

// The same bytes saved again with a new date: compared by their content hash, they are not sent again, and
// an edit Dropbox has meanwhile comes down without a conflicted copy.
TEST_F(DropboxFolderSyncIdentityTest, TheSameBytesSavedAgainAreNotSentAgain) {
    for (const bool editedOnDropbox : {false, true}) {
        SCOPED_TRACE(editedOnDropbox ? "edited on Dropbox meanwhile" : "unchanged on Dropbox");
        startFreshPair();
        local("a.txt", "the same bytes");
        ASSERT_EQ(runSync(), 1);
        m_env.advanceBy(30);
        saveByRename("a.txt", "the same bytes");
        if (editedOnDropbox) remoteEdit("/Trip/a.txt", "edited on dropbox");
        m_sent->requests.clear();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        for (const auto& request : m_sent->requests) EXPECT_EQ(request.url.find("upload"), std::string::npos) << request.url;
        EXPECT_EQ(localNames(), std::set<std::string>{"a.txt"});
        EXPECT_EQ(localBytes("a.txt"), editedOnDropbox ? "edited on dropbox" : "the same bytes");
        EXPECT_EQ(remoteBytes("/Trip/a.txt"), editedOnDropbox ? "edited on dropbox" : "the same bytes");
    }
}

// A run merges a name whose synced spelling cannot be told as never synced, then fails before any of its
// tasks at that name records anything: the record stays as it was. The person then deletes both spellings,
// and the version they had saved over on the device goes on Dropbox too, never coming back down.
TEST_F(DropboxFolderSyncIdentityTest, ARecordAMergeDroppedStaysUntilATaskRecordsTheNameAnew) {
    startFreshPair();
    local("a.txt", "synced");
    ASSERT_EQ(runSync(), 1);
    statusOfThePreviousVersion(false);
    m_env.advanceBy(30);
    local("a.txt", "saved over here");
    local("A.txt", "another spelling");
    m_emulator->faults().failNext("files/download", 1000, 503);
    m_emulator->faults().failNext("files/upload", 1000, 503);
    ASSERT_EQ(runSync(), 1);
    m_emulator->faults().clear();
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_NE(alertMessage().find("synced as items never synced before"), std::string::npos) << alertMessage();

    fs::remove(localRoot() / "a.txt");
    fs::remove(localRoot() / "A.txt");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localNames(), std::set<std::string>{}) << "the version saved over came back";
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{});
}

}  // namespace

