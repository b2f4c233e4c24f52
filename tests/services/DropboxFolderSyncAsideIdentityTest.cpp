#include <gtest/gtest.h>

#include <set>

#include "services/DropboxFolderSyncFixture.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncAsideSettle.h"

namespace {

using namespace sync_testing;

// A synced folder deleted here goes aside on Dropbox under a name of its record's own, and is known by its
// id alone: items of the person's named like it ("".sync deleting Album") are never in its way nor taken
// for it, and another device's move of the folder holding it carries nothing away from the sync.
class DropboxFolderSyncAsideIdentityTest : public DropboxFolderSyncTest {
protected:
    enum class Persons { Folder, EmptyFolder, File };
    static constexpr const char* kPersons = "/Trip/.sync deleting Album";

    // "Album" synced with one file, deleted here.
    void albumDeletedHere() {
        startFreshPair();
        local("Album/a.txt", "synced");
        ASSERT_EQ(runSync(), 1);
        ASSERT_TRUE(remoteHas("/Trip/Album/a.txt"));
        fs::remove_all(localRoot() / "Album");
    }
    void makePersons(Persons kind) {
        if (kind == Persons::File) remote(kPersons, "the person's");
        else remoteFolder(kPersons);
        if (kind == Persons::Folder) remote(std::string(kPersons) + "/mine.txt", "the person's");
    }
    void expectPersonsAsMade(Persons kind) {
        ASSERT_TRUE(remoteHas(kPersons));
        if (kind == Persons::File) EXPECT_EQ(remoteBytes(kPersons), "the person's");
        if (kind == Persons::Folder) EXPECT_EQ(remoteBytes(std::string(kPersons) + "/mine.txt"), "the person's");
        if (kind == Persons::EmptyFolder) EXPECT_EQ(remoteNames(kPersons), std::set<std::string>{});
    }
    int startAgain() {
        m_env.restart();
        const int before = visibleAlertCount();
        SyncAsideSettle::settleLeftAtStart();
        m_env.advanceBy(30);
        return visibleAlertCount() - before;
    }
    static const char* nameOf(Persons kind) {
        return kind == Persons::Folder ? "the person's folder" : kind == Persons::File ? "the person's file" : "the person's empty folder";
    }
};

TEST_F(DropboxFolderSyncAsideIdentityTest, ThePersonsItemsNamedAsAnAsideNeitherStopADeleteNorAreTakenForIt) {
    for (const Persons kind : {Persons::Folder, Persons::EmptyFolder, Persons::File}) {
        SCOPED_TRACE(nameOf(kind));
        albumDeletedHere();
        makePersons(kind);
        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        EXPECT_FALSE(remoteHas("/Trip/Album")) << "the delete travelled";
        EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{".sync deleting Album"});
        expectPersonsAsMade(kind);
        EXPECT_TRUE(SyncAsideJournal::pending().empty());

        // Killed as the folder goes aside, the move's answer never heard: the start finds the folder by
        // the id recorded before the move, deletes it as meant, and tells nothing untrue.
        albumDeletedHere();
        makePersons(kind);
        m_emulator->faults().delayNext("files/move_v2", 1, 600);
        const auto engine = startSync();
        m_env.advanceBy(5);
        const auto records = SyncAsideJournal::pending();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_FALSE(records.front().id.empty()) << "known by its id before the move";
        m_emulator->faults().clear();
        EXPECT_EQ(startAgain(), 0) << alertMessage();
        EXPECT_TRUE(SyncAsideJournal::pending().empty());
        EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{".sync deleting Album"});
        expectPersonsAsMade(kind);
    }
}

// Every name it could go aside under taken: the delete is not carried out, and the person is told so.
TEST_F(DropboxFolderSyncAsideIdentityTest, ADeleteThatCannotGoAsideIsToldAndTriedAgain) {
    albumDeletedHere();
    const std::string conflict =
        R"({"error_summary": "to/conflict/folder/", "error": {".tag": "to", "to": {".tag": "conflict", "conflict": {".tag": "folder"}}}})";
    m_emulator->faults().failNext("files/move_v2", 1000, 409, {}, conflict);
    ASSERT_EQ(runSync(), 1);
    m_emulator->faults().clear();
    EXPECT_FALSE(m_counter->lastSucceeded);
    EXPECT_EQ(alertMessage().rfind("Sync Error: Error deleting dropbox item /Trip/Album\n", 0), 0u) << alertMessage();
    EXPECT_EQ(alertMessage().find(".sync deleting"), std::string::npos) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"}) << "still at its name";
    EXPECT_TRUE(SyncAsideJournal::pending().empty());

    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{});
}

// A record an earlier version wrote before its move, which never gave it the folder's id: whatever stands
// under the name it names may be the person's, and neither a run nor a start renames or deletes it.
TEST_F(DropboxFolderSyncAsideIdentityTest, ARecordWithoutAnIdNeverActsOnWhatStandsUnderItsName) {
    for (const Persons kind : {Persons::Folder, Persons::EmptyFolder, Persons::File}) {
        SCOPED_TRACE(nameOf(kind));
        startFreshPair();
        local("Album/a.txt", "synced");
        ASSERT_EQ(runSync(), 1);
        makePersons(kind);
        ASSERT_TRUE(SyncAsideJournal::record({SyncAsideJournal::freshTag(), "/Trip", "/Trip/Album", kPersons}).ok());

        ASSERT_EQ(runSync(), 1);
        EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
        expectPersonsAsMade(kind);
        EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{".sync deleting Album", "Album"}));

        const int told = startAgain();
        expectPersonsAsMade(kind);
        EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{".sync deleting Album", "Album"}));
        EXPECT_EQ(remoteBytes("/Trip/Album/a.txt"), "synced");
        EXPECT_TRUE(SyncAsideJournal::pending().empty()) << "settled once";
        // Told once what was left, in words without the name it would have had aside.
        EXPECT_EQ(told, 1);
        EXPECT_NE(alertMessage().find("\"Trip/Album\""), std::string::npos) << alertMessage();
        EXPECT_EQ(alertMessage().find(".sync deleting"), std::string::npos) << alertMessage();
        EXPECT_EQ(startAgain(), 0) << alertMessage();
    }
}

// Another device moves the folder that holds a stopped run's aside: the next run finds it by its id where
// it is now, never brings it to the device, and the person's delete travels there.
TEST_F(DropboxFolderSyncAsideIdentityTest, AnAsideCarriedByAnotherDevicesMoveIsFoundByItsId) {
    startFreshPair();
    fs::create_directories(localRoot() / "P" / "Album");
    local("P/b.txt", "stays");
    ASSERT_EQ(runSync(), 1);
    fs::remove_all(localRoot() / "P" / "Album");
    m_emulator->faults().failNext("files/delete_v2", 1000, 503);
    ASSERT_EQ(runSync(), 1);
    m_emulator->faults().clear();
    ASSERT_EQ(SyncAsideJournal::pending().size(), 1u);
    const std::string asideName = SyncAsideJournal::pending().front().aside.substr(std::string("/Trip/P/").size());
    remoteMove("/Trip/P", "/Trip/Q");
    ASSERT_EQ(remoteNames("/Trip/Q"), (std::set<std::string>{asideName, "b.txt"}));

    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Q"});
    EXPECT_EQ(remoteNames("/Trip/Q"), std::set<std::string>{"b.txt"}) << "the delete travelled, nothing left aside";
    EXPECT_EQ(localNames(), std::set<std::string>{"Q"});
    EXPECT_FALSE(localHas("Q/" + asideName)) << "never made on the device";
    EXPECT_FALSE(localHas("Q/Album"));
    EXPECT_EQ(localBytes("Q/b.txt"), "stays");
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
}

}  // namespace
