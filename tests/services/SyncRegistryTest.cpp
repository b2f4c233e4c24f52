#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "cloud-emulator/FaultInjector.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/hud/ProgressHUD.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "services/CountFolderToSync.h"
#include "services/SyncPaths.h"
#include "services/SyncStatusStore.h"
#include "actions/SyncedDeleteSettle.h"
#include "actions/offSyncAndDeleteFolder.h"
#include "platform/foundation/DeviceFaults.h"
#include "state/ReplaceJournal.h"
#include "state/SyncedDeleteJournal.h"
#include "transfer/InterruptedReplaces.h"
#include "state/DeviceListingTime.h"
#include "support/DropboxClientFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::foundation;
using platform::clouds::dropbox::DBSession;

TEST(CountFolderToSyncTest, RegistersPairsAndMarksChanges) {
    velt::testing::TestEnvironment env;
    EXPECT_FALSE(CountFolderToSync::getValueForKey("/home/Documents/Trip"));
    EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey("/home/Documents/Trip"), "");
    EXPECT_FALSE(CountFolderToSync::isFolderModified("/home/Documents/Trip"));

    CountFolderToSync::setValueAtPathWithDropBoxPath("/home/Documents/Trip", "/Photos/Trip/");
    CountFolderToSync::setSyncFolderModified("/home/Documents/Trip");
    EXPECT_TRUE(CountFolderToSync::getValueForKey("/home/Documents/Trip"));
    EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey("/home/Documents/Trip"), "/Photos/Trip");
    EXPECT_TRUE(CountFolderToSync::isFolderModified("/home/Documents/Trip"));
}

// The registry follows the program's own renames and moves of device folders, and a delete first
// learns which synced folders it would take along.
TEST(CountFolderToSyncTest, PairsAtOrBelowAMovedFolderFollowItAndADeleteListsThemFirst) {
    velt::testing::TestEnvironment env;
    const std::string docs = "/home/Documents";
    CountFolderToSync::setValueAtPathWithDropBoxPath(docs + "/Work", "/Work/");
    CountFolderToSync::setValueAtPathWithDropBoxPath(docs + "/Work/Trip", "/Photos/Trip/");
    CountFolderToSync::setValueAtPathWithDropBoxPath(docs + "/Work/a/b/Deep", "/Deep/");
    CountFolderToSync::setValueAtPathWithDropBoxPath(docs + "/Workshop", "/Workshop/");
    CountFolderToSync::setSyncFolderModified(docs + "/Work/Trip");

    struct Case {
        std::string folder;
        std::vector<std::string> attached;
    };
    const std::vector<Case> deletes = {
        {docs + "/Work", {docs + "/Work", docs + "/Work/Trip", docs + "/Work/a/b/Deep"}},
        {docs + "/Work/a", {docs + "/Work/a/b/Deep"}},
        {docs + "/Work/Trip/", {docs + "/Work/Trip"}},
        {docs + "/Wor", {}},
        {docs + "/Work/Trip/inside", {}},
        {docs, {docs + "/Work", docs + "/Work/Trip", docs + "/Work/a/b/Deep", docs + "/Workshop"}},
    };
    for (const auto& c : deletes) {
        EXPECT_EQ(CountFolderToSync::followDeviceFolder(c.folder, std::nullopt), c.attached) << c.folder;
    }
    EXPECT_TRUE(CountFolderToSync::getValueForKey(docs + "/Work/Trip")) << "asking changes nothing";

    EXPECT_TRUE(CountFolderToSync::followDeviceFolder(docs + "/Work", docs + "/Job/Work 2").empty());
    struct Pair {
        std::string local, dropbox;
    };
    for (const auto& pair : std::vector<Pair>{{docs + "/Job/Work 2", "/Work"},
                                             {docs + "/Job/Work 2/Trip", "/Photos/Trip"},
                                             {docs + "/Job/Work 2/a/b/Deep", "/Deep"},
                                             {docs + "/Workshop", "/Workshop"}}) {
        EXPECT_TRUE(CountFolderToSync::getValueForKey(pair.local)) << pair.local;
        EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(pair.local), pair.dropbox) << pair.local;
    }
    EXPECT_TRUE(CountFolderToSync::isFolderModified(docs + "/Job/Work 2/Trip")) << "the changed mark follows too";
    for (const std::string& gone : {docs + "/Work", docs + "/Work/Trip", docs + "/Work/a/b/Deep"}) {
        EXPECT_FALSE(CountFolderToSync::getValueForKey(gone)) << gone;
        EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(gone), "") << gone;
        EXPECT_FALSE(CountFolderToSync::isFolderModified(gone)) << gone;
    }
    const auto registered = UserDefaults::standardUserDefaults().dictionaryForKey(user_default_keys::kDictionary);
    EXPECT_EQ(registered.at(docs + "/Job/Work 2/Trip").asString(), docs + "/Job/Work 2/Trip");
}

// Far beyond any wait of the work: a request held this long stands for a program stopped outright.
constexpr double kHeldForever = 1e7;

// What ends every message of a delete that left something: the pair is off all the same.
const std::string kPairOff = "\nSync is off for this folder: what stays of it is an ordinary folder.";

// Two synced folders, "Trip" and "Work", with status entries; the worker acts on "Trip".
class OffSyncAndDeleteFolderTest : public dropbox_testing::DropboxClientTest {
protected:
    OffSyncAndDeleteFolderTest() {
        platform::ui::Application::reset();
        link();
        DBSession::setSharedSession(m_session);
        fs::create_directories(trip() / "Sub");
        writeFile(trip() / "Sub" / "a.txt", "a");
        putFile("/Trip/Sub/a.txt", "a");
        CountFolderToSync::setValueAtPathWithDropBoxPath(trip().string(), "/Trip/");
        CountFolderToSync::setValueAtPathWithDropBoxPath(work().string(), "/Work/");
        CountFolderToSync::setSyncFolderModified(trip().string());
        auto& defaults = UserDefaults::standardUserDefaults();
        const Value date(m_env.clock().now());
        defaults.setObject(Value::Dictionary{{"/Trip/Sub/a.txt", date}, {"/Trip/vanished.txt", date}, {"/Work/w.txt", date}},
                           user_default_keys::kDropboxSyncFiles);
        defaults.setObject(Value::Dictionary{{"/Trip/Sub", date}}, user_default_keys::kDropboxSyncFolders);
        m_reloads = m_env.center().observe(notification_names::kreloadTableForSubFolders,
                                           [this](const Notification&) { ++m_reloadCount; });
        m_host = std::make_shared<platform::ui::View>(platform::ui::Rect{0, 0, 320, 480});
    }
    ~OffSyncAndDeleteFolderTest() override {
        DBSession::setSharedSession(nullptr);
        platform::ui::Application::reset();
    }

    fs::path trip() { return m_env.home().documents() / "Trip"; }
    // The device folder as a list showing it now would give it, a second after the fixture was made: what
    // was saved in the listing's own second counts as newer and keeps the folder.
    ListedItem listedNow(const fs::path& folder) {
        m_env.advanceBy(1);
        return offSyncAndDeleteFolder::listedDeviceFolder(folder.string(), deviceListingTime());
    }
    fs::path work() { return m_env.home().documents() / "Work"; }
    std::shared_ptr<platform::ui::AlertView> shownAlert() {
        auto alerts = platform::ui::Application::shared().presentationWindow()->visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    void answer(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        alert->pressButtonAtIndex(alert->indexOfButtonTitled(title));
        m_env.runUntilIdle();
    }
    // Waits for the one answer to a request of the test's own client, which must not be a failure.
    void dropboxDoes(const std::function<void()>& request) {
        const std::size_t answered = m_delegate->events.size();
        request();
        m_env.runUntilIdle();
        ASSERT_EQ(m_delegate->events.size(), answered + 1);
        EXPECT_TRUE(m_delegate->errors.empty()) << m_delegate->events.back();
    }
    // Records the Dropbox folder at `path` as its pair was last in sync: its id and everything it holds now.
    void recordAsSynced(const std::string& path) {
        dropboxDoes([&] { m_client->loadItemMetadata(path); });
        const std::string id = m_delegate->metadata.back().id();
        ASSERT_FALSE(id.empty()) << path;
        dropboxDoes([&] { m_client->loadTree(path); });
        const std::string key = sync_paths::keyOf(path);
        SyncStatus status;
        for (const auto& entry : m_delegate->metadata.back().contents()) {
            const std::string itemKey = sync_paths::keyOf(entry.path());
            if (!sync_paths::isBelow(itemKey, key)) continue;
            const std::string below = itemKey.substr(key.size() + 1);
            if (entry.isDirectory()) status.folders[below] = entry.lastModifiedDate();
            else status.files[below] = SyncRecord{entry.lastModifiedDate(), true, {}, entry.rev(), entry.contentHash()};
        }
        SyncStatusStore store = SyncStatusStore::load();
        ASSERT_TRUE(store.save(key, status, SyncPairIdentity{id, 0, 0, 0}).ok()) << path;
    }
    // A device folder paired with the Dropbox folder at "/<name>", both holding a file, last in sync.
    std::filesystem::path pairInSync(const std::string& name) {
        const fs::path device = m_env.home().documents() / name;
        fs::create_directories(device / "Sub");
        writeFile(device / "Sub" / "synced.txt", "synced");
        putFile("/" + name + "/Sub/synced.txt", "synced");
        CountFolderToSync::setValueAtPathWithDropBoxPath(device.string(), "/" + name + "/");
        recordAsSynced("/" + name);
        return device;
    }

    static std::map<std::string, SyncRecord> statusFiles() { return SyncStatusStore::load().files(); }
    static std::map<std::string, WallTime> statusFolders() { return SyncStatusStore::load().folders(); }

    std::shared_ptr<platform::ui::View> m_host;
    ObserverToken m_reloads;
    int m_reloadCount = 0;
};

TEST_F(OffSyncAndDeleteFolderTest, CancelTouchesNothing) {
    offSyncAndDeleteFolder::create()->deleteSyncFolderWithNsviagetioView(listedNow(trip()), m_host);
    EXPECT_EQ(shownAlert()->message(), "This will delete the folder contents on Dropbox, do you want to Delete anyway?");
    answer("Cancel");
    m_env.advanceBy(5);
    EXPECT_TRUE(CountFolderToSync::getValueForKey(trip().string()));
    EXPECT_TRUE(fs::exists(trip() / "Sub" / "a.txt"));
    EXPECT_TRUE(fs::exists(accountFile("/Trip/Sub/a.txt")));
    EXPECT_EQ(statusFiles().size(), 3u);
    EXPECT_EQ(m_reloadCount, 0);
}

TEST_F(OffSyncAndDeleteFolderTest, TurnOffForgetsEverythingBelowTheFolderAndKeepsOtherPairs) {
    auto worker = offSyncAndDeleteFolder::create();
    worker->offSyncFolderAtPathWithNsviagetioView(trip().string(), m_host);
    EXPECT_EQ(shownAlert()->message(), "Do you want to turn off Sync for this folder?");
    answer("Yes");
    ASSERT_TRUE(worker->HUD());
    EXPECT_EQ(worker->HUD()->labelText(), "Please wait...");

    m_env.advanceBy(0.2);
    EXPECT_FALSE(CountFolderToSync::getValueForKey(trip().string()));
    EXPECT_FALSE(CountFolderToSync::isFolderModified(trip().string()));
    EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(work().string()), "/Work");
    EXPECT_EQ(statusFiles().count("/work/w.txt"), 1u);
    EXPECT_EQ(statusFiles().size(), 1u) << "the vanished item's entry goes too";
    EXPECT_TRUE(statusFolders().empty());
    EXPECT_EQ(worker->HUD()->labelText(), "Please wait...") << "the HUD keeps its first words for a second";
    EXPECT_TRUE(fs::exists(trip() / "Sub" / "a.txt")) << "turning sync off deletes nothing";

    m_env.advanceBy(0.7);
    EXPECT_EQ(worker->HUD()->labelText(), "Please wait...");
    m_env.advanceBy(0.1);
    EXPECT_EQ(worker->HUD()->labelText(), "Completed");
    EXPECT_EQ(m_reloadCount, 1);
    m_env.advanceBy(0.9);
    EXPECT_TRUE(worker->HUD()->isShowing());
    m_env.advanceBy(0.2);
    EXPECT_FALSE(worker->HUD()->isShowing());
}

TEST_F(OffSyncAndDeleteFolderTest, DeleteRemovesBothSidesThenCompletes) {
    auto worker = offSyncAndDeleteFolder::create();
    worker->deleteSyncFolderWithNsviagetioView(listedNow(trip()), m_host);
    answer("Yes");
    m_env.advanceBy(0.3);
    EXPECT_FALSE(fs::exists(trip()));
    EXPECT_FALSE(fs::exists(accountFile("/Trip")));
    // The folder steps aside, is read there, and goes by its id with no request between.
    const auto served = m_emulator->latestRequests();
    ASSERT_GE(served.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(served.end() - 3, served.end()),
              (std::vector<std::string>{"POST /dropbox/api/2/files/move_v2", "POST /dropbox/api/2/files/list_folder",
                                        "POST /dropbox/api/2/files/delete_v2"}));
    EXPECT_EQ(m_reloadCount, 1);
    m_env.advanceBy(0.7);
    EXPECT_EQ(worker->HUD()->labelText(), "Completed");
}

TEST_F(OffSyncAndDeleteFolderTest, ADeleteWithoutADropboxLinkSaysTheDropboxFolderRemains) {
    m_session->unlinkAll();
    auto worker = offSyncAndDeleteFolder::create();
    worker->deleteSyncFolderWithNsviagetioView(listedNow(trip()), m_host);
    answer("Yes");
    m_env.advanceBy(5);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->message(), "The Dropbox folder was not deleted: Dropbox isn't linked\n"
                                       "Sync is off for this folder: what stays of it is an ordinary folder.");
    EXPECT_NE(worker->HUD()->labelText(), "Completed");
    EXPECT_FALSE(fs::exists(trip()));
    EXPECT_TRUE(fs::exists(accountFile("/Trip/Sub/a.txt")));
}

TEST_F(OffSyncAndDeleteFolderTest, AFailedDropboxDeleteIsReportedNotCompleted) {
    m_emulator->faults().failNext("/2/files/delete_v2", 1, 403);
    auto worker = offSyncAndDeleteFolder::create();
    worker->deleteSyncFolderWithNsviagetioView(listedNow(trip()), m_host);
    answer("Yes");
    m_env.advanceBy(60);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->message().rfind("The Dropbox folder was not deleted", 0), 0u) << shownAlert()->message();
    EXPECT_FALSE(worker->HUD()->isShowing());
    EXPECT_TRUE(fs::exists(accountFile("/Trip/Sub/a.txt")));
}

// A pair last synced with its Dropbox folder's id recorded, then changed on Dropbox by someone else
// before the person's delete (or while its look-up was answered). Only the folder synced before goes,
// wherever it is then; anything else stays and the person reads why. The device folder, the person's
// own choice, goes in every case, and the pair with it.
TEST_F(OffSyncAndDeleteFolderTest, ADeleteRemovesOnDropboxOnlyTheFolderSyncedBefore) {
    const auto replaceWithFolder = [&](const std::string& path) {
        dropboxDoes([&] { m_client->deletePath(path); });
        dropboxDoes([&] { m_client->createFolder(path); });
        putFile(path + "/theirs.txt", "someone else's");
    };
    const std::string kept = "The Dropbox folder was not deleted: ";
    struct Case {
        const char* what;
        // Someone else's change to the folder at `path`, made through the API.
        std::function<void(const std::string& path)> change;
        bool duringTheLookUp;
        std::string stays;  // when the folder is kept: what must still be there, after the pair's Dropbox path
        std::string told;   // the alert, "" for none; `kept` alone asks only for its start
    };
    const std::vector<Case> cases = {
        {"unchanged", nullptr, false, "", ""},
        {"replaced by another folder", replaceWithFolder, false, "/theirs.txt",
         kept + "it holds items added or changed on Dropbox since the last sync:\n/Pair1/theirs.txt"},
        {"replaced by another, empty folder",
         [&](const std::string& path) {
             dropboxDoes([&] { m_client->deletePath(path); });
             dropboxDoes([&] { m_client->createFolder(path); });
         },
         false, "", kept + "\"/Pair2\" on Dropbox is not the folder synced before"},
        {"replaced by a file",
         [&](const std::string& path) {
             dropboxDoes([&] { m_client->deletePath(path); });
             putFile(path, "someone else's");
         },
         false, "", kept + "\"/Pair3\" on Dropbox is not the folder synced before"},
        {"moved away", [&](const std::string& path) { dropboxDoes([&] { m_client->movePath(path, path + " moved"); }); },
         false, " moved/Sub/synced.txt", kept},
        // The delete's own look finds another folder there, and puts nothing of it aside.
        {"replaced while its look-up was answered", replaceWithFolder, true, "/theirs.txt",
         "On Dropbox: \"Pair5\" was changed after this folder was listed, so it was not deleted. It stays in \"/Pair5\"."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = "Pair" + std::to_string(i);
        const std::string path = "/" + name;
        const fs::path device = pairInSync(name);

        if (c.change && !c.duringTheLookUp) c.change(path);
        if (c.duringTheLookUp) m_emulator->faults().delayNext("/2/files/get_metadata", 1, 30);
        offSyncAndDeleteFolder::create()->deleteSyncFolderWithNsviagetioView(listedNow(device), m_host);
        answer("Yes");
        m_env.advanceBy(0.5);
        if (c.duringTheLookUp) c.change(path);
        m_env.advanceBy(60);
        m_emulator->faults().clear();

        EXPECT_FALSE(fs::exists(device)) << c.what;
        EXPECT_FALSE(CountFolderToSync::getValueForKey(device.string())) << c.what;
        if (c.told.empty()) EXPECT_FALSE(fs::exists(accountFile(path))) << c.what;
        else EXPECT_TRUE(fs::exists(accountFile(path + c.stays))) << c.what << ": what stood there instead went";
        const auto alert = shownAlert();
        if (c.told.empty()) {
            EXPECT_FALSE(alert) << c.what << ": " << alert->message();
            continue;
        }
        ASSERT_TRUE(alert) << c.what;
        if (c.told == kept) EXPECT_EQ(alert->message().rfind(kept, 0), 0u) << c.what << ": " << alert->message();
        else EXPECT_EQ(alert->message(), c.told + kPairOff) << c.what;
        answer("OK");
    }
}

// A pair last in sync, then changed on Dropbox by someone else before the person's delete. The Dropbox
// folder goes only when it holds nothing the person could not have seen on the device; otherwise it
// stays whole and the person reads what kept it. Hidden items are never synced, so they keep nothing.
TEST_F(OffSyncAndDeleteFolderTest, ADeleteKeepsOnDropboxAFolderHoldingWhatChangedThereSinceTheSync) {
    const std::string kept = "The Dropbox folder was not deleted: it holds items added or changed on Dropbox since the last sync:\n";
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::string named;  // after the pair's Dropbox path; "" when the folder goes
    };
    const std::vector<Case> cases = {
        {"a file added", [&](const std::string& path) { putFile(path + "/Sub/theirs.txt", "theirs"); }, "/Sub/theirs.txt"},
        {"a synced file edited",
         [&](const std::string& path) {
             dropboxDoes([&] { m_client->loadItemMetadata(path + "/Sub/synced.txt"); });
             const std::string rev = m_delegate->metadata.back().rev();
             const fs::path edit = m_env.home().root() / "edit.txt";
             writeFile(edit, "edited there");
             m_client->uploadFile("synced.txt", path + "/Sub", rev, edit.string());
             m_env.runUntilIdle();
             EXPECT_TRUE(m_delegate->errors.empty()) << m_delegate->events.back();
         },
         "/Sub/synced.txt"},
        {"a folder added", [&](const std::string& path) { dropboxDoes([&] { m_client->createFolder(path + "/New"); }); }, "/New"},
        {"a hidden file added", [&](const std::string& path) { putFile(path + "/Sub/.hidden", "x"); }, ""},
        {"nothing changed", nullptr, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string path = "/Kept" + std::to_string(i);
        const fs::path device = pairInSync(path.substr(1));
        if (c.change) c.change(path);

        offSyncAndDeleteFolder::create()->deleteSyncFolderWithNsviagetioView(listedNow(device), m_host);
        answer("Yes");
        m_env.advanceBy(60);

        EXPECT_FALSE(fs::exists(device)) << c.what;
        EXPECT_FALSE(CountFolderToSync::getValueForKey(device.string())) << c.what;
        const auto alert = shownAlert();
        if (c.named.empty()) {
            EXPECT_FALSE(fs::exists(accountFile(path))) << c.what;
            EXPECT_FALSE(alert) << c.what << ": " << alert->message();
            continue;
        }
        EXPECT_TRUE(fs::exists(accountFile(path + "/Sub/synced.txt"))) << c.what;
        ASSERT_TRUE(alert) << c.what;
        EXPECT_EQ(alert->message(), kept + path + c.named + kPairOff) << c.what;
        answer("OK");
    }
}

// A pair in sync, its device folder listed, then another device or program saves into one side: a file
// into the folder, a file into its subfolder, or an edit of a synced file, before the person's Yes or
// while the deletes go. What the person never saw stays where it is, and the person is told in the words
// a list's delete uses, with the pair off; the other side goes whole. Nothing saved: both go, "Completed".
TEST_F(OffSyncAndDeleteFolderTest, WhatWasSavedAfterTheListingStaysOnTheSideItReached) {
    enum class Side { Device, Dropbox };
    enum class Save { Nothing, IntoFolder, IntoSubfolder, EditOfAFile };
    enum class When { BeforeYes, WhileTheDeletesGo };
    struct Case {
        Side side;
        Save save;
        When when;
    };
    std::vector<Case> cases;
    for (Side side : {Side::Device, Side::Dropbox})
        for (Save save : {Save::IntoFolder, Save::IntoSubfolder, Save::EditOfAFile})
            for (When when : {When::BeforeYes, When::WhileTheDeletesGo}) cases.push_back({side, save, when});
    cases.push_back({Side::Device, Save::Nothing, When::BeforeYes});
    const char* const kSaved[] = {"", "new.txt", "Sub/new.txt", "Sub/synced.txt"};
    int failed = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = "Pair" + std::to_string(i);
        const std::string path = "/" + name;
        const std::string saved = kSaved[static_cast<int>(c.save)];
        SCOPED_TRACE(name + (c.side == Side::Device ? " device " : " Dropbox ") + (saved.empty() ? "nothing" : saved) +
                     (c.when == When::BeforeYes ? " before Yes" : " while the deletes go"));
        const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        const fs::path device = pairInSync(name);
        const auto save = [&] {
            if (c.save == Save::Nothing) return;
            if (c.side == Side::Device) {
                std::ofstream(device / saved, std::ios::app) << "saved meanwhile";
                return;
            }
            if (c.save != Save::EditOfAFile) return putFile(path + "/" + saved, "saved meanwhile");
            dropboxDoes([&] { m_client->loadItemMetadata(path + "/" + saved); });
            const fs::path edit = m_env.home().root() / "edit.txt";
            writeFile(edit, "syncedsaved meanwhile");
            dropboxDoes([&] { m_client->uploadFile("synced.txt", path + "/Sub", m_delegate->metadata.back().rev(), edit.string()); });
        };

        offSyncAndDeleteFolder::create()->deleteSyncFolderWithNsviagetioView(listedNow(device), m_host);
        if (c.when == When::BeforeYes) save();
        // On Dropbox, the worker's look at the folder is answered late: the save lands after it.
        if (c.side == Side::Dropbox && c.when == When::WhileTheDeletesGo)
            m_emulator->faults().delayNext("/2/files/list_folder", 1, 10);
        answer("Yes");
        if (c.when == When::WhileTheDeletesGo) {
            if (c.side == Side::Dropbox) m_env.advanceBy(3);
            save();
        }
        m_env.advanceBy(60);
        m_emulator->faults().clear();

        EXPECT_FALSE(CountFolderToSync::getValueForKey(device.string())) << "the pair is off";
        const auto alert = shownAlert();
        if (c.save == Save::Nothing) {
            EXPECT_FALSE(fs::exists(device));
            EXPECT_FALSE(fs::exists(accountFile(path)));
            EXPECT_FALSE(alert) << alert->message();
            continue;
        }
        // The side that was saved into keeps what was saved, the other goes.
        const fs::path keeps = c.side == Side::Device ? device / saved : accountFile(path + "/" + saved);
        const fs::path goes = c.side == Side::Device ? accountFile(path) : device;
        EXPECT_TRUE(fs::exists(keeps) && readFile(keeps).ends_with("saved meanwhile")) << "what was saved is lost";
        EXPECT_FALSE(fs::exists(goes));
        if (!alert) {
            ADD_FAILURE() << "nobody told";
        } else if (c.side == Side::Device) {
            EXPECT_EQ(alert->message(), "On the device: \"" + name + "\" was not wholly deleted: what was saved in it after it was listed stays there (\"" +
                                            name + "/" + saved + "\")." + kPairOff);
        } else if (c.when == When::BeforeYes) {
            EXPECT_EQ(alert->message(), "The Dropbox folder was not deleted: it holds items added or changed on Dropbox since the last sync:\n" +
                                            path + "/" + saved + kPairOff);
        } else {
            EXPECT_EQ(alert->message(), "On Dropbox: \"" + name + "\" was changed after this folder was listed, so it was not deleted. It stays in \"" +
                                            path + "\"." + kPairOff);
        }
        if (alert) answer("OK");
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failuresBefore) ++failed;
    }
    std::printf("synced folder delete | %d of %zu cases failed\n", failed, cases.size());
}

// Documents/Trip <-> /Trip holds Documents/Trip/Inner <-> /Inner with an edit not sent yet.
// A synced folder's delete stopped outright at each moment, on each side, and the program started
// again. The device half is stopped in a child process that ends at once (as by kill -9) at its n-th
// device removal or rename, every n in turn; the Dropbox half by a request held forever after its n-th
// answer, every n in turn. After the next start: nothing stands half under a real name (each side
// holds its folder whole or not at all), no scratch name is left, no record waits, the pair is off,
// and the start's message says what stands on each side, truly.
TEST_F(OffSyncAndDeleteFolderTest, ADeleteStoppedAtAnyMomentIsSettledAtTheNextStartAndToldTruly) {
    const std::vector<std::string> kFiles{"Sub/synced.txt", "a.txt", "b.txt", "Sub/Deep/c.txt"};
    int trial = 0;
    int failed = 0;
    // A pair in sync holding kFiles on both sides.
    const auto pairOf = [&](const std::string& name) {
        const fs::path device = m_env.home().documents() / name;
        for (const auto& file : kFiles) {
            fs::create_directories((device / file).parent_path());
            writeFile(device / file, file);
            putFile("/" + name + "/" + file, file);
        }
        CountFolderToSync::setValueAtPathWithDropBoxPath(device.string(), "/" + name + "/");
        recordAsSynced("/" + name);
        return device;
    };
    const auto whole = [&](const fs::path& folder) {
        return std::all_of(kFiles.begin(), kFiles.end(), [&](const std::string& file) { return fs::exists(folder / file); });
    };
    const auto scratchIn = [](const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".deleting-") != std::string::npos || name.find(".replacing-") != std::string::npos) found.push_back(name);
        }
        return found;
    };
    // The next start, and what it says.
    const auto settleAtNextStart = [&] {
        std::string told;
        const auto tell = [&](const std::string& message) { told += (told.empty() ? "" : "\n") + message; };
        InterruptedReplaces::settle(tell);
        SyncedDeleteSettle::settle(tell);
        m_env.advanceBy(300);
        m_env.runUntilIdle();
        return told;
    };
    const auto check = [&](const std::string& name, const fs::path& device, const std::string& told) {
        const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        const bool deviceGone = !fs::exists(device);
        const bool dropboxGone = !fs::exists(accountFile("/" + name));
        EXPECT_TRUE(deviceGone || whole(device)) << "the device folder stands half deleted under its name";
        EXPECT_TRUE(dropboxGone || whole(accountFile("/" + name))) << "the Dropbox folder stands half deleted under its name";
        EXPECT_EQ(scratchIn(m_env.home().documents()), std::vector<std::string>{});
        EXPECT_EQ(scratchIn(accountFile("/")), std::vector<std::string>{});
        EXPECT_TRUE(SyncedDeleteJournal::pending().empty()) << "the delete was left for a later start";
        EXPECT_TRUE(ReplaceJournal::pending().empty()) << "the Dropbox folder's step aside was left for a later start";
        EXPECT_FALSE(CountFolderToSync::getValueForKey(device.string())) << "the pair is still on";
        const std::string line = "Deleting the synced folder \"" + name + "\" was stopped. " +
                                 (deviceGone ? "On the device it was deleted." : "On the device it stays as it was.") +
                                 " On Dropbox, \"/" + name + "\" was " + (dropboxGone ? "deleted." : "not deleted.");
        // Once, and nothing beside it that would tell one side otherwise.
        EXPECT_EQ(told, line + " " + kPairOff.substr(1));
        if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failuresBefore) ++failed;
        ++trial;
    };

    bool deviceHalfEnded = false;
    for (int stopAt = 1; stopAt < 100 && !deviceHalfEnded; ++stopAt) {
        const std::string name = "Dev" + std::to_string(stopAt);
        SCOPED_TRACE(name + ": stopped at the device's call " + std::to_string(stopAt));
        const fs::path device = pairOf(name);
        const ListedItem listed = listedNow(device);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(30);
            int calls = 0;
            DeviceFaults::install([&calls, stopAt](DeviceCall call, const fs::path&) {
                if ((call == DeviceCall::Remove || call == DeviceCall::Rename) && ++calls == stopAt) ::_exit(0);
                return 0;
            });
            offSyncAndDeleteFolder::create()->deleteSyncFolderWithNsviagetioView(listed, m_host);
            answer("Yes");
            m_env.advanceBy(60);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child process did not end by itself";
        // It met no stop: the device half has fewer calls than that.
        deviceHalfEnded = WEXITSTATUS(status) == 1;
        if (deviceHalfEnded) break;
        check(name, device, settleAtNextStart());
        if (shownAlert()) answer("OK");
    }
    EXPECT_TRUE(deviceHalfEnded) << "the device half never ended";
    const int deviceTrials = trial;

    bool dropboxHalfEnded = false;
    for (int answered = 0; answered < 40 && !dropboxHalfEnded; ++answered) {
        const std::string name = "Box" + std::to_string(answered);
        SCOPED_TRACE(name + ": stopped after " + std::to_string(answered) + " answers");
        const fs::path device = pairOf(name);
        offSyncAndDeleteFolder::create()->deleteSyncFolderWithNsviagetioView(listedNow(device), m_host);
        for (int i = 0; i < answered; ++i) m_emulator->faults().delayNext("", 1, 0);
        m_emulator->faults().delayNext("", 1, kHeldForever);
        answer("Yes");
        m_env.advanceBy(60);
        m_emulator->faults().clear();
        dropboxHalfEnded = SyncedDeleteJournal::pending().empty();
        if (dropboxHalfEnded) break;
        check(name, device, settleAtNextStart());
        while (shownAlert()) answer("OK");
    }
    EXPECT_TRUE(dropboxHalfEnded) << "the Dropbox half never ended";
    std::printf("synced folder delete stopped | %d of %d trials failed (%d on the device, %d on Dropbox)\n", failed, trial,
                deviceTrials, trial - deviceTrials);
    // The stopped runs are let go at last, so that nothing of them outlives the test.
    m_env.advanceBy(kHeldForever);
    m_env.runUntilIdle();
}

TEST_F(OffSyncAndDeleteFolderTest, AFolderHoldingASyncedFolderAsksAboutTheOneInsideFirst) {
    const fs::path inner = trip() / "Inner";
    fs::create_directories(inner);
    writeFile(inner / "edit.txt", "not sent yet");
    putFile("/Inner/i.txt", "i");
    CountFolderToSync::setValueAtPathWithDropBoxPath(inner.string(), "/Inner/");
    recordAsSynced("/Inner");
    recordAsSynced("/Trip");
    auto visibleAlerts = [] { return platform::ui::Application::shared().presentationWindow()->visibleAlerts().size(); };
    auto deleteTrip = [&] {
        offSyncAndDeleteFolder::deleteSyncFoldersWithView(listedNow(trip()), m_host);
    };

    deleteTrip();
    EXPECT_EQ(visibleAlerts(), 1u) << "one question at a time, the folder inside first";
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), "Trip/Inner") << "each question names its folder";
    EXPECT_EQ(shownAlert()->message(), "This will delete the folder contents on Dropbox, do you want to Delete anyway?");
    answer("Cancel");
    m_env.advanceBy(5);
    EXPECT_EQ(visibleAlerts(), 0u) << "kept inside, the outer folder is not offered for deletion";
    EXPECT_EQ(readFile(inner / "edit.txt"), "not sent yet");
    EXPECT_TRUE(fs::exists(accountFile("/Trip/Sub/a.txt")));
    EXPECT_TRUE(fs::exists(accountFile("/Inner/i.txt")));
    EXPECT_TRUE(CountFolderToSync::getValueForKey(inner.string()));
    EXPECT_TRUE(CountFolderToSync::getValueForKey(trip().string()));

    deleteTrip();
    answer("Yes");
    m_env.advanceBy(0.5);
    EXPECT_FALSE(fs::exists(inner));
    EXPECT_FALSE(fs::exists(accountFile("/Inner")));
    EXPECT_FALSE(CountFolderToSync::getValueForKey(inner.string())) << "no pair is left behind";
    EXPECT_TRUE(fs::exists(trip() / "Sub" / "a.txt")) << "nothing of the outer folder goes before its own answer";
    EXPECT_TRUE(fs::exists(accountFile("/Trip/Sub/a.txt")));
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), "Trip");
    EXPECT_EQ(shownAlert()->message(), "This will delete the folder contents on Dropbox, do you want to Delete anyway?");
    answer("Yes");
    m_env.advanceBy(5);
    EXPECT_FALSE(fs::exists(trip()));
    EXPECT_FALSE(fs::exists(accountFile("/Trip")));
    EXPECT_FALSE(CountFolderToSync::getValueForKey(trip().string()));
}

}  // namespace
