#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "services/CountFolderToSync.h"
#include "services/DropboxFolderSyncFixture.h"
#include "services/SyncAsideJournal.h"
#include "services/SyncAsideSettle.h"
#include "actions/offSyncAndDeleteFolder.h"
#include "state/DeviceListingTime.h"

namespace {

using namespace sync_testing;

// A synced folder deleted here, which a run stopped while it stood aside on Dropbox, and whose pair's next
// run then never comes: its sync turned off, or the program started again.
class DropboxFolderSyncAsideTest : public DropboxFolderSyncTest {
protected:
    // Left aside as leaveAlbumAsideByAStoppedDelete() leaves it, the person told of the failed delete.
    void leaveAlbumAside() {
        leaveAlbumAsideByAStoppedDelete();
        EXPECT_EQ(alertMessage().rfind("Sync Error: Error deleting dropbox item /Trip/Album", 0), 0u) << alertMessage();
        expectToldPlainly(alertMessage());
        ASSERT_EQ(SyncAsideJournal::pending().size(), 1u);
    }
    // The person turns the pair's sync off, and says "Yes".
    void turnOff() {
        CountFolderToSync::setValueAtPathWithDropBoxPath(localRoot().string(), "/Trip/");
        auto host = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 320, 480});
        offSyncAndDeleteFolder::create()->offSyncFolderAtPathWithNsviagetioView(localRoot().string(), host);
        answer("Yes");
        m_env.advanceBy(30);
        ASSERT_FALSE(CountFolderToSync::getValueForKey(localRoot().string()));
    }
    void answer(const std::string& button) {
        auto alert = platform::ui::Application::shared().presentationWindow()->visibleAlerts().back();
        alert->pressButtonAtIndex(alert->indexOfButtonTitled(button));
    }
    // The program started again; the number of alerts it shows as it settles.
    int startAgain() {
        m_env.restart();
        const int before = visibleAlertCount();
        SyncAsideSettle::settleLeftAtStart();
        m_env.advanceBy(30);
        return visibleAlertCount() - before;
    }
    // What the person reads never shows the name the folder had aside, nor a path of this machine.
    void expectToldPlainly(const std::string& told) {
        EXPECT_EQ(told.find(".sync deleting"), std::string::npos) << told;
        EXPECT_EQ(told.find(m_env.home().documents().string()), std::string::npos) << told;
    }
    // The one "Album (conflicted copy ...)" in /Trip, or empty.
    std::string albumCopy() {
        std::string found;
        for (const auto& name : remoteNames("/Trip"))
            if (name.starts_with("Album (conflicted copy ")) found = found.empty() ? name : "several";
        return found;
    }
};

TEST_F(DropboxFolderSyncAsideTest, TurningThePairOffSettlesWhatItsStoppedRunLeftAside) {
    enum class Meanwhile { Nothing, AFileSavedIntoIt, ItsNameRetakenOnDropbox, ItsNameRetakenWithNothingNew };
    for (const Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::AFileSavedIntoIt, Meanwhile::ItsNameRetakenOnDropbox,
                                      Meanwhile::ItsNameRetakenWithNothingNew}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        leaveAlbumAside();
        const bool savedInto = meanwhile == Meanwhile::AFileSavedIntoIt || meanwhile == Meanwhile::ItsNameRetakenOnDropbox;
        const bool retaken = meanwhile == Meanwhile::ItsNameRetakenOnDropbox || meanwhile == Meanwhile::ItsNameRetakenWithNothingNew;
        if (savedInto) remote(albumAside() + "/new.jpg", "saved by another device");
        if (retaken) remote("/Trip/Album/again.jpg", "made again");
        const int alertsBefore = visibleAlertCount();

        turnOff();
        EXPECT_TRUE(SyncAsideJournal::pending().empty()) << "settled";
        if (!savedInto) {
            // Deleted, as the stopped run meant to; what took its name stays as it is.
            EXPECT_EQ(remoteNames("/Trip"), retaken ? std::set<std::string>{"Album"} : std::set<std::string>{});
            if (retaken) EXPECT_EQ(remoteBytes("/Trip/Album/again.jpg"), "made again");
            EXPECT_EQ(visibleAlertCount(), alertsBefore) << alertMessage();
        } else if (!retaken) {
            EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"});
            EXPECT_EQ(remoteNames("/Trip/Album"), std::set<std::string>{"new.jpg"});
            EXPECT_EQ(visibleAlertCount(), alertsBefore) << alertMessage();
        } else {
            const std::string copy = albumCopy();
            ASSERT_FALSE(copy.empty()) << "put back beside the name taken";
            EXPECT_EQ(remoteNames("/Trip"), (std::set<std::string>{"Album", copy}));
            EXPECT_EQ(remoteBytes("/Trip/" + copy + "/new.jpg"), "saved by another device");
            EXPECT_EQ(remoteBytes("/Trip/Album/again.jpg"), "made again");
            EXPECT_NE(alertMessage().find("\"Trip/Album\" is now \"Trip/" + copy + "\""), std::string::npos) << alertMessage();
            expectToldPlainly(alertMessage());
        }
        EXPECT_TRUE(localNames().empty()) << "nothing comes to the device of a pair turned off";
    }
}

// Deleting the synced folder on both sides: a file another device saved into its folder aside is
// something the person never saw, which keeps the Dropbox folder, as it would at its own name.
TEST_F(DropboxFolderSyncAsideTest, DeletingThePairsFolderKeepsWhatArrivedInItsFolderAside) {
    leaveAlbumAside();
    remote(albumAside() + "/new.jpg", "saved by another device");
    CountFolderToSync::setValueAtPathWithDropBoxPath(localRoot().string(), "/Trip/");
    auto host = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 320, 480});
    offSyncAndDeleteFolder::create()->deleteSyncFolderWithNsviagetioView(
        offSyncAndDeleteFolder::listedDeviceFolder(localRoot().string(), deviceListingTime()), host);
    answer("Yes");
    m_env.advanceBy(30);
    EXPECT_FALSE(fs::exists(localRoot()));
    EXPECT_EQ(remoteBytes("/Trip/Album/new.jpg"), "saved by another device");
    EXPECT_NE(alertMessage().find("The Dropbox folder was not deleted"), std::string::npos) << alertMessage();
    EXPECT_NE(alertMessage().find("/Trip/Album/new.jpg"), std::string::npos) << alertMessage();
    expectToldPlainly(alertMessage());
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
}

// Turned off while its run's move aside is on its way: the settle then finds nothing aside yet, and the
// run, failing to delete the folder, leaves it aside all the same. Its record is kept for the next start.
TEST_F(DropboxFolderSyncAsideTest, TurningThePairOffAsItsRunMovesAFolderAsideLeavesItToTheNextStart) {
    startFreshPair();
    fs::create_directories(localRoot() / "Album");
    ASSERT_EQ(runSync(), 1);
    fs::remove_all(localRoot() / "Album");
    m_emulator->faults().holdNext("files/move_v2", 1, 3);
    m_emulator->faults().failNext("files/delete_v2", 1000, 503);
    const auto engine = startSync();
    m_env.advanceBy(1);
    turnOff();
    m_emulator->faults().clear();
    ASSERT_TRUE(engine->hasEnded());
    const auto records = SyncAsideJournal::pending();
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(remoteNames("/Trip"), std::set<std::string>{records.front().aside.substr(6)});

    startAgain();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{});
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
}

// Only what arrived or changed in it is put back: what was synced in it goes, as the stopped delete meant.
TEST_F(DropboxFolderSyncAsideTest, WhatWasSyncedInAFolderAsideGoesAndWhatIsNewComesBack) {
    remoteFolder("/Trip/.sync deleting Album");
    remote("/Trip/.sync deleting Album/synced.txt", "as synced");
    remote("/Trip/.sync deleting Album/edited.txt", "as synced");
    remote("/Trip/.sync deleting Album/Old/old.txt", "as synced");
    remote("/Trip/.sync deleting Album/Kept/kept.txt", "as synced");
    m_delegate->metadata.clear();
    m_client->loadTree("/Trip/.sync deleting Album");
    m_env.runUntilIdle();
    ASSERT_EQ(m_delegate->metadata.size(), 1u);
    SyncAsideRecord record{SyncAsideJournal::freshTag(), "/Trip", "/Trip/Album", "/Trip/.sync deleting Album"};
    const std::string aside = "/trip/.sync deleting album/";
    for (const auto& entry : m_delegate->metadata.back().contents()) {
        if (!entry.pathLower().starts_with(aside)) continue;
        const std::string below = entry.pathLower().substr(aside.size());
        if (entry.isDirectory()) record.folders.insert(below);
        else record.files[below] = entry.rev();
    }
    m_client->loadItemMetadata(record.aside);
    m_env.runUntilIdle();
    record.id = m_delegate->metadata.back().id();
    ASSERT_FALSE(record.id.empty());
    ASSERT_TRUE(SyncAsideJournal::record(record).ok());
    remoteEdit("/Trip/.sync deleting Album/edited.txt", "edited on another device");
    remote("/Trip/.sync deleting Album/Kept/new.txt", "new");

    const std::size_t sentBefore = m_sent->requests.size();
    SyncAsideSettle::settleLeftAtStart();
    m_env.advanceBy(30);
    // Each delete is bound to what was read: a file by its revision, a folder by its id, never a path alone
    // that whatever took it meanwhile would answer to.
    int deletes = 0;
    for (std::size_t at = sentBefore; at < m_sent->requests.size(); ++at) {
        const auto& request = m_sent->requests[at];
        if (!request.url.ends_with("files/delete_v2")) continue;
        ++deletes;
        const auto args = nlohmann::json::parse(request.body, nullptr, false);
        const bool bound = args.contains("parent_rev") || args.value("path", std::string()).starts_with("id:");
        EXPECT_TRUE(bound) << request.body;
    }
    EXPECT_EQ(deletes, 3) << "synced.txt, Old and Kept/kept.txt";
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"});
    EXPECT_EQ(remoteNames("/Trip/Album"), (std::set<std::string>{"edited.txt", "Kept"}));
    EXPECT_EQ(remoteBytes("/Trip/Album/edited.txt"), "edited on another device");
    EXPECT_EQ(remoteNames("/Trip/Album/Kept"), std::set<std::string>{"new.txt"});
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
}

// A pair turned off while Dropbox is unlinked: the person hears why its folder aside stays, and a later
// start, linked, settles it. So does a start for a pair still on, whose next run may never come.
TEST_F(DropboxFolderSyncAsideTest, AStartSettlesAFolderAsideThatCouldNotBeSettledBefore) {
    leaveAlbumAside();
    remote(albumAside() + "/new.jpg", "saved by another device");
    DBSession::setSharedSession(nullptr);
    turnOff();
    const std::string told = alertMessage();
    EXPECT_NE(told.find("\"Trip/Album\""), std::string::npos) << told;
    EXPECT_NE(told.find("Dropbox isn't linked"), std::string::npos) << told;
    EXPECT_NE(told.find("tried again at the next start"), std::string::npos) << told;
    expectToldPlainly(told);
    EXPECT_EQ(SyncAsideJournal::pending().size(), 1u) << "kept for the next start";

    // Nor while Dropbox fails to answer.
    DBSession::setSharedSession(m_session);
    m_emulator->faults().failNext("files/list_folder", 1000, 503);
    EXPECT_EQ(startAgain(), 1);
    m_emulator->faults().clear();
    EXPECT_NE(alertMessage().find("\"Trip/Album\" on Dropbox and it can't be put right now ("), std::string::npos) << alertMessage();
    expectToldPlainly(alertMessage());
    EXPECT_EQ(SyncAsideJournal::pending().size(), 1u);

    EXPECT_EQ(startAgain(), 0) << alertMessage();
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"});
    EXPECT_EQ(remoteBytes("/Trip/Album/new.jpg"), "saved by another device");

    // Still on: the start puts it back, and the pair's next run merges what is there.
    leaveAlbumAside();
    remote(albumAside() + "/new.jpg", "saved by another device");
    startAgain();
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(localBytes("Album/new.jpg"), "saved by another device");
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{"Album"});

    // A delete that ends keeps no record of the folder it moved aside.
    fs::remove_all(localRoot() / "Album");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{});
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
}

// The folder holding it moved on Dropbox while it stood aside: it is known by its id there, and settled
// beside itself.
TEST_F(DropboxFolderSyncAsideTest, AFolderAsideIsFoundWhereAFolderAboveItMoved) {
    leaveAlbumAside();
    remote(albumAside() + "/new.jpg", "saved by another device");
    remoteMove("/Trip", "/Moved");
    EXPECT_EQ(startAgain(), 0) << alertMessage();
    EXPECT_TRUE(SyncAsideJournal::pending().empty());
    EXPECT_EQ(remoteNames("/Moved"), std::set<std::string>{"Album"});
    EXPECT_EQ(remoteBytes("/Moved/Album/new.jpg"), "saved by another device");
}

// A folder of that form that no run recorded moving aside is someone's (a copy of a folder holding one, a
// folder made so on another device): no run takes it for its own and puts it back under another name.
TEST_F(DropboxFolderSyncAsideTest, AFolderNamedAsAsideThatNoRunRecordedIsLeftAsItIs) {
    remote("/Trip/.sync deleting Notes/n.txt", "someone's");
    ASSERT_EQ(runSync(), 1);
    EXPECT_TRUE(m_counter->lastSucceeded) << alertMessage();
    EXPECT_EQ(remoteNames("/Trip"), std::set<std::string>{".sync deleting Notes"});
    EXPECT_EQ(remoteBytes("/Trip/.sync deleting Notes/n.txt"), "someone's");
}

// The program killed in the middle of a settle, at each of its requests, its answer never heard: the next
// start finishes it from the record, and tells where the folder went once.
TEST_F(DropboxFolderSyncAsideTest, AKillInTheMiddleOfTheSettleIsFinishedByTheNextStart) {
    for (const char* route : {"files/get_metadata", "files/list_folder", "files/move_v2", "files/delete_v2"}) {
        for (const bool retaken : {false, true}) {
            SCOPED_TRACE(std::string(route) + (retaken ? ", its name retaken" : ""));
            leaveAlbumAside();
            const bool savedInto = std::string(route) != "files/delete_v2";
            if (savedInto) remote(albumAside() + "/new.jpg", "saved by another device");
            if (retaken) remote("/Trip/Album/again.jpg", "made again");
            m_emulator->faults().delayNext(route, 1, 600);
            SyncAsideSettle::settleLeftAtStart();
            m_env.advanceBy(5);
            ASSERT_FALSE(SyncAsideJournal::pending().empty()) << "killed before the answer";
            m_emulator->faults().clear();
            const int alerts = startAgain();

            EXPECT_TRUE(SyncAsideJournal::pending().empty());
            std::set<std::string> names = remoteNames("/Trip");
            const std::string copy = albumCopy();
            if (!savedInto) {
                EXPECT_EQ(names, retaken ? std::set<std::string>{"Album"} : std::set<std::string>{});
                EXPECT_EQ(alerts, 0) << alertMessage();
                continue;
            }
            if (!retaken) {
                EXPECT_EQ(alerts, 0) << alertMessage();
                EXPECT_EQ(names, std::set<std::string>{"Album"});
                EXPECT_EQ(remoteBytes("/Trip/Album/new.jpg"), "saved by another device");
                continue;
            }
            ASSERT_FALSE(copy.empty());
            EXPECT_EQ(names, (std::set<std::string>{"Album", copy}));
            EXPECT_EQ(remoteBytes("/Trip/" + copy + "/new.jpg"), "saved by another device");
            EXPECT_EQ(alerts, 1);
            EXPECT_NE(alertMessage().find("is now \"Trip/" + copy + "\""), std::string::npos) << alertMessage();
            expectToldPlainly(alertMessage());
        }
    }
}

}  // namespace
