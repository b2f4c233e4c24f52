#include <gtest/gtest.h>

#include "services/DropboxFolderSyncFixture.h"

namespace {

using namespace sync_testing;

const std::string kCafeComposed = "caf\xC3\xA9.txt";     // "é" as one character
const std::string kCafeDecomposed = "cafe\xCC\x81.txt";  // "e" and a combining acute accent

// Names as people write them: capitals beyond ASCII, accents composed or not, names Dropbox refuses.
using DropboxFolderSyncNamesTest = DropboxFolderSyncTest;

TEST_F(DropboxFolderSyncNamesTest, NamesWithCapitalsBeyondAsciiSurviveRunsWithNoChange) {
    local("Ärger.txt", "anger");
    local("Übungen/Öl.txt", "oil");
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        m_env.advanceBy(30);
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_EQ(localBytes("Ärger.txt"), "anger");
        EXPECT_EQ(remoteBytes("/Trip/Ärger.txt"), "anger");
        EXPECT_EQ(localBytes("Übungen/Öl.txt"), "oil");
        EXPECT_EQ(remoteBytes("/Trip/Übungen/Öl.txt"), "oil");
    }
    // The emulated service folds as the service does: its key for the name is the one the run keeps.
    m_client->loadMetadata("/Trip");
    m_env.runUntilIdle();
    ASSERT_FALSE(m_delegate->metadata.empty());
    std::set<std::string> keys;
    for (const auto& child : m_delegate->metadata.back().contents()) keys.insert(child.pathLower());
    EXPECT_EQ(keys, (std::set<std::string>{"/trip/ärger.txt", "/trip/übungen"}));
}

TEST_F(DropboxFolderSyncNamesTest, EachSideKeepsItsOwnSpellingOfOneName) {
    local("ÄRGER/Notes.txt", "device");
    remote("/Trip/ärger/notes.TXT", "device");  // the same file, spelled otherwise on Dropbox
    remote("/Trip/ärger/new.txt", "from dropbox");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localNames("ÄRGER"), (std::set<std::string>{"Notes.txt", "new.txt"}));
    EXPECT_EQ(remoteNames("/Trip/ärger"), (std::set<std::string>{"notes.TXT", "new.txt"}));
    EXPECT_EQ(localNames(), (std::set<std::string>{"ÄRGER"}));
}

TEST_F(DropboxFolderSyncNamesTest, ComposedAndDecomposedAccentsAreOneFile) {
    local(kCafeDecomposed, "coffee");
    remote("/Trip/" + kCafeComposed, "coffee");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localNames(), (std::set<std::string>{kCafeDecomposed}));
    EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{kCafeComposed}));

    m_env.advanceBy(30);
    local(kCafeDecomposed, "coffee, edited");
    ASSERT_EQ(runSync(), 1);
    EXPECT_EQ(remoteBytes("/Trip/" + kCafeComposed), "coffee, edited");
    EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{kCafeComposed}));
}

TEST_F(DropboxFolderSyncNamesTest, StatusEntriesOfEarlierVersionsAreStillRead) {
    local("Ärger.txt", "anger");
    local("Übungen/a.txt", "a");
    ASSERT_EQ(runSync(), 1);
    const WallTime date = localDate("Ärger.txt");
    // As an earlier version wrote them: lower-cased in ASCII only, a date each, the accent decomposed.
    storeStatusAsEarlierVersion(
        Value::Dictionary{{"/trip/Ärger.txt", Value(date)}, {"/trip/U\xCC\x88" "bungen/a.txt", Value(date)}},
        Value::Dictionary{{"/trip/Übungen", Value(date)}});

    fs::remove(localRoot() / "Ärger.txt");
    fs::remove_all(localRoot() / "Übungen");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_FALSE(remoteHas("/Trip/Ärger.txt")) << "a recorded file deleted here is deleted there";
    EXPECT_FALSE(remoteHas("/Trip/Übungen")) << "and so is a recorded folder";
}

TEST_F(DropboxFolderSyncNamesTest, NamesDropboxRefusesAreSkippedAndReportedOncePerRun) {
    local("Thumbs.db", "thumbnails");
    local("notes ", "a name ending in a blank");
    local("Sub/fine.txt", "fine");
    local("z-last.txt", "after them all");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int alertsBefore = visibleAlertCount();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << "the rest synced";
        EXPECT_EQ(visibleAlertCount(), alertsBefore + 1) << "one report per run";
        EXPECT_EQ(alertMessage(),
                  "Sync Error: These items were not synced because Dropbox cannot store their names:\n"
                  "\"Thumbs.db\": Dropbox does not accept this name\n"
                  "\"notes \": a name may not end in a blank");
        EXPECT_EQ(remoteBytes("/Trip/Sub/fine.txt"), "fine");
        EXPECT_EQ(remoteBytes("/Trip/z-last.txt"), "after them all");
        EXPECT_TRUE(localHas("Thumbs.db")) << "nothing is removed on the device";
        EXPECT_TRUE(localHas("notes "));
    }
}

TEST_F(DropboxFolderSyncNamesTest, DeviceNamesThatFoldTogetherAreReportedNotSkippedSilently) {
    const std::string composed = "Caf\xC3\xA9s", decomposed = "Cafe\xCC\x81s";
    local("s/Notes.txt", "capital");
    local("s/notes.txt", "small");
    local(composed + "/in.txt", "composed");
    local(decomposed + "/in.txt", "decomposed");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const int alertsBefore = visibleAlertCount();
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << "the rest synced";
        EXPECT_EQ(visibleAlertCount(), alertsBefore + 1) << "one report per run";
        // Once synced, the spelling Dropbox holds goes on; the other still waits, told apart by its characters.
        EXPECT_EQ(alertMessage(),
                  "Sync Error: These items were not synced because Dropbox cannot store their names:\n"
                  "\"" + composed + "\": Dropbox cannot tell it apart from \"" + decomposed +
                      "\", whose name differs only by letter case or accents: \"\xC3\xA9\" (U+00E9) here, \"e\xCC\x81\" "
                      "(U+0065 U+0301) there\n"
                      "\"s/notes.txt\": Dropbox cannot tell it apart from \"s/Notes.txt\", whose name differs only "
                      "by letter case or accents: \"n\" (U+006E) here, \"N\" (U+004E) there");
        EXPECT_EQ(remoteBytes("/Trip/s/Notes.txt"), "capital");
        EXPECT_EQ(remoteBytes("/Trip/" + decomposed + "/in.txt"), "decomposed");
        EXPECT_EQ(localBytes("s/notes.txt"), "small") << "nothing is removed on the device";
        EXPECT_EQ(localBytes(composed + "/in.txt"), "composed");
    }
}

// A second spelling of a synced name made on the device ("Report.txt" beside "report.txt", "Notes" beside
// "notes", a "Cafés" with a decomposed accent beside the one typed here) waits, and the alert shows how the
// two differ even where they look alike; the synced item goes on syncing both ways under its own spelling.
TEST_F(DropboxFolderSyncNamesTest, ASecondSpellingMadeBesideASyncedNameNeverReplacesIt) {
    struct Case {
        const char* what;
        std::string synced, made;  // the synced item and the one made beside it, as files below them
        std::string reported;      // the alert
    };
    const std::string kIntro = "Sync Error: These items were not synced because Dropbox cannot store their names:\n";
    const std::vector<Case> cases = {
        {"a file", "report.txt", "Report.txt",
         kIntro + "\"Report.txt\": Dropbox cannot tell it apart from \"report.txt\", whose name differs only by letter "
                  "case or accents: \"R\" (U+0052) here, \"r\" (U+0072) there"},
        {"a folder", "notes/a.txt", "Notes/c.txt",
         kIntro + "\"Notes\": Dropbox cannot tell it apart from \"notes\", whose name differs only by letter case or "
                  "accents: \"N\" (U+004E) here, \"n\" (U+006E) there"},
        {"a folder whose accent is decomposed", "Caf\xC3\xA9s/a.txt", "Cafe\xCC\x81s/c.txt",
         kIntro + "\"Cafe\xCC\x81s\": Dropbox cannot tell it apart from \"Caf\xC3\xA9s\", whose name differs only by "
                  "letter case or accents: \"e\xCC\x81\" (U+0065 U+0301) here, \"\xC3\xA9\" (U+00E9) there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        local(c.synced, "synced");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        m_env.advanceBy(30);
        local(c.made, "made beside it");
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(alertMessage(), c.reported);
        EXPECT_EQ(remoteBytes("/Trip/" + c.synced), "synced") << "neither read as deleted here nor sent over";
        EXPECT_EQ(remoteNames("/Trip").size(), 1u) << "nothing else made on Dropbox";
        EXPECT_EQ(localBytes(c.made), "made beside it");

        // Another device's edit reaches the synced item, and only it; the synced item's edits here go up.
        remoteEdit("/Trip/" + c.synced, "edited on dropbox");
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(localBytes(c.synced), "edited on dropbox");
        EXPECT_EQ(localBytes(c.made), "made beside it");
        m_env.advanceBy(30);
        local(c.synced, "edited here");
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(remoteBytes("/Trip/" + c.synced), "edited here");
        EXPECT_EQ(localBytes(c.made), "made beside it");
        EXPECT_EQ(remoteNames("/Trip").size(), 1u);
    }
}

// Another device respelt the synced item on Dropbox (each side keeps its spelling), then a program here
// made a second item beside the synced one: spelled as Dropbox spells it now, or as neither side does.
// The synced item goes on syncing both ways whatever its spellings; the one made beside it waits.
TEST_F(DropboxFolderSyncNamesTest, ASecondSpellingBesideAnItemRespeltOnDropboxNeverReplacesIt) {
    struct Case {
        const char* what;
        std::string synced;     // the synced file, as the device spells it
        std::string respelt;    // the item Dropbox renames: the file or the folder above it
        std::string onDropbox;  // the synced file as Dropbox spells it after the rename
        std::string made;       // the file made beside it on the device
    };
    const std::string cafe = "caf\xC3\xA9", cafeDecomposed = "cafe\xCC\x81";
    const std::vector<Case> cases = {
        {"a file by case, the second as Dropbox spells it", "report.txt", "report.txt", "Report.txt", "Report.txt"},
        {"a file by case, the second as neither side", "report.txt", "report.txt", "Report.txt", "REPORT.txt"},
        {"a file by accents' form, the second as Dropbox spells it", cafe + ".txt", cafe + ".txt", cafeDecomposed + ".txt",
         cafeDecomposed + ".txt"},
        {"a folder by case, the second as Dropbox spells it", "notes/a.txt", "notes", "Notes/a.txt", "Notes/c.txt"},
        {"a folder by case, the second as neither side", "notes/a.txt", "notes", "Notes/a.txt", "NOTES/c.txt"},
        {"a folder by accents' form, the second as Dropbox spells it", cafe + "/a.txt", cafe, cafeDecomposed + "/a.txt",
         cafeDecomposed + "/c.txt"},
    };
    const auto top = [](const std::string& path) { return path.substr(0, path.find('/')); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startFreshPair();
        local(c.synced, "synced");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();
        remoteMove("/Trip/" + c.respelt, "/Trip/" + top(c.onDropbox));
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(m_counter->lastSucceeded) << alertMessage();

        m_env.advanceBy(30);
        local(c.made, "made beside it");
        ASSERT_EQ(runSync(), 1);
        EXPECT_NE(alertMessage().find("\"" + top(c.made) + "\": Dropbox cannot tell it apart from \"" + top(c.synced) + "\""),
                  std::string::npos) << alertMessage();
        EXPECT_EQ(remoteBytes("/Trip/" + c.onDropbox), "synced") << "neither read as deleted here nor sent over";
        EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{top(c.onDropbox)});

        // Another device's edit reaches the synced item, and only it; the synced item's edits here go up.
        remoteEdit("/Trip/" + c.onDropbox, "edited on dropbox");
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(localBytes(c.synced), "edited on dropbox");
        EXPECT_EQ(localBytes(c.made), "made beside it");
        m_env.advanceBy(30);
        local(c.synced, "edited here");
        ASSERT_EQ(runSync(), 1);
        EXPECT_EQ(remoteBytes("/Trip/" + c.onDropbox), "edited here");
        EXPECT_EQ(localBytes(c.made), "made beside it");

        // The second one removed, nothing of the synced item is lost on either side: not what Dropbox added
        // to it meanwhile either.
        const bool inFolder = c.synced.find('/') != std::string::npos;
        if (inFolder) remote("/Trip/" + top(c.onDropbox) + "/new.txt", "from dropbox");
        else remoteEdit("/Trip/" + c.onDropbox, "from dropbox");
        fs::remove_all(localRoot() / top(c.made));
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        const std::string kept = inFolder ? "edited here" : "from dropbox";
        EXPECT_EQ(localBytes(c.synced), kept);
        EXPECT_EQ(remoteBytes("/Trip/" + c.onDropbox), kept);
        if (inFolder) EXPECT_EQ(localBytes(top(c.synced) + "/new.txt"), "from dropbox");
    }
}

}  // namespace
