/*
 * Checks what the root list shows for the device, Dropbox, SkyDrive and Google Drive: rows and
 * their records, folder creation, deletes, waiting and failures. A test first signs in and fills
 * the emulated storage, then calls show() with a mode, and then reads rows, alerts and the
 * spinner. Later changes come through the reload notification, through faults set on the emulator,
 * or by moving the test clock. Sign-in and preparation come before the faults, so that these hit
 * the listing. Tests that loop over cases clear the faults before the next one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include <functional>

#include "RootBrowserFixture.h"
#include "actions/ListedChangeTexts.h"
#include "support/OtherDevice.h"
#include "state/AppDelegate.h"
#include "state/ItemRecord.h"
#include "state/NotificationNames.h"
#include "state/UserDefaultKeys.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Label.h"
#include "platform/clouds/dropbox/DBSession.h"
#include "cloud-emulator/InProcessTransport.h"
#include "cloud-emulator/EndlessListingService.h"
#include "state/CloudAccess.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;
namespace names = notification_names;
namespace keys = user_default_keys;
using platform::foundation::Value;

class RootListingTest : public RootBrowserFixture {
protected:
    // Works on its own copy, for tests where the order of folders and files is not the point.
    std::vector<std::string> sorted(std::vector<std::string> titles) {
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    // Does what the New Folder prompt does once a name is entered. The name must be in the
    // defaults before the notification is posted, because the screen takes it from there. The
    // storage word is not the mode given to show(): "DropBox" goes with "fromDropBox".
    void createThroughPrompt(const std::string& name, const char* storageWord) {
        ASSERT_TRUE(env.defaults().setString(name, keys::kfolderNameField).ok());
        env.center().post(names::kreloadTableForSubFolders, storageWord);
        // Checked before the loop runs, so the name has to be taken and cleared during the post
        // itself, not when the service answers.
        EXPECT_EQ(defaultString(keys::kfolderNameField), "") << "the name is used once";
        env.runUntilIdle();
    }
};

TEST_F(RootListingTest, DropboxRootListsFoldersAndFilesWithReadableSizes) {
    linkDropbox();
    makeDropboxFolder("/Docs");
    putDropboxFile("/a.txt", "hello");
    show("fromDropBox");
    EXPECT_EQ(screen->title(), "Dropbox");
    EXPECT_EQ(sorted(rowNames()), (std::vector<std::string>{"Docs", "a.txt"}));
    // The keys of a record carry its row number, so each row has to be asked with its own index. A
    // folder row has no file key and is passed over; "hello" has five bytes, hence "5 bytes Now".
    for (std::size_t row = 0; row < screen->shownListing().size(); ++row) {
        const auto& record = screen->shownListing()[row];
        const int n = static_cast<int>(row);
        if (record.contains(fileKey(n))) {
            EXPECT_EQ(record.at(fileSizeKey(n)).asString(), "5 bytes Now");
        }
    }
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
}

// A named pipe holds no bytes of its own: its row says "0 Bytes" and its age, as a file's does.
TEST_F(RootListingTest, ANamedPipeShowsZeroBytesLikeAnEmptyFile) {
    std::filesystem::create_directories(documents());
    writeFile(documents() / "empty.txt", "");
    // Nothing ever writes to this pipe, so a listing that opened it for reading in the usual
    // blocking way would hang here.
    ASSERT_EQ(::mkfifo((documents() / "pipe").c_str(), 0600), 0);
    show();
    std::map<std::string, std::string> sizes;
    for (std::size_t row = 0; row < screen->shownListing().size(); ++row) {
        const auto& record = screen->shownListing()[row];
        const int n = static_cast<int>(row);
        // A row without a size is noted as an empty string, so that it fails the comparison below
        // with a readable message instead of failing on the lookup.
        if (record.contains(fileKey(n)))
            sizes[record.at(fileKey(n)).asString()] = record.contains(fileSizeKey(n)) ? record.at(fileSizeKey(n)).asString() : "";
    }
    ASSERT_TRUE(sizes.contains("pipe") && sizes.contains("empty.txt"));
    EXPECT_TRUE(sizes["pipe"].starts_with("0 Bytes ")) << sizes["pipe"];
    // The whole text is compared, age included, which works because both entries were made moments
    // apart.
    EXPECT_EQ(sizes["pipe"], sizes["empty.txt"]);
}

TEST_F(RootListingTest, DropboxFolderCreatedAtTheRootIsAppendedAndTheSearchBaseKeepsTheListingBefore) {
    linkDropbox();
    putDropboxFile("/a.txt", "hello");
    show("fromDropBox");
    // This is a copy, so the comparison at the end shows whether the create touched the search
    // base.
    const auto before = screen->tempHolderArray();
    createThroughPrompt("New Stuff", "DropBox");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"a.txt", "New Stuff"}));
    // The row is bound to the folder the service made, as a listed row is, and timed by the service's
    // answer to the create: what the folder holds by a delete came after it.
    const ItemRecord& made = screen->shownListing().back();
    // The lookups below need this key, so the test stops here if it is missing.
    ASSERT_TRUE(made.contains(kListedIdKey));
    EXPECT_TRUE(made.at(kListedIdKey).asString().starts_with("id:"));
    // The row's time is expected in nanoseconds but cut to the whole second: 12.7 s on the clock
    // becomes 12000000000. The clock has not moved since the create, so it still gives the second
    // of the answer.
    const auto answeredAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::floor<std::chrono::seconds>(env.clock().now()).time_since_epoch()).count();
    // The full record is compared, so an extra key fails as well. The new folder is row 1, after
    // a.txt in row 0, which makes its key "Folder1". The id is the service's choice and is
    // therefore taken from the record itself, after its prefix was checked.
    EXPECT_EQ(made, (ItemRecord{{"Folder1", Value("New Stuff")},
                                {kListedIdKey, made.at(kListedIdKey)},
                                {kListedAtKey, Value(static_cast<std::int64_t>(answeredAt))}}));
    EXPECT_EQ(screen->tempHolderArray(), before);
}

// A folder made with New Folder on the root list of the device, Dropbox or SkyDrive, then filled by
// another device (a file right in it, or in a subfolder of it): its row carries the time it was listed
// and its version (the device's is listed anew; Dropbox's appended row is timed by the service's answer
// to the create; SkyDrive's keeps the version that answer gave, which moves with what the folder
// holds), so neither a swipe nor a ticked delete takes what arrived, and the person reads where it is.
// (Google Drive's root is listed anew after a create: its rows are listed rows.)
TEST_F(RootListingTest, AFolderMadeHereAndFilledByAnotherDeviceIsNotDeletedWithWhatArrived) {
    // Runs twelve cases: three storages, each with a swipe and a ticked delete, each with the file
    // right in the folder and in a subfolder.
    linkDropbox();
    signInToSkyDrive();
    OtherDevice other(env);
    // The count runs on over the storages, giving Made1 to Made4 on the device, Made5 to Made8 on
    // Dropbox and Made9 to Made12 on SkyDrive. The folders survive their deletes, so a name used
    // again in the same storage would collide.
    int n = 0;
    for (const Storage storage : {Storage::Device, Storage::Dropbox, Storage::SkyDrive}) {
        show(storage == Storage::Device ? "fromLocalDevice" : storage == Storage::Dropbox ? "fromDropBox" : "fromSkyDrive");
        for (const bool ticked : {false, true}) {
            for (const bool inSubfolder : {false, true}) {
                const std::string name = "Made" + std::to_string(++n);
                const std::string folder = inSubfolder ? name + "/Sub" : name;
                SCOPED_TRACE(std::string(storageTitle(storage)) + (ticked ? " ticked" : " swiped") + ", saved in " + folder);
                if (storage == Storage::Device) {
                    // As the New Folder prompt makes it: the folder, then the list read again.
                    fs::create_directories(documents() / name);
                    env.center().post(names::kreloadTableForSubFolders);
                    env.runUntilIdle();
                } else {
                    createThroughPrompt(name, storage == Storage::Dropbox ? "DropBox" : "SkyDrive");
                }
                const auto rows = rowNames();
                ASSERT_TRUE(std::find(rows.begin(), rows.end(), name) != rows.end()) << "the folder made is not listed";
                // Puts the other device's save a second after the row's time. Since Dropbox's
                // appended row is timed in whole seconds, a save in the same second could not be
                // told from one made before.
                env.advanceBy(1);
                // Where the other device saved, as the storage names a folder.
                FolderAddress savedIn{storage, folder};
                if (storage == Storage::Device) {
                    fs::create_directories(documents() / folder);
                    std::ofstream(documents() / folder / "theirs.txt") << "saved by another device";
                } else if (storage == Storage::Dropbox) {
                    putDropboxFile("/" + folder + "/theirs.txt", "saved by another device");
                } else {
                    // SkyDrive addresses a folder by its id, so the path kept in savedIn is
                    // replaced. For Made10 that is the id of its new "Sub"; for Made9 it is the id
                    // of the folder itself.
                    const auto made = graph->childId(graph->rootId(), name);
                    ASSERT_TRUE(made);
                    savedIn.folder = inSubfolder ? graph->addFolder(*made, "Sub").value() : *made;
                    ASSERT_TRUE(graph->addFile(savedIn.folder, "theirs.txt", "saved by another device").ok());
                }
                if (ticked) {
                    // edit() is a toggle, so it is called only when edit mode is off; otherwise it
                    // would end the mode and the tap would not tick the row. This way of deleting
                    // asks for confirmation first, which the swipe below does not.
                    if (!shown()->isEditButtonPressed()) shown()->edit();
                    env.runUntilIdle();
                    ASSERT_TRUE(ui().tapRow(rowTitle(name)));
                    shown()->deleteOperation();
                    ASSERT_TRUE(ui().pressAlertButton("Delete"));
                } else {
                    ASSERT_TRUE(ui().swipeToDeleteRow(rowTitle(name)));
                }
                env.runUntilIdle();
                const auto notice = ui().visibleAlert();
                // Not an assertion that stops the test: even without a notice, the check below on
                // whether the file survived still has to run.
                EXPECT_TRUE(notice) << "the delete said nothing";
                if (notice) {
                    // On the device the notice names what stayed: "Made1/theirs.txt" for a file
                    // right in the folder, but just "Made2/Sub" for one in a subfolder. The two
                    // services get the common text for an item changed since it was listed.
                    EXPECT_EQ(notice->message,
                              storage == Storage::Device
                                  // A subfolder made since is named whole.
                                  ? "\"" + name + "\" was not wholly deleted: what was saved in it after it was listed stays there (\"" +
                                        (inSubfolder ? folder : folder + "/theirs.txt") + "\")."
                                  : changedSinceListedText(name, "deleted"));
                    ASSERT_TRUE(ui().pressAlertButton("OK"));
                    env.runUntilIdle();
                }
                // The point of the test: whatever the notice says, the file must still be readable
                // where the other device saved it.
                EXPECT_EQ(other.contentOf(savedIn, "theirs.txt"), "saved by another device");
            }
        }
        // Leaves edit mode, if it is still on, before the next storage is shown.
        if (shown()->isEditButtonPressed()) shown()->edit();
    }
}

TEST_F(RootListingTest, UnlinkedDropboxShowsItsNoticeOncePerChoice) {
    // No account is linked beforehand, so the notice comes from the choice of storage alone.
    show("fromDropBox");
    auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "No Dropbox Account");
    EXPECT_EQ(alert->message, "Please setup a Dropbox account");
    ASSERT_TRUE(ui().pressAlertButton("Ok"));
    // Makes the same screen appear again without a new choice, as happens on the way back from a
    // pushed screen. The notice must not come a second time.
    screen->viewWillAppear(false);
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_TRUE(rowNames().empty());
}

// The offline text only when the network is down; a service that refuses, answers what cannot be
// read or lists without end is named by its own error, under the same title and button.
TEST_F(RootListingTest, DropboxListingFailureSaysOfflineOnlyWhenTheNetworkIsDown) {
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        std::string message;
    };
    // Each case arms one fault and gives the text it must lead to. The refusal is armed for 20
    // requests, so that asking again does not get past it.
    const Case cases[] = {
        {"the folder is refused",
         [this] { emulator->faults().failNext("/dropbox", 20, 409, std::nullopt, R"({"error_summary": "path/not_found/"})"); },
         "Dropbox no longer holds it there"},
        {"the answer cannot be read",
         [this] { emulator->faults().replaceAnswerNext("/files/list_folder", 1, 200, "[1,2]"); },
         "The Dropbox server sent an answer that could not be read"},
        {"the listing never ends",
         [this] {
             // Each answer names the cursor "again" and promises more, so the second page points
             // to the same next page as the first. The listing has to stop at that repetition.
             emulator->faults().replaceAnswerNext("/files/list_folder", 20, 200,
                                                  R"({"entries": [], "cursor": "again", "has_more": true})");
         },
         "The Dropbox listing of \"Dropbox\" did not end: the service named the same next page twice."},
        // Last: the session it leaves behind reaches nothing.
        {"the network is down",
         [this] {
             // The fixture keeps reachability overridden to true, so the offline text has to come
             // from the request that fails, not from the reachability flag. The host name ends in
             // .invalid, a domain reserved for names that never resolve.
             platform::clouds::dropbox::DBSessionConfig config;
             config.transport = std::make_shared<cloud_emulator::InProcessTransport>(emulator, "http://unreachable.invalid");
             config.redirectUri = CloudAccess::redirectUri("dropbox");
             platform::clouds::dropbox::DBSession::setSharedSession(
                 platform::clouds::dropbox::DBSession::create(kDropboxAppKey, "dropbox", config));
         },
         "The internet connection appears to be offline."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Linking comes before the fault, because a fault on the whole "/dropbox" path could
        // otherwise hit the sign-in.
        linkDropbox();
        c.breakIt();
        show("fromDropBox");
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Message");
        EXPECT_EQ(alert->message, c.message);
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
        ASSERT_TRUE(ui().pressAlertButton("Ok"));
        // Drops what is left of the armed faults, which would otherwise spoil the next case.
        emulator->faults().clear();
    }
}

// A service that keeps naming a next page, slowly: the spinner shows the listing is under way, and
// once it has gone on past its time the person is told which storage and folder (as the screen titles
// it) did not list.
TEST_F(RootListingTest, AListingThatNeverEndsSpinsWhileItGoesOnThenSaysWhichFolderItStopped) {
    using Wire = EndlessListingService::Wire;
    struct Case {
        const char* mode;
        Wire wire;
        const char* listingPath;
        std::function<void()> signIn;
        std::string message;
    };
    // The quoted folder in each message is the title of the root screen, so Google Drive's is
    // "GoogleDrive" although the storage is written as two words.
    const Case cases[] = {
        {"fromDropBox", Wire::Dropbox, "/dropbox/api/2/files/list_folder", [this] { linkDropbox(); },
         "The Dropbox listing of \"Dropbox\" did not end: the service was still sending it after 10 minutes."},
        {"fromSkyDrive", Wire::Graph, "/graph/v1.0/me/drive/root/children", [this] { signInToSkyDrive(); },
         "The SkyDrive listing of \"SkyDrive\" did not end: the service was still sending it after 10 minutes."},
        {"fromGoogleDrive", Wire::Drive, "/gdrive/drive/v3/files", [this] { linkGoogleDrive(); },
         "The Google Drive listing of \"GoogleDrive\" did not end: the service was still sending it after 10 minutes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        c.signIn();
        auto endless = std::make_shared<EndlessListingService>(c.wire, 3);
        // Takes the place of the storage's own listing at that path. It stays mounted after the
        // case, which does no harm because each case uses a path of its own.
        emulator->mount(c.listingPath, endless);
        emulator->faults().delayNext(c.listingPath, 1000, 30);
        show(c.mode);
        // The limit is 10 minutes, so 300 s is half of it: the spinner must still turn and nothing
        // may be said yet. The 330 s below bring the total to 630 s, just past the limit.
        env.advanceBy(300);
        EXPECT_TRUE(screen->activityIndicator()->isAnimating()) << "half way";
        EXPECT_FALSE(ui().visibleAlert());
        env.advanceBy(330);
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message, c.message);
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
        EXPECT_TRUE(rowNames().empty()) << "no part of the folder passes for all of it";
        // The count is taken once the listing has been given up and compared two minutes later, so
        // a request still going on behind the alert would show.
        const int pages = endless->pages();
        env.advanceBy(120);
        EXPECT_EQ(endless->pages(), pages) << "nothing more is asked";
        ASSERT_TRUE(ui().pressAlertButton(0));
        emulator->faults().clear();
    }
}

// The texts of the labels the person sees on the screen.
std::vector<std::string> shownLabelTexts(const platform::ui::View& view) {
    // Collects depth first, a view's own text before those of its children. A hidden or almost
    // fully transparent view ends the walk there, because what lies inside it cannot be seen
    // either, even if the children are not hidden themselves.
    std::vector<std::string> texts;
    if (view.isHidden() || view.alpha() <= 0.01) return texts;
    if (const auto* label = dynamic_cast<const platform::ui::Label*>(&view); label && !label->text().empty())
        texts.push_back(label->text());
    for (const auto& child : view.subviews())
        for (auto& text : shownLabelTexts(*child)) texts.push_back(std::move(text));
    return texts;
}

// A listing the service asks to wait half a minute for says so under the spinner while it waits, then
// shows the folder, the wait's words gone.
TEST_F(RootListingTest, AListingTheServiceAsksToWaitForSaysSoWhileItWaitsThenShowsTheFolder) {
    struct Case {
        const char* mode;
        const char* listingPath;
        std::function<void()> prepare;  // signs in and puts a folder "Docs" at the root
        const char* waitText;
    };
    // The wait texts use the name the person knows, so "Google Drive" has a space here, unlike the
    // screen's title.
    const Case cases[] = {
        {"fromDropBox", "/dropbox/api/2/files/list_folder", [this] { linkDropbox(); makeDropboxFolder("/Docs"); },
         "Waiting 30 s: Dropbox asked to wait"},
        {"fromSkyDrive", "/graph/v1.0/me/drive/root/children",
         [this] {
             signInToSkyDrive();
             ASSERT_TRUE(graph->addFolder(graph->rootId(), "Docs").ok());
         },
         "Waiting 30 s: SkyDrive asked to wait"},
        {"fromGoogleDrive", "/gdrive/drive/v3/files", [this] { linkGoogleDrive(); insertDriveItem("Docs", true); },
         "Waiting 30 s: Google Drive asked to wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Runs before the fault is armed, because there is a single refusal and it has to be met
        // by the listing, not by a request made while preparing.
        c.prepare();
        // One answer of 429, Too Many Requests, with a wait of 30 seconds; the next request to the
        // path goes through.
        emulator->faults().failNext(c.listingPath, 1, 429, "30");
        show(c.mode);
        // Running until idle does not move the clock, so the listing is still waiting here with
        // the full 30 seconds left.
        env.runUntilIdle();
        const auto waiting = shownLabelTexts(*screen->view());
        EXPECT_NE(std::find(waiting.begin(), waiting.end(), c.waitText), waiting.end()) << ::testing::PrintToString(waiting);
        EXPECT_TRUE(screen->activityIndicator()->isAnimating());
        EXPECT_TRUE(rowNames().empty());
        env.advanceBy(10);
        std::string later = c.waitText;
        // Swaps the four characters "30 s" for "20 s", which is what must be left after ten
        // seconds; the rest of the text stays the same.
        later.replace(later.find("30 s"), 4, "20 s");
        const auto counting = shownLabelTexts(*screen->view());
        EXPECT_NE(std::find(counting.begin(), counting.end(), later), counting.end()) << "the wait did not count down";
        // 10 and 21 seconds make 31, one past the wait, so the listing has been asked for again
        // and answered.
        env.advanceBy(21);
        env.runUntilIdle();
        EXPECT_EQ(rowNames(), (std::vector<std::string>{"Docs"}));
        const auto after = shownLabelTexts(*screen->view());
        EXPECT_EQ(std::find(after.begin(), after.end(), c.waitText), after.end()) << "the wait is still told";
        EXPECT_FALSE(ui().visibleAlert());
        emulator->faults().clear();
    }
}

TEST_F(RootListingTest, SkyDriveRootListsTheItemsWithTheirIdentifiersAndAnEmptyAnswerEmptiesTheRows) {
    signInToSkyDrive();
    const auto docs = graph->addFolder(graph->rootId(), "Docs");
    ASSERT_TRUE(docs.ok());
    show("fromSkyDrive");
    EXPECT_EQ(screen->title(), "SkyDrive");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Docs"}));
    // The record has to carry the id the service gave the folder. The key is spelled "objectId"
    // here, while the rows of Google Drive use "ObjectID".
    EXPECT_EQ(screen->shownListing().front().at("objectId").asString(), docs.value());

    // Despite its name, the call here gives a successful answer, status 200 with no items, in
    // place of the real one. The folder still exists in the emulator, so empty rows show that the
    // list follows the answer and keeps nothing from before.
    emulator->faults().failNext("/children", 1, 200, std::nullopt, R"({"value": []})");
    env.center().post(names::kreloadTableForSubFolders);
    env.runUntilIdle();
    EXPECT_TRUE(rowNames().empty());
    // A full listing replaces the search base too, unlike a folder appended after a create, which
    // leaves it as it was.
    EXPECT_TRUE(screen->tempHolderArray().empty());
}

TEST_F(RootListingTest, SkyDriveFolderCreatedAtTheRootIsAppended) {
    signInToSkyDrive();
    ASSERT_TRUE(graph->addFolder(graph->rootId(), "Docs").ok());
    show("fromSkyDrive");
    createThroughPrompt("Trip", "SkyDrive");
    // The order counts here: the new row goes to the end. The next check makes sure that the
    // folder also exists at the service and is not just a row on the screen.
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Docs", "Trip"}));
    EXPECT_TRUE(graph->childId(graph->rootId(), "Trip"));
}

TEST_F(RootListingTest, SkyDriveWithoutAccountOrConnectionSaysSo) {
    // Neither case signs in. The second one therefore also fixes the order of the checks: without
    // a connection the offline text comes first, not the one about the missing account.
    const std::vector<std::tuple<bool, std::string, std::string>> cases = {
        {true, "No SkyDrive Account", "please setup a SkyDrive account."},
        {false, "Message", "The internet connection appears to be offline."},
    };
    for (const auto& [reachable, title, message] : cases) {
        // Replaces the value set by the fixture, whose destructor takes the override off again.
        platform::net::Reachability::setOverride(reachable);
        show("fromSkyDrive");
        const auto alert = ui().visibleAlert();
        ASSERT_TRUE(alert) << title;
        EXPECT_EQ(alert->title, title);
        EXPECT_EQ(alert->message, message);
        ASSERT_TRUE(ui().pressAlertButton(0));
    }
}

TEST_F(RootListingTest, SkyDriveSignedInEarlierButWithoutASessionAsksTheContainerToSignIn) {
    // Counts the sign-in requests that reach the container. It takes the place of the preview spy
    // for this test.
    struct Container : PushPage {
        void skyDriveLogin() override { ++signIns; }
        int signIns = 0;
    };
    auto container = std::make_shared<Container>();
    AppDelegate::shared().setObjPush(container);
    // The stored flag says that the person signed in earlier, while no session is set up: the
    // state after a restart of the app. It has to be set before show(), which is when the screen
    // decides.
    ASSERT_TRUE(env.defaults().setBool(true, keys::kLogin).ok());
    show("fromSkyDrive");
    EXPECT_EQ(container->signIns, 1);
    EXPECT_FALSE(ui().visibleAlert());
    // The sign-in is still pending, as this container never completes it, so the screen keeps
    // showing that it is busy and raises no alert.
    EXPECT_TRUE(screen->activityIndicator()->isAnimating());
}

TEST_F(RootListingTest, GoogleDriveRootListsTheItemsWithSizesAndIdentifiers) {
    linkGoogleDrive();
    const auto folderId = insertDriveItem("Docs", true);
    const auto fileId = insertDriveItem("a.txt", false, "hello");
    show("fromGoogleDrive");
    EXPECT_EQ(screen->title(), "GoogleDrive");
    EXPECT_EQ(sorted(rowNames()), (std::vector<std::string>{"Docs", "a.txt"}));
    for (std::size_t row = 0; row < screen->shownListing().size(); ++row) {
        const auto& record = screen->shownListing()[row];
        const int n = static_cast<int>(row);
        if (record.contains(folderKey(n))) {
            // The clock stands still between the listing and this line, so the row's time must
            // equal it to the nanosecond. It is not cut to the second as the time of a folder
            // created on Dropbox is.
            const auto listedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(env.clock().now().time_since_epoch()).count();
            // A folder's record has exactly these four entries, so a size would make the
            // comparison fail. The id is there twice, once to address the item and once as what
            // the row was listed as.
            EXPECT_EQ(record, (ItemRecord{{folderKey(n), Value("Docs")},
                                          {"ObjectID", Value(folderId)},
                                          {kListedIdKey, Value(folderId)},
                                          {kListedAtKey, Value(static_cast<std::int64_t>(listedAt))}}));
        } else {
            // Google Drive's text has a slash between number and unit, where Dropbox's has a
            // space. The plain number is kept beside it under "fileSize".
            EXPECT_EQ(record.at(fileSizeKey(n)).asString(), "5/bytes Now");
            EXPECT_EQ(record.at("ObjectID").asString(), fileId);
            EXPECT_EQ(record.at(kListedIdKey).asString(), fileId) << "the row keeps what a delete is bound to";
            EXPECT_EQ(record.at("fileSize").asInteger(), 5);
        }
    }
    // After a full listing the search base and the rows are the same.
    EXPECT_EQ(screen->tempHolderArray(), screen->shownListing());
}

TEST_F(RootListingTest, GoogleDriveFolderCreatedAtTheRootIsListedAnew) {
    linkGoogleDrive();
    show("fromGoogleDrive");
    // The root starts out empty, so the one row below can come only from the create and the new
    // listing it sets off.
    EXPECT_TRUE(rowNames().empty());
    createThroughPrompt("Projects", "GoogleDrive");
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Projects"}));
}

TEST_F(RootListingTest, GoogleDriveFailureShowsTheServicesMessageAndLeavesNoStaleRows) {
    linkGoogleDrive();
    insertDriveItem("a.txt", false, "hello");
    show("fromGoogleDrive");
    // The row has to be there first, or the empty list at the end would prove nothing.
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"a.txt"}));
    // The alert must show the message from this body, not a general text for the status 404. The
    // fault covers 20 requests, so asking again does not bring the row back.
    emulator->faults().failNext("/gdrive", 20, 404, std::nullopt, R"({"error": {"code": 404, "message": "File not found"}})");
    env.center().post(names::kreloadTableForSubFolders);
    env.runUntilIdle();
    const auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Message");
    EXPECT_EQ(alert->message, "File not found");
    EXPECT_TRUE(rowNames().empty()) << "rows the failed listing could not confirm are not acted on";
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
}

}  // namespace
}  // namespace velt::testing
