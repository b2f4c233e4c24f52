#include <gtest/gtest.h>

#include <algorithm>

#include "FolderCopyScreenFixture.h"
#include "state/AppDelegate.h"
#include "app/StatusBanner.h"
#include "support/BannerViews.h"
#include "state/StatusBannerHold.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/PhotoAsset.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "services/CountFolderToSync.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReplaceQuestion = "This folder name already exists in this location. Do you want to replace it?";

class FolderCopyScreenTest : public FolderCopyScreenFixture {
protected:
    // A device selection of one folder and one file in Documents/src, bound for `destination`.
    TransferHandOver deviceSelection(bool move) {
        const Place from = makeFolderIn(root(Storage::Device), "src");
        TransferHandOver handOver;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = move;
        handOver.items = {putTreeIn(from, "A", {{"in.txt", "new folder content"}}), putFileIn(from, "f.txt", "new file")};
        return handOver;
    }
    std::shared_ptr<platform::media::PhotoAsset> photo(const std::string& name, int side) {
        platform::media::Bitmap bitmap(side, side);
        auto png = platform::media::ImageCodec::encodePng(bitmap);
        const fs::path path = env.home().root() / "Album" / name;
        fs::create_directories(path.parent_path());
        writeFile(path, std::string(png.value().begin(), png.value().end()));
        return std::make_shared<platform::media::PhotoAsset>(path, platform::media::AssetType::Photo, fs::file_size(path));
    }
    // A device-to-Dropbox copy whose upload the service holds for 30 s, running.
    void startCopyHeldAtDropbox() {
        open(deviceSelection(false));
        browseTo(Storage::Dropbox, {});
        emulator->faults().delayNext("files/upload", 1, 30);
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning());
    }
    // The titles of the storage buttons the chooser shows.
    std::vector<std::string> storageButtons() const {
        std::vector<std::string> titles;
        std::function<void(const platform::ui::View&)> walk = [&](const platform::ui::View& view) {
            for (const auto& child : view.subviews()) {
                if (child->isHidden()) continue;
                auto button = std::dynamic_pointer_cast<platform::ui::Button>(child);
                if (button && button->tag() >= FolderCopyScreen::DropboxTag) titles.push_back(button->currentTitle());
                walk(*child);
            }
        };
        walk(*screen->view());
        return titles;
    }
};

TEST_F(FolderCopyScreenTest, ModesSetTheConfirmTitleAndTheStoragesOffered) {
    TransferHandOver move;
    move.isForMoveOperation = true;
    open(move);
    EXPECT_EQ(screen->buttonCopy()->currentTitle(), "Move Here");
    EXPECT_EQ(storageButtons(), (std::vector<std::string>{"Dropbox", "Sky Drive", "GoogleDrive"}));

    TransferHandOver photos;
    photos.stringToSetScreen = FolderCopyScreen::kPhotoMode;
    photos.isForMoveOperation = true;
    open(photos);
    EXPECT_EQ(screen->buttonCopy()->currentTitle(), "Copy Here") << "a photo copy never moves";

    TransferHandOver sync;
    sync.stringToSetScreen = FolderCopyScreen::kSyncMode;
    open(sync);
    EXPECT_EQ(screen->buttonCopy()->currentTitle(), "Sync here");
    EXPECT_EQ(storageButtons(), std::vector<std::string>{}) << "a sync attach chooses a device folder only";
}

TEST_F(FolderCopyScreenTest, DeviceListingTellsFoldersByTheirAttributeAndBackReturnsToTheChooser) {
    fs::create_directories(documents() / "a.b" / "inner");
    writeFile(documents() / "README", "a file without a dot");
    open(deviceSelection(false));
    browseTo(Storage::Device, {"a.b"});
    EXPECT_EQ(screen->shownFolder().folder, "a.b");
    EXPECT_EQ(ui().rowTitles(), std::vector<std::string>{"inner"});
    screen->back();
    env.runUntilIdle();
    EXPECT_EQ(ui().rowImage("README"), platform::ui::Image::named("blank_classic.png")) << "the file-type icon of lists elsewhere";
    EXPECT_GT(ui().rowImage("README").size().width, 0);
    ASSERT_TRUE(ui().tapRow("README"));
    EXPECT_EQ(screen->shownFolder().folder, "") << "a file does not open as a folder";
    screen->back();
    EXPECT_EQ(screen->stringToSetTitle(), FolderCopyScreen::kNoSelection);
}

// The folder upload's placeholder file is left out of the device and the Dropbox listings, at the
// root and below; a file beside it is listed.
TEST_F(FolderCopyScreenTest, ThePlaceholderFileIsNeverListed) {
    const std::pair<Storage, std::vector<std::string>> cases[] = {
        {Storage::Device, {}}, {Storage::Device, {"Up"}}, {Storage::Dropbox, {}}, {Storage::Dropbox, {"Up"}}};
    for (const auto& [storage, path] : cases) {
        SCOPED_TRACE(std::string(storageTitle(storage)) + (path.empty() ? " root" : " folder"));
        const Place at = path.empty() ? root(storage) : makeFolderIn(root(storage), path.front());
        putFileIn(at, "textfileForUploadingOnDropBoxTep.txt", "");
        putFileIn(at, "beside.txt", "kept");
        open(TransferHandOver{});
        browseTo(storage, path);
        const auto rows = ui().rowTitles();
        EXPECT_NE(std::find(rows.begin(), rows.end(), "beside.txt"), rows.end());
        EXPECT_EQ(std::find(rows.begin(), rows.end(), "textfileForUploadingOnDropBoxTep.txt"), rows.end());
    }
}

// The Cancel of the chooser itself asks the screen it lies over to take it away; from a folder the
// iPad's goes back to the chooser first.
TEST_F(FolderCopyScreenTest, CancelFromAFolderGoesBackToTheChooserAndOnTheChooserClosesIt) {
    struct Holder : PanelHolder {
        int closed = 0;
        void closePanel() override { ++closed; }
    };
    auto holder = std::make_shared<Holder>();
    TransferHandOver handOver = deviceSelection(false);
    handOver.holder = holder;
    open(handOver);
    browseTo(Storage::Device, {});
    ASSERT_TRUE(ui().tapBarButton("Cancel"));
    EXPECT_EQ(holder->closed, 0);
    EXPECT_EQ(screen->stringToSetTitle(), FolderCopyScreen::kNoSelection);
    ASSERT_TRUE(ui().tapBarButton("Cancel"));
    EXPECT_EQ(holder->closed, 1);
}

TEST_F(FolderCopyScreenTest, RefusesTheSourceFolderAndAFolderInsideTheSelection) {
    open(deviceSelection(true));
    browseTo(Storage::Device, {"src"});
    ASSERT_TRUE(ui().tapButton("Move Here"));
    auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->message.find("already in this folder"), std::string::npos);
    ui().pressAlertButton("OK");
    ASSERT_TRUE(ui().tapRow("A"));
    ASSERT_TRUE(ui().tapButton("Move Here"));
    notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->message.find("into itself"), std::string::npos);
    ui().pressAlertButton("OK");
    env.runUntilIdle();
    EXPECT_EQ(readFile(documents() / "src" / "A" / "in.txt"), "new folder content");
    EXPECT_EQ(readFile(documents() / "src" / "f.txt"), "new file");
}

TEST_F(FolderCopyScreenTest, ReplaceQuestionComesForFilesAndFoldersAndCancelChangesNothing) {
    for (const Storage destination : {Storage::Device, Storage::Dropbox, Storage::GoogleDrive}) {
        SCOPED_TRACE(std::string(storageTitle(destination)));
        const std::string inbox = "in" + std::string(storageTitle(destination));
        const Place to = makeFolderIn(root(destination), inbox);
        putTreeIn(to, "A", {{"old.txt", "old folder content"}});
        putFileIn(to, "f.txt", "old file");
        fs::remove_all(documents() / "src");
        open(deviceSelection(false));
        browseTo(destination, {inbox});

        ASSERT_TRUE(ui().tapButton("Copy Here"));
        auto question = ui().visibleAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->message, kReplaceQuestion);
        ASSERT_TRUE(ui().pressAlertButton("Cancel"));
        env.advanceBy(60);
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_EQ(fileAt(to, "A/old.txt"), "old folder content");
        EXPECT_EQ(fileAt(to, "f.txt"), "old file");
        EXPECT_FALSE(screen->isRunning());

        ASSERT_TRUE(ui().tapButton("Copy Here"));
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        question = ui().visibleAlert();
        ASSERT_TRUE(question) << "the file's clash is asked about too";
        EXPECT_EQ(question->message, kReplaceQuestion);
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(60);
        env.runUntilIdle();
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_EQ(fileAt(to, "A/in.txt"), "new folder content");
        EXPECT_FALSE(fileAt(to, "A/old.txt")) << "a replaced folder is replaced, not merged";
        EXPECT_EQ(fileAt(to, "f.txt"), "new file");
    }
}

// Folder B chosen inside A/B and sent to A: replacing A/B would remove the chosen folder itself. It is
// refused with its reason before anything is asked or touched, in every storage, copy and move.
TEST_F(FolderCopyScreenTest, ReplacingTheFolderThatHoldsTheSelectionIsRefused) {
    for (const Storage storage : {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(storageTitle(storage)) + (move ? " move" : " copy"));
            const std::string top = "Top" + std::string(storageTitle(storage)) + (move ? "M" : "C");
            const Place a = makeFolderIn(root(storage), top);
            const Place holder = makeFolderIn(a, "Photos");
            TransferHandOver handOver;
            handOver.source = storage;
            handOver.sourceFolder = holder.ref;
            handOver.isForMoveOperation = move;
            handOver.items = {putTreeIn(holder, "Photos", {{"x.jpg", "the chosen photo"}})};
            putFileIn(holder, "beside.txt", "beside the chosen folder");
            open(handOver);
            browseTo(storage, {top});
            ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
            auto notice = ui().visibleAlert();
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->message, "\"Photos\" can't be replaced: it holds the chosen items. Please choose another folder.");
            ASSERT_TRUE(ui().pressAlertButton("OK"));
            env.advanceBy(60);
            env.runUntilIdle();
            EXPECT_FALSE(ui().visibleAlert());
            EXPECT_FALSE(screen->isRunning());
            EXPECT_EQ(fileAt(a, "Photos/Photos/x.jpg"), "the chosen photo");
            EXPECT_EQ(fileAt(a, "Photos/beside.txt"), "beside the chosen folder");
        }
    }
}

// A device folder that vanished after it was chosen is a failure, never an empty folder: nothing of it
// is made at the destination, and the run says so.
TEST_F(FolderCopyScreenTest, ASourceFolderThatCannotBeReadIsAFailure) {
    for (const Storage storage : {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(storageTitle(storage)) + (move ? " move" : " copy"));
            const std::string tag = std::string(storageTitle(storage)) + (move ? "M" : "C");
            const Place from = makeFolderIn(root(Storage::Device), "from" + tag);
            const Place to = makeFolderIn(root(storage), "to" + tag);
            TransferHandOver handOver;
            handOver.sourceFolder = from.ref;
            handOver.isForMoveOperation = move;
            handOver.items = {putTreeIn(from, "Gone", {{"a.txt", "a"}})};
            open(handOver);
            browseTo(storage, {"to" + tag});
            fs::remove_all(documents() / from.ref / "Gone");
            ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
            env.advanceBy(60);
            env.runUntilIdle();
            auto notice = ui().visibleAlert();
            ASSERT_TRUE(notice) << "the failure went unreported";
            EXPECT_NE(notice->message, "File successfully moved");
            ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
            EXPECT_EQ(namesIn(to), std::vector<std::string>{}) << "something was made for a folder that isn't there";
        }
    }
}

TEST_F(FolderCopyScreenTest, GoogleDriveDocumentsWithoutContentAreReportedAndTheirFolderStays) {
    const Place from = makeFolderIn(root(Storage::GoogleDrive), "src");
    TransferHandOver handOver;
    handOver.source = Storage::GoogleDrive;
    handOver.sourceFolder = from.ref;
    handOver.isForMoveOperation = true;
    const TransferItem folder = putTreeIn(from, "Notes", {{"plain.txt", "plain"}});
    makeNativeDocument("Plan", folder.listed.address.itemId);
    handOver.items = {folder};
    fs::create_directories(documents() / "to");
    open(handOver);
    browseTo(Storage::Device, {"to"});
    ASSERT_TRUE(ui().tapButton("Move Here"));
    env.advanceBy(60);
    env.runUntilIdle();
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->message.find("Plan"), std::string::npos);
    EXPECT_EQ(readFile(documents() / "to" / "Notes" / "plain.txt"), "plain");
    EXPECT_TRUE(childNamed(from.ref, "Notes")) << "a folder that did not arrive whole stays";
    // The person hears that the folder's source stayed, and never that it moved.
    const std::string told = dismissAlerts();
    EXPECT_NE(told.find("\"Notes\" was copied to"), std::string::npos) << told;
    EXPECT_NE(told.find("but its source was not removed"), std::string::npos) << told;
    EXPECT_EQ(told.find("File successfully moved"), std::string::npos) << told;
}

TEST_F(FolderCopyScreenTest, CloudNamesNeverLeaveTheDestinationFolder) {
    const Place from = makeFolderIn(root(Storage::GoogleDrive), "src");
    TransferHandOver handOver;
    handOver.source = Storage::GoogleDrive;
    handOver.sourceFolder = from.ref;
    const TransferItem folder = putTreeIn(from, "Evil", {});
    putFile("../../escaped.txt", "outside", folder.listed.address.itemId);
    handOver.items = {folder};
    fs::create_directories(documents() / "to");
    open(handOver);
    browseTo(Storage::Device, {"to"});
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    env.advanceBy(60);
    env.runUntilIdle();
    ASSERT_TRUE(ui().visibleAlert()) << "the refused name is reported";
    EXPECT_FALSE(fs::exists(documents() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(documents().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(documents() / "to" / "escaped.txt"));
}

TEST_F(FolderCopyScreenTest, NewFolderAppearsInTheListingAndUnsafeNamesAreRefused) {
    for (const Storage storage : {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(std::string(storageTitle(storage)));
        open(deviceSelection(false));
        browseTo(storage, {});
        ASSERT_TRUE(ui().tapButton("New Folder"));
        ASSERT_TRUE(ui().typeIntoAlertField("../up"));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        ASSERT_TRUE(ui().visibleAlert());
        ui().pressAlertButton("OK");
        // Blanks only read as no name at all: refused with that reason, nothing made.
        ASSERT_TRUE(ui().tapButton("New Folder"));
        ASSERT_TRUE(ui().typeIntoAlertField("  "));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        ASSERT_TRUE(ui().visibleAlert());
        EXPECT_EQ(ui().visibleAlert()->message, "A name cannot be made of blanks only.");
        ui().pressAlertButton("OK");
        ASSERT_TRUE(ui().tapButton("New Folder"));
        ASSERT_TRUE(ui().typeIntoAlertField("Made " + std::string(storageTitle(storage))));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.runUntilIdle();
        const auto rows = ui().rowTitles();
        EXPECT_NE(std::find(rows.begin(), rows.end(), "Made " + std::string(storageTitle(storage))), rows.end());
        fs::remove_all(documents() / "src");
    }
    EXPECT_FALSE(fs::exists(documents().parent_path() / "up"));
}

TEST_F(FolderCopyScreenTest, ItemsCopiedIntoAnAttachedFolderCountAsChangesThere) {
    fs::create_directories(documents() / "Synced");
    const std::string synced = (documents() / "Synced").string();
    CountFolderToSync::setValueAtPathWithDropBoxPath(synced, "/Synced/");
    open(deviceSelection(false));
    browseTo(Storage::Device, {"Synced"});
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    env.advanceBy(10);
    env.runUntilIdle();
    EXPECT_EQ(readFile(documents() / "Synced" / "f.txt"), "new file");
    EXPECT_TRUE(CountFolderToSync::isFolderModified(synced));
    EXPECT_EQ(AppDelegate::shared().numberOfSyncFolderUpdatedFiles(), 2);
}

// While a run goes, each press that would start or aim another says why it does nothing: a second
// confirm and a new folder in the listing, and, back at the chooser, every storage button.
TEST_F(FolderCopyScreenTest, PressesWhileARunGoesStartNothingAndSayWhy) {
    ASSERT_NO_FATAL_FAILURE(startCopyHeldAtDropbox());
    const struct {
        const char* press;
        bool atChooser;
    } presses[] = {{"Copy Here", false}, {"New Folder", false}, {"On Ipad", true}, {"Dropbox", true}, {"GoogleDrive", true}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.press);
        if (press.atChooser && storageButtons().empty()) {
            ASSERT_TRUE(ui().tapBarButton("Cancel"));
        }
        ASSERT_TRUE(ui().tapButton(press.press));
        const auto told = ui().visibleAlert();
        ASSERT_TRUE(told) << "the press said nothing";
        EXPECT_EQ(told->message, "A copy is under way here. Wait for it to end, or cancel it.");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_EQ(storageButtons().empty(), !press.atChooser) << "the press changed what the screen shows";
    }
    env.advanceBy(120);
    env.runUntilIdle();
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_EQ(fileAt(root(Storage::Dropbox), "f.txt"), "new file");
    EXPECT_FALSE(fileAt(root(Storage::Dropbox), "f (1).txt")) << "a press sent the items again";
}

// A run started elsewhere while this one goes takes the banner over: this run's bar stops moving
// there, and its end neither ends nor marks done the later run's banner; the lists still reload.
TEST_F(FolderCopyScreenTest, ARunWhoseBannerALaterRunTookEndsWithoutEndingThatBanner) {
    std::vector<platform::foundation::NotificationObject> heard;
    auto banner = env.center().observe("SyncingFolderNotification", [&](const auto& note) { heard.push_back(note.object); });
    int reloads = 0;
    auto reload = env.center().observe("reloadTableForSubFolders", [&](const auto&) { ++reloads; });
    ASSERT_NO_FATAL_FAILURE(startCopyHeldAtDropbox());
    ASSERT_FALSE(heard.empty()) << "the run did not announce itself";
    StatusBannerHold laterRun;
    laterRun.take();
    heard.clear();
    reloads = 0;
    env.advanceBy(120);
    env.runUntilIdle();
    EXPECT_FALSE(screen->isRunning());
    EXPECT_EQ(fileAt(root(Storage::Dropbox), "f.txt"), "new file");
    EXPECT_TRUE(heard.empty()) << "the run spoke on a banner a later run holds";
    EXPECT_GE(reloads, 1);
    EXPECT_TRUE(laterRun.holds());
}

// What the banner was told in words, its progress left out.
std::vector<platform::foundation::NotificationObject> textsOf(const std::vector<platform::foundation::NotificationObject>& heard) {
    std::vector<platform::foundation::NotificationObject> said;
    std::copy_if(heard.begin(), heard.end(), std::back_inserter(said), [](const auto& object) { return object.isText(); });
    return said;
}

// When the later run ends first, the banner goes back to this run, which announces itself there again:
// its progress and its end reach the banner once more.
TEST_F(FolderCopyScreenTest, ARunWhoseBannerALaterRunTookGetsItBackWhenThatRunEndsFirst) {
    std::vector<platform::foundation::NotificationObject> heard;
    auto banner = env.center().observe("SyncingFolderNotification", [&](const auto& note) { heard.push_back(note.object); });
    ASSERT_NO_FATAL_FAILURE(startCopyHeldAtDropbox());
    const auto announced = textsOf(heard);
    ASSERT_FALSE(announced.empty()) << "the run did not announce itself";
    auto laterRun = std::make_unique<StatusBannerHold>();
    laterRun->take();
    heard.clear();
    laterRun->end("Hide");
    EXPECT_EQ(textsOf(heard), announced) << "the banner did not go back to the run still going";

    heard.clear();
    env.advanceBy(120);
    env.runUntilIdle();
    EXPECT_FALSE(screen->isRunning());
    EXPECT_EQ(fileAt(root(Storage::Dropbox), "f.txt"), "new file");
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), platform::foundation::NotificationObject("Hide"));
}

// A Cancel says what it left: nothing, when every request it stopped had not been taken up by the
// service, and nothing is left, not even the scratch folder a file's upload taken up after the Cancel
// would make again; the items that stand whole at the destination all the same, when the service had
// taken up the last request and only its answer was on its way (one whose answer it never heard by
// the bytes it holds there: those sent).
TEST_F(FolderCopyScreenTest, ACancelSaysWhatHadArrivedBeforeIt) {
    struct Case {
        bool move;
        bool lastAnswerOnItsWay;
        std::string told;
    };
    const std::vector<Case> cases = {
        {false, false, "Copy cancelled: nothing was copied."},
        {true, false, "Move cancelled: nothing was moved."},
        // The file's answer had not come: what stands under its name holds the bytes sent.
        {false, true, "A and f.txt had already arrived in Dropbox."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        const std::string into = "dst" + std::to_string(++n);
        const Place destination = makeFolderIn(root(Storage::Dropbox), into);
        open(deviceSelection(c.move));
        browseTo(Storage::Dropbox, {into});
        if (c.lastAnswerOnItsWay) {
            emulator->faults().delayNext("files/upload", 1, 0);
            emulator->faults().delayNext("files/upload", 1, 30);
        } else {
            emulator->faults().holdNext("files/upload", 1, 30);
        }
        ASSERT_TRUE(ui().tapButton(c.move ? "Move Here" : "Copy Here"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
        ASSERT_TRUE(ui().tapButton("Cancel"));
        // A file of the new folder whose every byte had gone is waited for: taken up by the service
        // after the folder was taken away, it would make the folder again.
        env.advanceBy(c.lastAnswerOnItsWay ? 1 : 31);
        const auto told = ui().visibleAlert();
        ASSERT_TRUE(told) << "the Cancel said nothing";
        EXPECT_EQ(told->message, c.told);
        env.advanceBy(120);
        env.runUntilIdle();
        dismissAlerts();
        emulator->faults().clear();
        // Nothing else: not the scratch folder the held file's upload would make again once taken up.
        const std::vector<std::string> arrived = c.lastAnswerOnItsWay ? std::vector<std::string>{"A", "f.txt"} : std::vector<std::string>();
        EXPECT_EQ(namesIn(destination), arrived);
    }
}

// A Cancel of a file replacing one in Dropbox in the service's own one step, once the new file stands
// there: when the service had answered the upload (the run was checking the folder chosen), the new
// file replaced the old one, and the report says so; when the answer had not come, what stands under
// the name holds the bytes sent, and the report says it arrived, as a look at it finds. A move's source
// is told as a look finds it.
TEST_F(FolderCopyScreenTest, ACancelAfterAReplaceWasAnsweredSaysTheNewFileReplacedTheOldOne) {
    struct Case {
        const char* what;
        bool move;
        bool answered;
        std::string told;
    };
    const std::vector<Case> cases = {
        {"copy, answered", false, true,
         "f.txt had already arrived in Dropbox.\n\"f.txt\" had already replaced the old one when the transfer was cancelled."},
        {"move, answered", true, true,
         "f.txt had already arrived in Dropbox.\n\"f.txt\" had already replaced the old one when the transfer was cancelled.\n"
         "Moving \"f.txt\" to Dropbox was cancelled after it had arrived whole; it is still in its old place on this device, "
         "as a copy."},
        {"copy, answer on its way", false, false, "f.txt had already arrived in Dropbox."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        const Place from = makeFolderIn(root(Storage::Device), "from" + tag);
        const Place to = makeFolderIn(root(Storage::Dropbox), "into" + tag);
        putFileIn(to, "f.txt", "old file");
        TransferHandOver handOver;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = c.move;
        handOver.items = {putFileIn(from, "f.txt", "new file")};
        open(handOver);
        browseTo(Storage::Dropbox, {"into" + tag});
        // The checks of the folder chosen wait; the answer of the upload, or not.
        emulator->faults().holdNext("files/get_metadata", 50, 30);
        if (!c.answered) emulator->faults().delayNext("upload_session/finish", 1, 600);
        ASSERT_TRUE(ui().tapButton(c.move ? "Move Here" : "Copy Here"));
        ASSERT_TRUE(ui().pressAlertButton("YES"));
        for (int step = 0; step < 400 && fileAt(to, "f.txt") != "new file"; ++step) env.advanceBy(0.5);
        ASSERT_EQ(fileAt(to, "f.txt"), "new file") << "the new file never took the old one's place";
        env.runUntilIdle();
        ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
        ASSERT_TRUE(ui().tapButton("Cancel"));
        env.advanceBy(1);
        env.runUntilIdle();
        const auto told = ui().visibleAlert();
        ASSERT_TRUE(told) << "the Cancel said nothing";
        EXPECT_EQ(told->message, c.told);
        dismissAlerts();
        emulator->faults().clear();
        env.advanceBy(700);
        env.runUntilIdle();
        EXPECT_EQ(namesIn(to), std::vector<std::string>{"f.txt"});
        EXPECT_EQ(fileAt(from, "f.txt"), "new file") << "a cancelled move removed its source";
    }
}

// A run that waits on its service shows the wait, counting down, on its overlay and on the banner,
// while its other files go on; the wait's end gives both back to the work. A Cancel during the wait
// answers at once and says what it left: a folder's file waiting to be sent again had its last
// attempt answered, so nothing of it can make the scratch folder again, and a replace's finish
// waiting to remove the old folder leaves it put back.
TEST_F(FolderCopyScreenTest, AWaitIsShownCountingDownAndACancelEndsItAtOnce) {
    struct Case {
        std::string what;
        std::string request;
        int askedSeconds;
        bool replace;
        bool cancel;
    };
    const std::vector<Case> cases = {
        {"a folder's file in a back-off", "files/upload", 45, false, true},
        {"a replace's finish asked to wait", "files/delete", 30, true, true},
        {"a folder's file in a back-off, waited out", "files/upload", 45, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string into = "wait" + std::to_string(++n);
        const Place destination = makeFolderIn(root(Storage::Dropbox), into);
        if (c.replace) putTreeIn(destination, "A", {{"old.txt", "old folder content"}});
        open(deviceSelection(false));
        browseTo(Storage::Dropbox, {into});
        forgetBanner();
        emulator->faults().failNext(c.request, 1, 429, std::to_string(c.askedSeconds));
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        if (c.replace) ASSERT_TRUE(ui().pressAlertButton("YES"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning());
        const std::string waiting = "Waiting " + std::to_string(c.askedSeconds - 1) + " s: Dropbox asked to wait";
        EXPECT_NE(ui().screenTree().find(waiting), std::string::npos) << ui().screenTree();
        EXPECT_EQ(bannerTexts().back(), "Wait/" + waiting);
        env.advanceBy(10);
        const std::string later = "Waiting " + std::to_string(c.askedSeconds - 11) + " s: Dropbox asked to wait";
        EXPECT_NE(ui().screenTree().find(later), std::string::npos) << "the wait did not count down";
        EXPECT_EQ(bannerTexts().back(), "Wait/" + later);
        if (!c.cancel) {
            env.advanceBy(c.askedSeconds);
            env.runUntilIdle();
            EXPECT_EQ(ui().screenTree().find("Waiting "), std::string::npos) << "the wait stayed after its end";
            EXPECT_NE(std::find(bannerTexts().begin(), bannerTexts().end(), "Wait/"), bannerTexts().end());
            EXPECT_FALSE(screen->isRunning());
            EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"A", "f.txt"}));
            continue;
        }
        ASSERT_TRUE(ui().tapButton("Cancel"));
        env.advanceBy(1);
        const auto told = ui().visibleAlert();
        ASSERT_TRUE(told) << "the Cancel sat the wait out";
        EXPECT_EQ(told->message, "Copy cancelled: nothing was copied.");
        dismissAlerts();
        env.advanceBy(120);
        env.runUntilIdle();
        emulator->faults().clear();
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_EQ(namesIn(destination), c.replace ? std::vector<std::string>{"A"} : std::vector<std::string>{});
        if (c.replace) EXPECT_EQ(fileAt(destination, "A/old.txt"), "old folder content");
    }
}

// During a run the bar's Cancel in a folder goes back to the chooser while the run goes on; the
// chooser's own Cancel then stops the run, as the overlay's does, and says what it left.
TEST_F(FolderCopyScreenTest, TheChoosersCancelDuringARunStopsTheRun) {
    ASSERT_NO_FATAL_FAILURE(startCopyHeldAtDropbox());
    ASSERT_TRUE(ui().tapBarButton("Cancel"));
    ASSERT_EQ(screen->stringToSetTitle(), FolderCopyScreen::kNoSelection);
    ASSERT_TRUE(screen->isRunning()) << "going back to the chooser stopped the run";
    ASSERT_TRUE(ui().tapBarButton("Cancel"));
    // The held file's every byte had gone into the folder growing under its scratch name: the run
    // ends once its answer has come.
    env.advanceBy(31);
    const auto told = ui().visibleAlert();
    ASSERT_TRUE(told) << "the chooser's Cancel did nothing";
    EXPECT_EQ(told->message, "Copy cancelled: nothing was copied.");
    EXPECT_FALSE(screen->isRunning());
    dismissAlerts();
    env.advanceBy(120);
    env.runUntilIdle();
    EXPECT_EQ(namesIn(root(Storage::Dropbox)), std::vector<std::string>{});
}

// The banner's Cancel stops the run it shows: a later run that took the banner is cancelled and this
// run goes on with the banner back; a Cancel then stops this run.
TEST_F(FolderCopyScreenTest, TheBannersCancelStopsOnlyTheRunItShows) {
    std::vector<platform::foundation::NotificationObject> heard;
    auto banner = env.center().observe("SyncingFolderNotification", [&](const auto& note) { heard.push_back(note.object); });
    ASSERT_NO_FATAL_FAILURE(startCopyHeldAtDropbox());
    const auto announced = textsOf(heard);
    int laterCancelled = 0;
    std::unique_ptr<StatusBannerHold> laterRun;
    laterRun = std::make_unique<StatusBannerHold>([&] {
        ++laterCancelled;
        laterRun->end("Hide/Failed");
    });
    laterRun->take();
    heard.clear();
    EXPECT_TRUE(StatusBannerHold::cancelShownRun());
    env.runUntilIdle();
    EXPECT_EQ(laterCancelled, 1);
    EXPECT_TRUE(screen->isRunning()) << "the banner's Cancel stopped a run it did not show";
    EXPECT_EQ(textsOf(heard), announced) << "the banner did not go back to the run still going";

    heard.clear();
    EXPECT_TRUE(StatusBannerHold::cancelShownRun());
    // The held file's every byte had gone into the folder growing under its scratch name: the run
    // ends once its answer has come.
    env.advanceBy(31);
    env.runUntilIdle();
    EXPECT_FALSE(screen->isRunning()) << "the banner's Cancel left the run it shows going";
    EXPECT_EQ(textsOf(heard), std::vector<platform::foundation::NotificationObject>{"Hide/Failed"});
    EXPECT_EQ(laterCancelled, 1);
    EXPECT_FALSE(StatusBannerHold::held());
    env.advanceBy(120);
    env.runUntilIdle();
}

// A run shown only in the overlay (here a move) never hears the banner's Cancel, whatever the banner
// shows: nothing still going (a run's owner went and left its words there), or other work that holds it,
// which alone stops. The move arrives.
TEST_F(FolderCopyScreenTest, ARunShownOnlyInTheOverlayGoesOnThroughTheBannersCancel) {
    const auto views = velt::testing::freshBannerViews(StatusBanner::Style::Pad);
    StatusBanner banner(StatusBanner::Style::Pad, views, {});
    auto wired = env.center().observe("SyncingFolderNotification", [&](const auto& note) { banner.syncDialogue(note); });

    open(deviceSelection(true));
    browseTo(Storage::Dropbox, {});
    emulator->faults().delayNext("files/upload", 1, 30);
    ASSERT_TRUE(ui().tapButton("Move Here"));
    env.advanceBy(1);
    ASSERT_TRUE(screen->isRunning());
    {
        StatusBannerHold gone;
        gone.take();
        gone.post("FileOperation/Downloading...");
    }
    ASSERT_EQ(views.cancelButton->currentTitle(), "Cancel");
    banner.cancelPressed();
    env.runUntilIdle();
    EXPECT_TRUE(screen->isRunning()) << "the banner's Cancel, showing nothing still going, stopped the move";

    int otherCancelled = 0;
    std::unique_ptr<StatusBannerHold> other;
    other = std::make_unique<StatusBannerHold>([&] {
        ++otherCancelled;
        other->letGo();
    });
    other->offer(0.3);
    banner.cancelPressed();
    env.runUntilIdle();
    EXPECT_EQ(otherCancelled, 1);
    EXPECT_TRUE(screen->isRunning()) << "the banner's Cancel of other work stopped the move";

    env.advanceBy(120);
    env.runUntilIdle();
    EXPECT_FALSE(screen->isRunning());
    EXPECT_EQ(fileAt(root(Storage::Dropbox), "f.txt"), "new file");
    EXPECT_FALSE(fileAt(root(Storage::Device), "src/f.txt")) << "the move did not finish";
}

TEST_F(FolderCopyScreenTest, SyncAttachCopiesTheDropboxFolderAndRegistersThePair) {
    makeDropboxFolder("/Photos");
    putDropboxFile("/Photos/a.txt", "synced");
    fs::create_directories(documents() / "Backup");
    TransferHandOver handOver;
    handOver.source = Storage::Dropbox;
    handOver.stringToSetScreen = FolderCopyScreen::kSyncMode;
    open(handOver);
    browseTo(Storage::Device, {"Backup"});
    ASSERT_TRUE(ui().tapButton("Sync here"));
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice) << "a sync attach without a folder says so";
    ui().pressAlertButton("OK");

    handOver.items = {unlistedFolder(Storage::Dropbox, "Photos"), unlistedFolder(Storage::Dropbox, "Other")};
    open(handOver);
    browseTo(Storage::Device, {"Backup"});
    ASSERT_TRUE(ui().tapButton("Sync here"));
    env.advanceBy(60);
    env.runUntilIdle();
    EXPECT_EQ(readFile(documents() / "Backup" / "Photos" / "a.txt"), "synced");
    const std::string device = (documents() / "Backup" / "Photos").string();
    EXPECT_TRUE(CountFolderToSync::getValueForKey(device));
    EXPECT_EQ(CountFolderToSync::getDropBoxPathForKey(device), "/Photos");
    EXPECT_EQ(env.defaults().stringForKey("dropboxSyncPath"), "");
    EXPECT_EQ(lastBannerText(), "Hide");
    const auto said = ui().visibleAlert();
    ASSERT_TRUE(said) << "the end of the first sync was not said";
    EXPECT_EQ(said->message, "\"Photos\" is now synced with Dropbox.");
}

// What a run says on the status banner as it starts, per pair: downloads as downloads, nothing within
// one storage or for a move (the overlay shows those), but device items going up into Google Drive.
// A run that spoke ends with "Hide".
TEST_F(FolderCopyScreenTest, EachRunAnnouncesItsPairOnTheBanner) {
    using Texts = std::vector<std::string>;
    struct Case {
        Storage source;
        Storage destination;
        bool withFolder;
        bool move;
        Texts start;
    };
    const Texts none;
    const Texts upload = {"Show", "FileOperation/Uploading..."};
    const Case cases[] = {
        {Storage::Device, Storage::Dropbox, false, false, upload},
        {Storage::Device, Storage::Dropbox, true, false, {"FileOperation/Uploading..."}},
        {Storage::Device, Storage::SkyDrive, true, false, upload},
        {Storage::Device, Storage::GoogleDrive, false, false, {"GDrive/Uploading..."}},
        {Storage::Device, Storage::GoogleDrive, false, true, {"GDrive/Uploading..."}},
        {Storage::Device, Storage::Device, true, false, none},
        {Storage::Dropbox, Storage::Device, true, false, {"FileOperation/Downloading..."}},
        {Storage::Dropbox, Storage::SkyDrive, true, false, {"FileOperation/Downloading..."}},
        {Storage::Dropbox, Storage::Dropbox, false, false, none},
        {Storage::SkyDrive, Storage::Device, true, false, {"Show", "FileOperation/Downloading..."}},
        {Storage::SkyDrive, Storage::SkyDrive, false, false, none},
        {Storage::GoogleDrive, Storage::Device, true, false, {"GDrive/Downloading"}},
        {Storage::GoogleDrive, Storage::GoogleDrive, false, false, none},
        {Storage::Device, Storage::Dropbox, true, true, none},
        {Storage::Device, Storage::SkyDrive, false, true, none},
        {Storage::Dropbox, Storage::Device, false, true, none},
        {Storage::SkyDrive, Storage::Device, false, true, none},
        {Storage::GoogleDrive, Storage::Device, false, true, none},
        // Pairs that go beyond a first step elsewhere: this program's own words.
        {Storage::Dropbox, Storage::GoogleDrive, false, false, {"GDrive/Uploading..."}},
        {Storage::SkyDrive, Storage::GoogleDrive, false, false, {"GDrive/Uploading..."}},
        {Storage::SkyDrive, Storage::Dropbox, false, false, upload},
        {Storage::GoogleDrive, Storage::Dropbox, false, false, upload},
        {Storage::GoogleDrive, Storage::SkyDrive, false, false, upload},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string tag = std::to_string(++run);
        SCOPED_TRACE(tag + ": " + std::string(storageTitle(c.source)) + " -> " + std::string(storageTitle(c.destination)) +
                     (c.withFolder ? " with a folder" : "") + (c.move ? " move" : " copy"));
        const Place from = makeFolderIn(root(c.source), "src" + tag);
        const Place to = makeFolderIn(root(c.destination), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = c.source;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = c.move;
        handOver.items = {putFileIn(from, "f.txt", "file " + tag)};
        if (c.withFolder) handOver.items.push_back(putTreeIn(from, "A", {{"in.txt", "folder " + tag}}));
        open(handOver);
        browseTo(c.destination, {"dst" + tag});
        forgetBanner();
        ASSERT_TRUE(ui().tapButton(c.move ? "Move Here" : "Copy Here"));
        env.advanceBy(60);
        env.runUntilIdle();
        EXPECT_EQ(fileAt(to, "f.txt"), "file " + tag);
        if (c.withFolder) {
            EXPECT_EQ(fileAt(to, "A/in.txt"), "folder " + tag);
        }
        Texts whole = c.start;
        if (!whole.empty()) whole.push_back("Hide");
        EXPECT_EQ(bannerTexts(), whole);
        if (auto notice = ui().visibleAlert()) ui().pressAlertButton(notice->buttons.front());
        env.runUntilIdle();
    }
}

// A photo arrives as its own file, byte for byte, whatever its format, in every storage.
TEST_F(FolderCopyScreenTest, PhotoCopyWritesEachPhotosOwnFile) {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + sampleBytes(5000);
    const fs::path jpegPath = env.home().root() / "Album" / "IMG_3.JPG";
    fs::create_directories(jpegPath.parent_path());
    writeFile(jpegPath, jpeg);
    TransferHandOver handOver;
    handOver.stringToSetScreen = FolderCopyScreen::kPhotoMode;
    handOver.photos = {photo("IMG_1.PNG", 4),
                       std::make_shared<platform::media::PhotoAsset>(jpegPath, platform::media::AssetType::Photo, jpeg.size())};
    for (const Storage storage : {Storage::Device, Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(std::string(storageTitle(storage)));
        const std::string folder = "Saved" + std::string(storageTitle(storage));
        const Place to = makeFolderIn(root(storage), folder);
        open(handOver);
        browseTo(storage, {folder});
        forgetBanner();
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        // Dropbox and SkyDrive announce the upload on the banner; the device and Google Drive show it
        // in the screen's own overlay.
        const bool announced = storage == Storage::Dropbox || storage == Storage::SkyDrive;
        env.advanceBy(60);
        env.runUntilIdle();
        const std::vector<std::string> said = {"Show", "FileOperation/Uploading...", "Hide"};
        EXPECT_EQ(bannerTexts(), announced ? said : std::vector<std::string>{});
        for (auto shown = ui().visibleAlert(); shown; shown = ui().visibleAlert()) {
            EXPECT_EQ(shown->message, "Photos successfully copied.");
            ASSERT_TRUE(ui().pressAlertButton(shown->buttons.front()));
        }
        EXPECT_EQ(fileAt(to, "IMG_3.JPG"), jpeg) << "the photo was not written as its own bytes";
        EXPECT_EQ(fileAt(to, "IMG_1.PNG"), readFile(env.home().root() / "Album" / "IMG_1.PNG"));
    }

    writeFile(documents() / "IMG_1.PNG", "the person's own file");
    open(handOver);
    browseTo(Storage::Device, {});
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    env.advanceBy(60);
    env.runUntilIdle();
    // The closing message lies over the one alert of the photo left out.
    auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, "Photos successfully copied.");
    ui().pressAlertButton("DONE");
    notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, "Image already exist");
    ui().pressAlertButton("OK");
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_EQ(readFile(documents() / "IMG_1.PNG"), "the person's own file");
    EXPECT_EQ(readFile(documents() / "IMG_3.JPG"), jpeg);
    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

// Only the root browser's device items, copied on the device, have the root list itself again: a run
// started at a folder level leaves the person at that level.
// Another device saves its own file under the name of one the run was still fetching when the Cancel
// came: that file is not the person's copy, and the Cancel does not call it one.
TEST_F(FolderCopyScreenTest, ACancelDoesNotCallAnotherDevicesFileThePersonsCopy) {
    int n = 0;
    for (const Storage into : {Storage::Dropbox, Storage::GoogleDrive}) {
        SCOPED_TRACE(std::string(storageTitle(into)));
        const std::string tag = std::to_string(++n);
        const Place from = makeFolderIn(root(Storage::SkyDrive), "src" + tag);
        const Place to = makeFolderIn(root(into), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = Storage::SkyDrive;
        handOver.sourceFolder = from.ref;
        handOver.items.push_back(putFileIn(from, "x.txt", "the person's"));
        open(handOver);
        browseTo(into, {"dst" + tag});
        emulator->faults().holdNext("/content", 1, 30);
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->isRunning()) << "the run ended before the Cancel";
        putFileIn(to, "x.txt", "another device's");
        ASSERT_TRUE(ui().tapButton("Cancel"));
        env.advanceBy(1);
        const auto told = ui().visibleAlert();
        ASSERT_TRUE(told) << "the Cancel said nothing";
        EXPECT_EQ(told->message, "Copy cancelled: nothing was copied.");
        env.advanceBy(60);
        env.runUntilIdle();
        dismissAlerts();
        emulator->faults().clear();
        EXPECT_EQ(namesIn(to), std::vector<std::string>{"x.txt"});
        EXPECT_EQ(fileAt(to, "x.txt"), "another device's");
    }
}

TEST_F(FolderCopyScreenTest, OnlyADeviceRunFromTheRootBrowserAsksTheRootToListAgain) {
    int rootListings = 0;
    const auto token = env.center().observe("loadFilesAndFolders", [&](const auto&) { ++rootListings; });
    const struct {
        Storage destination;
        bool fromRootBrowser;
        int listings;
    } rows[] = {
        {Storage::Device, true, 1},
        {Storage::Device, false, 0},
        {Storage::Dropbox, false, 0},
        {Storage::GoogleDrive, false, 0},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(storageTitle(row.destination)) + (row.fromRootBrowser ? " from the root" : " from a level"));
        const std::string tag = std::to_string(++index);
        const Place from = makeFolderIn(root(Storage::Device), "from" + tag);
        makeFolderIn(root(row.destination), "to" + tag);
        TransferHandOver handOver;
        handOver.sourceFolder = from.ref;
        handOver.isComingFromRightView = row.fromRootBrowser;
        handOver.items = {putFileIn(from, "f.txt", "a file")};
        open(handOver);
        browseTo(row.destination, {"to" + tag});
        rootListings = 0;
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(60);
        env.runUntilIdle();
        EXPECT_FALSE(screen->isRunning());
        EXPECT_EQ(rootListings, row.listings);
    }
}

}  // namespace
}  // namespace velt::testing
