#include <gtest/gtest.h>

#include <algorithm>

#include "AccessoryScreenFixture.h"
#include "state/AppDelegate.h"
#include "state/MovedSourceJournal.h"
#include "state/NotificationNames.h"
#include "state/StatusBannerHold.h"
#include "state/UserDefaultKeys.h"
#include "services/CountFolderToSync.h"
#include "platform/foundation/DeviceItemState.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/clouds/live/LiveConnectClient.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/SyncCounterSpy.h"

namespace velt::testing {
namespace {

namespace fs = std::filesystem;

constexpr Storage kStorages[] = {Storage::Device, Storage::Dropbox, Storage::SkyDrive,
                                     Storage::GoogleDrive};
const std::string kBytes = "the quarterly report, version two";

std::string trace(Storage storage) { return std::string(storageTitle(storage)); }

class AccessoryScreenTest : public AccessoryScreenFixture {};

TEST_F(AccessoryScreenTest, EachStorageOffersItsOwnActions) {
    const std::vector<std::string> device = {"Preview", "Copy", "Move", "E-mail File", "Open in..", "ZIP file", "Delete"};
    const std::vector<std::string> cloud = {"Preview", "Copy", "Move", "E-mail File", "Share file link", "Open in..", "Delete"};
    for (Storage storage : kStorages) {
        SCOPED_TRACE(trace(storage));
        useNames("offer-" + trace(storage) + ".pdf", "Inbox-" + trace(storage));
        openFor(storage, kBytes);
        EXPECT_EQ(actionButtons(), storage == Storage::Device ? device : cloud);
    }
}

TEST_F(AccessoryScreenTest, PreviewShowsTheFileOfEveryStorage) {
    for (Storage storage : kStorages) {
        SCOPED_TRACE(trace(storage));
        useNames("preview-" + trace(storage) + ".txt", "Inbox-" + trace(storage));
        openFor(storage, kBytes + trace(storage));
        previews->shownContents.clear();
        ASSERT_TRUE(ui().tapButton("Preview"));
        env.runUntilIdle();
        EXPECT_EQ(previews->shownContents, std::vector<std::string>{kBytes + trace(storage)});
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    }
}

TEST_F(AccessoryScreenTest, DeleteAsksFirstThenRemovesTheFileFromEveryStorage) {
    for (Storage storage : kStorages) {
        SCOPED_TRACE(trace(storage));
        useNames("delete-" + trace(storage) + ".txt", "Inbox-" + trace(storage));
        openFor(storage, kBytes);
        ASSERT_TRUE(ui().tapButton("Delete"));
        env.runUntilIdle();
        auto question = ui().visibleAlert();
        ASSERT_TRUE(question);
        EXPECT_EQ(question->message, "This can't be undone. Delete file?");
        EXPECT_EQ(question->buttons, (std::vector<std::string>{"Cancel", "Delete"}));
        ASSERT_TRUE(ui().pressAlertButton("Cancel"));
        env.runUntilIdle();
        EXPECT_TRUE(rootFile(storage)) << "Cancel deleted the file";

        ASSERT_TRUE(ui().tapButton("Delete"));
        env.runUntilIdle();
        ASSERT_TRUE(ui().pressAlertButton("Delete"));
        env.runUntilIdle();
        EXPECT_FALSE(rootFile(storage));
        auto notice = ui().visibleAlert();
        if (storage == Storage::SkyDrive) {
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->message, "File deleted successfully");
            ui().pressAlertButton("OK");
            env.runUntilIdle();
        } else {
            EXPECT_FALSE(notice);
        }
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    }
}

// A cloud file named like the application's own folder is mailed; afterwards only the screen's own
// temporary copy is gone, never Library/Preferences or a user file.
// A cloud file's preview or mail whose download fails says the screen's words, then why, on a line of
// its own, as the same download through Copy does.
TEST_F(AccessoryScreenTest, APreviewOrMailWhoseDownloadFailsSaysWhy) {
    const struct {
        Storage storage;
        const char* download;
    } clouds[] = {{Storage::Dropbox, "files/download"}, {Storage::SkyDrive, "/content"}, {Storage::GoogleDrive, "alt=media"}};
    for (const auto& cloud : clouds) {
        for (const char* action : {"Preview", "E-mail File"}) {
            SCOPED_TRACE(trace(cloud.storage) + " " + action);
            useNames(std::string("failing ") + action + ".txt", "Inbox-" + trace(cloud.storage));
            openFor(cloud.storage, kBytes);
            emulator->faults().failNext(cloud.download, 50, 403);
            ASSERT_TRUE(ui().tapButton(action));
            env.runUntilIdle();
            emulator->faults().clear();
            const auto told = ui().visibleAlert();
            ASSERT_TRUE(told) << "the failed download said nothing";
            EXPECT_EQ(told->title, "Error");
            const std::string words = "File loading failed\n";
            ASSERT_EQ(told->message.rfind(words, 0), 0u) << told->message;
            EXPECT_GT(told->message.size(), words.size()) << "no cause follows the screen's words";
            EXPECT_TRUE(previews->shownContents.empty());
            EXPECT_FALSE(composer());
            while (ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(0));
        }
    }
}

TEST_F(AccessoryScreenTest, MailAttachesTheFileAndRemovesOnlyItsOwnCopy) {
    const fs::path preferences = env.home().root() / "Library" / "Preferences";
    ASSERT_TRUE(fs::exists(preferences) || fs::create_directories(preferences));
    for (Storage storage : kStorages) {
        SCOPED_TRACE(trace(storage));
        useNames("Preferences", "Inbox-" + trace(storage));
        if (storage != Storage::Device) writeFile(documents() / "Preferences", "the user's own file");
        openFor(storage, kBytes + trace(storage));
        if (storage != Storage::Device) writeFile(documents() / "Preferences", "the user's own file");
        ASSERT_TRUE(ui().tapButton("E-mail File"));
        env.runUntilIdle();
        auto mail = composer();
        ASSERT_TRUE(mail);
        ASSERT_EQ(mail->message().attachments().size(), 1u);
        const auto& attachment = mail->message().attachments().front();
        EXPECT_EQ(std::string(attachment.data.begin(), attachment.data.end()), kBytes + trace(storage));
        EXPECT_EQ(attachment.fileName, "Preferences");
        EXPECT_EQ(attachment.mimeType, "application/octet-stream");
        mail->setToRecipients({"friend@example.com"});
        mail->send();
        env.runUntilIdle();
        EXPECT_FALSE(composer());
        ASSERT_TRUE(mail->writtenFile());
        EXPECT_TRUE(fs::exists(*mail->writtenFile()));
        EXPECT_TRUE(fs::is_directory(preferences));
        if (storage != Storage::Device) { EXPECT_EQ(readFile(documents() / "Preferences"), "the user's own file"); }
        EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
        fs::remove(documents() / "Preferences");
    }
}

TEST_F(AccessoryScreenTest, WithoutMailTheScreenSaysSoAndLeavesNoCopy) {
    platform::media::MailComposeViewController::setCanSendMail(false);
    useNames("report.txt", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    ASSERT_TRUE(ui().tapButton("E-mail File"));
    env.runUntilIdle();
    platform::media::MailComposeViewController::setCanSendMail(true);
    EXPECT_FALSE(composer());
    auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Message");
    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

TEST_F(AccessoryScreenTest, ShareLinkMailsTheLinkOfEveryCloudFile) {
    for (Storage storage : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(trace(storage));
        useNames("share-" + trace(storage) + ".txt", "Inbox-" + trace(storage));
        openFor(storage, kBytes);
        ASSERT_TRUE(ui().tapButton("Share file link"));
        env.runUntilIdle();
        auto mail = composer();
        ASSERT_TRUE(mail) << ui().screenTree();
        const std::string prefix = "Download file:" + file.name + "\n";
        ASSERT_GT(mail->message().body().size(), prefix.size() + 8);
        EXPECT_EQ(mail->message().body().substr(0, prefix.size()), prefix);
        EXPECT_TRUE(mail->message().attachments().empty());
        mail->cancel();
        env.runUntilIdle();
    }
}

// "Open in" of a cloud file never writes into, or removes from, the user's Documents: a device file
// of the same name stays as it was, and the temporary copy is gone once the program took the file.
TEST_F(AccessoryScreenTest, OpenInHandsOverTheFileAndNeverTouchesTheUsersOwn) {
    for (Storage storage : kStorages) {
        SCOPED_TRACE(trace(storage));
        useNames("open-" + trace(storage) + ".txt", "Inbox-" + trace(storage));
        openFor(storage, kBytes + trace(storage));
        if (storage != Storage::Device) writeFile(documents() / file.name, "the user's own file");
        opened.clear();
        ASSERT_TRUE(ui().tapButton("Open in.."));
        env.runUntilIdle();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened.front().content, kBytes + trace(storage));
        if (storage == Storage::Device) EXPECT_EQ(readFile(documents() / file.name), kBytes + trace(storage));
        else EXPECT_EQ(readFile(documents() / file.name), "the user's own file");
        EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
    }
}

// A device file whose name no plain path takes is mailed and opened by its own bytes; the mail names
// its attachment in UTF-8 text, so there it goes under its readable spelling.
TEST_F(AccessoryScreenTest, MailAndOpenInTakeADeviceFileWhoseNameIsNoPlainText) {
    const struct {
        std::string name;
        std::string attachmentName;
    } cases[] = {{"back\\slash.txt", "back\\slash.txt"}, {"bell\x07.txt", "bell\\x07.txt"}, {"latin\xE9.txt", "latin\\xE9.txt"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.attachmentName);
        useNames(each.name, "Inbox");
        openFor(Storage::Device, kBytes + each.attachmentName);
        ASSERT_TRUE(ui().tapButton("E-mail File"));
        env.runUntilIdle();
        EXPECT_FALSE(ui().visibleAlert());
        auto mail = composer();
        ASSERT_TRUE(mail) << "the file was not mailed";
        ASSERT_EQ(mail->message().attachments().size(), 1u);
        const auto& attachment = mail->message().attachments().front();
        EXPECT_EQ(std::string(attachment.data.begin(), attachment.data.end()), kBytes + each.attachmentName);
        EXPECT_EQ(attachment.fileName, each.attachmentName);
        mail->cancel();
        env.runUntilIdle();

        opened.clear();
        ASSERT_TRUE(ui().tapButton("Open in.."));
        env.runUntilIdle();
        EXPECT_FALSE(ui().visibleAlert());
        ASSERT_EQ(opened.size(), 1u) << "the file was not handed over";
        EXPECT_EQ(opened.front().path.filename().string(), each.name);
        EXPECT_EQ(opened.front().content, kBytes + each.attachmentName);
        fs::remove(documents() / each.name);
    }
}

// "Open in" of a file gone since the listing says so, where the menu would only close again unseen.
TEST_F(AccessoryScreenTest, OpenInOfADeviceFileGoneSinceTheListingSaysSo) {
    useNames("gone.txt", "Inbox");
    openFor(Storage::Device, kBytes);
    fs::remove(documents() / "gone.txt");
    opened.clear();
    ASSERT_TRUE(ui().tapButton("Open in.."));
    env.runUntilIdle();
    EXPECT_TRUE(opened.empty());
    const auto told = ui().visibleAlert();
    ASSERT_TRUE(told) << "the failed Open in said nothing";
    EXPECT_EQ(told->message, "File loading failed");
}

// The zip runs under its HUD ("Zipping...", "Progress", "Completed"); the list is told to reload, a
// change inside an attached folder is counted, and the popover closes once both have ended.
TEST_F(AccessoryScreenTest, ZipMakesAnArchiveBesideADeviceFileUnderItsHud) {
    useNames("notes.txt", "Inbox");
    openFor(Storage::Device, kBytes);
    int reloads = 0;
    int popoverCloses = 0;
    auto reload = env.center().observe("reloadTableForSubFolders", [&](const auto&) { ++reloads; });
    auto close = env.center().observe("dismissPopOverViewHome", [&](const auto&) { ++popoverCloses; });
    // A zip is a run: a banner still saying an earlier one is done goes as it starts.
    int runStarts = 0;
    auto started = env.center().observe("RunStarted", [&](const auto&) { ++runStarts; });
    ASSERT_TRUE(ui().tapButton("ZIP file"));
    EXPECT_EQ(runStarts, 1);
    env.advanceBy(0.5);
    EXPECT_NE(ui().screenTree().find("Zipping..."), std::string::npos);
    env.advanceBy(1.0);
    env.runUntilIdle();
    EXPECT_TRUE(fs::is_regular_file(documents() / "notes.txt.zip"));
    EXPECT_EQ(reloads, 1);
    EXPECT_NE(ui().screenTree().find("Completed"), std::string::npos);
    EXPECT_EQ(popoverCloses, 0) << "the popover closed under its HUD";
    env.advanceBy(2);
    env.runUntilIdle();
    EXPECT_EQ(popoverCloses, 1);
    EXPECT_EQ(ui().screenTree().find("Completed"), std::string::npos) << "the HUD stayed";
    EXPECT_EQ(readFile(documents() / "notes.txt"), kBytes);

    // A file gone before the zip ran: the Part's one message, and the popover stays for the person.
    useNames("gone.txt", "Inbox");
    openFor(Storage::Device, kBytes);
    ASSERT_TRUE(ui().tapButton("ZIP file"));
    fs::remove(documents() / "gone.txt");
    env.advanceBy(5);
    env.runUntilIdle();
    auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, "Can't zip remote files");
    EXPECT_FALSE(fs::exists(documents() / "gone.txt.zip"));
    EXPECT_EQ(popoverCloses, 1);
}

// The file's archive replaces only the one of its name the listing showed, as it showed it; one another
// program saved there after the listing is kept beside it as "NAME (old)", and the person is told.
TEST_F(AccessoryScreenTest, ZipReplacesOnlyTheListedArchiveAndKeepsAnotherBesideIt) {
    for (const bool savedAfterTheListing : {false, true}) {
        SCOPED_TRACE(savedAfterTheListing ? "saved after the listing" : "as listed");
        useNames("notes.txt", "Inbox");
        writeFile(documents() / "notes.txt.zip", "the archive listed");
        fs::remove(documents() / "notes.txt (old).zip");
        openFor(Storage::Device, kBytes);
        screen->setArchiveAsListed(listedNow(rootOf(Storage::Device), "notes.txt.zip"));
        if (savedAfterTheListing) {
            fs::remove(documents() / "notes.txt.zip");
            writeFile(documents() / "notes.txt.zip", "another program's archive");
        }
        ASSERT_TRUE(ui().tapButton("ZIP file"));
        env.advanceBy(1.5);
        env.runUntilIdle();
        EXPECT_TRUE(readFile(documents() / "notes.txt.zip").starts_with("PK")) << "the new archive has the name";
        const auto notice = ui().visibleAlert();
        if (!savedAfterTheListing) {
            EXPECT_FALSE(fs::exists(documents() / "notes.txt (old).zip"));
            EXPECT_FALSE(notice);
            continue;
        }
        EXPECT_EQ(readFile(documents() / "notes.txt (old).zip"), "another program's archive");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->message, "notes.txt.zip was made.\nThe item that had its name was not the file the folder's listing "
                                   "showed, so it was kept beside it as \"notes.txt (old).zip\".");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.advanceBy(3);
        env.runUntilIdle();
    }
}

// A second zip on the same screen replaces the archive its first one wrote, the program's own, with
// no "(old)" and no word; one another program saved over it in between is kept and named.
TEST_F(AccessoryScreenTest, ASecondZipReplacesTheArchiveTheFirstWroteAndKeepsAnotherProgramsSave) {
    useNames("notes.txt", "Inbox");
    fs::remove(documents() / "notes.txt.zip");
    openFor(Storage::Device, kBytes);
    for (const bool savedInBetween : {false, true}) {
        SCOPED_TRACE(savedInBetween ? "another program saved over the first archive" : "the first archive as written");
        ASSERT_TRUE(ui().tapButton("ZIP file"));
        env.advanceBy(1.5);
        env.runUntilIdle();
        ASSERT_TRUE(readFile(documents() / "notes.txt.zip").starts_with("PK"));
        EXPECT_FALSE(ui().visibleAlert()) << "the first zip, with the name free, said something";
        if (savedInBetween) {
            fs::remove(documents() / "notes.txt.zip");
            writeFile(documents() / "notes.txt.zip", "another program's archive");
        }
        const auto first = platform::foundation::DeviceItemState::of(documents() / "notes.txt.zip");
        ASSERT_TRUE(ui().tapButton("ZIP file"));
        env.advanceBy(1.5);
        env.runUntilIdle();
        EXPECT_TRUE(readFile(documents() / "notes.txt.zip").starts_with("PK"));
        EXPECT_NE(platform::foundation::DeviceItemState::of(documents() / "notes.txt.zip"), first) << "no new archive took the name";
        const auto notice = ui().visibleAlert();
        if (!savedInBetween) {
            EXPECT_FALSE(fs::exists(documents() / "notes.txt (old).zip")) << "the program's own archive was kept as another's";
            EXPECT_FALSE(notice);
            continue;
        }
        EXPECT_EQ(readFile(documents() / "notes.txt (old).zip"), "another program's archive");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->message, "notes.txt.zip was made.\nThe item that had its name was not the file the folder's listing "
                                   "showed, so it was kept beside it as \"notes.txt (old).zip\".");
        ASSERT_TRUE(ui().pressAlertButton("OK"));
    }
}

// Every (source, destination) pair, copy and move, through the picker as a person does it.
TEST_F(AccessoryScreenTest, CopyAndMoveReachEveryStorageThroughThePicker) {
    int run = 0;
    for (Storage source : kStorages) {
        for (Storage destination : kStorages) {
            for (bool move : {false, true}) {
                SCOPED_TRACE(trace(source) + " -> " + trace(destination) + (move ? " move" : " copy"));
                useNames("report.v2." + std::to_string(++run) + ".pdf", "Inbox");
                openFor(source, kBytes);
                // A step left by an interrupted earlier run must not steer this one.
                env.defaults().setString("DropBox_MoveTo_GoogleDrive", user_default_keys::kLocalOperation);
                pickInboxAndConfirm(destination, move);
                EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kLocalOperation), "");
                env.advanceBy(5);
                env.runUntilIdle();
                EXPECT_EQ(inboxFile(destination), std::optional<std::string>(kBytes));
                if (move) {
                    EXPECT_FALSE(rootFile(source));
                    auto notice = ui().visibleAlert();
                    ASSERT_TRUE(notice);
                    // The move from SkyDrive into Google Drive ends with its source's delete, and says so.
                    const bool endsWithDelete = source == Storage::SkyDrive && destination == Storage::GoogleDrive;
                    EXPECT_EQ(notice->title, endsWithDelete ? "Message" : "Done");
                    EXPECT_EQ(notice->message, endsWithDelete ? "File deleted successfully" : "File successfully moved");
                    ui().pressAlertButton("OK");
                    env.runUntilIdle();
                } else {
                    EXPECT_EQ(rootFile(source), std::optional<std::string>(kBytes));
                    EXPECT_FALSE(ui().visibleAlert());
                }
                const auto& rows = screen->deviceFolderArray();
                EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.name == file.name; }))
                    << "the destination listing does not show the file";
                EXPECT_FALSE(screen->alertProgress());
                EXPECT_FALSE(screen->activityIndicator()->isAnimating());
                EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
            }
        }
    }
}

// What a copy says on the status banner as it starts, per pair and idiom; a move shows its box
// instead and says nothing there. A run that spoke ends with "Hide".
TEST_F(AccessoryScreenTest, EachCopyAnnouncesItsPairOnTheBanner) {
    using Texts = std::vector<std::string>;
    struct Case {
        Storage source;
        Storage destination;
        bool phone;
        Texts start;
    };
    const Texts none;
    const Case cases[] = {
        {Storage::Dropbox, Storage::GoogleDrive, false, {"GDrive/Uploading..."}},
        {Storage::Dropbox, Storage::GoogleDrive, true, none},
        {Storage::Dropbox, Storage::SkyDrive, false, {"FileOperation/Uploading..."}},
        {Storage::Dropbox, Storage::Dropbox, false, none},
        {Storage::Dropbox, Storage::Device, false, {"FileOperation/Downloading..."}},
        {Storage::GoogleDrive, Storage::GoogleDrive, false, {"GDrive/Copying..."}},
        {Storage::GoogleDrive, Storage::Dropbox, false, {"FileOperation/Downloading..."}},
        {Storage::GoogleDrive, Storage::SkyDrive, false, {"FileOperation/Downloading..."}},
        {Storage::GoogleDrive, Storage::Device, false, {"Show", "FileOperation/Downloading..."}},
        {Storage::SkyDrive, Storage::GoogleDrive, false, {"GDrive/Uploading..."}},
        {Storage::SkyDrive, Storage::SkyDrive, false, none},
        {Storage::SkyDrive, Storage::Dropbox, false, {"FileOperation/Uploading..."}},
        {Storage::SkyDrive, Storage::Device, false, {"FileOperation/Dowloading..."}},
        {Storage::Device, Storage::Dropbox, false, {"FileOperation/Uploading..."}},
        {Storage::Device, Storage::SkyDrive, false, {"FileOperation/Uploading..."}},
        {Storage::Device, Storage::GoogleDrive, false, {"GDrive/Uploading..."}},
        {Storage::Device, Storage::Device, false, none},
    };
    int run = 0;
    for (const auto& c : cases) {
        for (bool move : {false, true}) {
            SCOPED_TRACE(trace(c.source) + " -> " + trace(c.destination) + (c.phone ? " on the iPhone" : "") +
                         (move ? " move" : " copy"));
            useNames("banner." + std::to_string(++run) + ".pdf", "Inbox");
            openFor(c.source, kBytes);
            pickInbox(c.destination, move);
            // The idiom counts at the press.
            if (c.phone) useDevice(platform::ui::DeviceProfile::iPhone());
            ASSERT_TRUE(ui().tapButton(move ? "Move Here" : "Copy Here"));
            const Texts start = bannerTexts();
            env.advanceBy(5);
            env.runUntilIdle();
            if (c.phone) useDevice(platform::ui::DeviceProfile::iPad());
            EXPECT_EQ(inboxFile(c.destination), std::optional<std::string>(kBytes));
            EXPECT_EQ(start, move ? none : c.start);
            Texts whole = move ? none : c.start;
            if (!whole.empty()) whole.push_back("Hide");
            EXPECT_EQ(bannerTexts(), whole);
            if (auto notice = ui().visibleAlert()) ui().pressAlertButton(notice->buttons.front());
            env.runUntilIdle();
        }
    }
}

// Each Google Drive file that arrives leaves the Google Drive folder the picker showed last in the
// defaults, once the picker has shown one.
TEST_F(AccessoryScreenTest, AGoogleDriveDownloadKeepsThePickersLastGoogleDriveFolder) {
    useNames("drive.pdf", "Inbox");
    openFor(Storage::GoogleDrive, kBytes);
    ASSERT_TRUE(ui().tapButton("Preview"));
    env.runUntilIdle();
    ASSERT_EQ(previews->shownContents, std::vector<std::string>{kBytes});
    EXPECT_FALSE(env.defaults().objectForKey(user_default_keys::kstringForGDriveFolderID))
        << "written before the picker showed a Google Drive folder";

    // Seen in the picker, then left for the device's Inbox, which the file is copied into.
    pickInbox(Storage::GoogleDrive, false);
    screen->cancel();
    env.runUntilIdle();
    pickInboxAndConfirm(Storage::Device, false);
    env.advanceBy(5);
    env.runUntilIdle();
    ASSERT_EQ(inboxFile(Storage::Device), std::optional<std::string>(kBytes));
    EXPECT_EQ(env.defaults().stringForKey(user_default_keys::kstringForGDriveFolderID), inbox(Storage::GoogleDrive).folder);
}

TEST_F(AccessoryScreenTest, APressOnAFolderHoldingTheNameIsRefused) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    putDropboxFile("/Inbox/report.pdf", "older");
    pickInboxAndConfirm(Storage::Dropbox, false);
    env.runUntilIdle();
    auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message,
                  "File already exist.\nTo replace it, tick the file in the list's Edit mode and use Copy or Move there.");
    EXPECT_EQ(inboxFile(Storage::Dropbox), std::optional<std::string>("older"));
    EXPECT_FALSE(screen->runningTransfer());
}

TEST_F(AccessoryScreenTest, ASecondPressWhileACopyRunsIsRefused) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    emulator->faults().delayNext("files/download", 1, 10);
    pickInboxAndConfirm(Storage::GoogleDrive, false);
    env.advanceBy(1);
    ASSERT_TRUE(screen->runningTransfer());
    ASSERT_TRUE(ui().tapButton("Copy Here"));
    env.advanceBy(0.1);
    auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->message, "Please wait until the running copy or move has ended.");
    ui().pressAlertButton("OK");
    env.advanceBy(20);
    env.runUntilIdle();
    EXPECT_EQ(inboxFile(Storage::GoogleDrive), std::optional<std::string>(kBytes));
    EXPECT_EQ(children(childNamed("root", "Inbox")->identifier).size(), 1u) << "the second press copied again";
}

TEST_F(AccessoryScreenTest, CancelDuringAMoveKeepsTheSourceAndClosesTheBox) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::SkyDrive, kBytes);
    emulator->faults().delayNext("/graph/download/", 1, 10);
    pickInboxAndConfirm(Storage::Dropbox, true);
    env.advanceBy(1);
    ASSERT_TRUE(screen->alertProgress());
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.advanceBy(20);
    env.runUntilIdle();
    EXPECT_EQ(rootFile(Storage::SkyDrive), std::optional<std::string>(kBytes));
    EXPECT_FALSE(inboxFile(Storage::Dropbox));
    EXPECT_FALSE(ui().visibleAlert());
    EXPECT_FALSE(screen->alertProgress());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

// A copy runs on while the person previews the file and cancels that download: the preview box's
// Cancel stops the preview only, and the copy arrives.
TEST_F(AccessoryScreenTest, CancelOfThePreviewBoxLeavesARunningCopyAlone) {
    for (Storage storage : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(trace(storage));
        useNames("both-" + trace(storage) + ".pdf", "Inbox");
        openFor(storage, kBytes);
        const std::string download = storage == Storage::Dropbox    ? "files/download"
                                     : storage == Storage::SkyDrive ? "/graph/download/"
                                                                    : "/drive/v3/files/" + file.itemId;
        // The copy's download, then the preview's, each held back long enough to act meanwhile.
        emulator->faults().delayNext(download, 2, 10);
        pickInboxAndConfirm(Storage::Device, false);
        env.advanceBy(1);
        ASSERT_TRUE(screen->runningTransfer());
        screen->back();
        screen->back();
        screen->back();
        env.runUntilIdle();
        previews->shownContents.clear();
        ASSERT_TRUE(ui().tapButton("Preview"));
        env.advanceBy(1);
        ASSERT_TRUE(screen->alertProgress());
        ASSERT_TRUE(ui().pressAlertButton("Cancel"));
        EXPECT_TRUE(screen->runningTransfer()) << "the preview's Cancel stopped the copy";
        env.advanceBy(30);
        env.runUntilIdle();
        emulator->faults().clear();
        EXPECT_EQ(inboxFile(Storage::Device), std::optional<std::string>(kBytes));
        EXPECT_EQ(previews->shownContents, std::vector<std::string>{}) << "the cancelled preview was shown";
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_EQ(lastBannerText(), "Hide");
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    }
}

// A preview's download is no run: while a run elsewhere (the transfer screen's) shows itself on the
// banner, the preview neither moves that run's bar nor ends its banner, and the list still reloads.
// With the banner free again, the preview reports there as before.
TEST_F(AccessoryScreenTest, APreviewLeavesAloneTheBannerOfARunStillGoing) {
    std::vector<platform::foundation::NotificationObject> heard;
    auto banner = env.center().observe("SyncingFolderNotification", [&](const auto& note) { heard.push_back(note.object); });
    int reloads = 0;
    auto reload = env.center().observe("reloadTableForSubFolders", [&](const auto&) { ++reloads; });
    for (Storage storage : {Storage::Dropbox, Storage::SkyDrive}) {
        SCOPED_TRACE(trace(storage));
        useNames("shown-" + trace(storage) + ".pdf", "Inbox");
        openFor(storage, kBytes);
        auto otherRun = std::make_unique<StatusBannerHold>();
        otherRun->take();
        heard.clear();
        reloads = 0;
        previews->shownContents.clear();
        ASSERT_TRUE(ui().tapButton("Preview"));
        env.runUntilIdle();
        EXPECT_EQ(previews->shownContents, std::vector<std::string>{kBytes});
        EXPECT_TRUE(heard.empty()) << "the preview spoke on a banner another run holds";
        EXPECT_EQ(reloads, 1);

        otherRun.reset();
        useNames("free-" + trace(storage) + ".pdf", "Inbox");
        openFor(storage, kBytes);
        heard.clear();
        previews->shownContents.clear();
        ASSERT_TRUE(ui().tapButton("Preview"));
        env.runUntilIdle();
        EXPECT_EQ(previews->shownContents, std::vector<std::string>{kBytes});
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), platform::foundation::NotificationObject("Hide"));
    }
}

// The banner's Cancel stops the run the banner shows. A copy whose banner a later run took goes on
// while that run is cancelled, gets the banner back and ends there; a copy the banner shows stops.
TEST_F(AccessoryScreenTest, TheBannersCancelStopsOnlyTheRunItShows) {
    struct Case {
        const char* what;
        bool laterRunShown;
        bool arrives;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"a later run took the banner", true, true,
         {"FileOperation/Downloading...", "FileOperation/Downloading...", "Hide"}},
        {"the copy holds the banner", false, false,
         {"FileOperation/Downloading...", notification_names::kBannerHideAfterFailure}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useNames("shown." + std::to_string(++run) + ".pdf", "Inbox");
        openFor(Storage::Dropbox, kBytes);
        emulator->faults().delayNext("files/download", 1, 10);
        pickInboxAndConfirm(Storage::Device, false);
        env.advanceBy(1);
        ASSERT_TRUE(screen->runningTransfer());
        int laterCancelled = 0;
        std::unique_ptr<StatusBannerHold> later;
        later = std::make_unique<StatusBannerHold>([&] {
            ++laterCancelled;
            later->end(notification_names::kBannerHideAfterFailure);
        });
        if (c.laterRunShown) later->take();

        EXPECT_TRUE(StatusBannerHold::cancelShownRun());
        EXPECT_EQ(laterCancelled, c.laterRunShown ? 1 : 0);
        EXPECT_EQ(screen->runningTransfer() != nullptr, c.arrives);
        env.advanceBy(20);
        env.runUntilIdle();
        emulator->faults().clear();
        EXPECT_EQ(inboxFile(Storage::Device).has_value(), c.arrives);
        EXPECT_EQ(bannerTexts(), c.texts);
        EXPECT_FALSE(StatusBannerHold::held());
        if (auto notice = ui().visibleAlert()) ui().pressAlertButton(notice->buttons.front());
        env.runUntilIdle();
    }
}

// An action's download (a preview's here) shows its progress on the banner while no run holds it: the
// banner's Cancel then stops that download, as its box's Cancel would, and nothing is shown.
TEST_F(AccessoryScreenTest, TheBannersCancelStopsAnActionsDownloadItShows) {
    // Several chunks: the banner shows the download's progress while it still runs.
    const std::string large(200 * 1024, 'p');
    for (Storage storage : {Storage::Dropbox, Storage::SkyDrive, Storage::GoogleDrive}) {
        SCOPED_TRACE(trace(storage));
        useNames("large-" + trace(storage) + ".pdf", "Inbox");
        openFor(storage, large);
        std::optional<bool> cancelled;
        auto pressOnFirstProgress = env.center().observe("SyncingFolderNotification", [&](const auto& note) {
            if (!note.object.isNumber() || cancelled) return;
            cancelled = false;
            // The person's press is an event of its own, after the report the banner shows.
            platform::foundation::RunLoop::main().post([&] { cancelled = StatusBannerHold::cancelShownRun(); },
                                                       "test: the banner's Cancel");
        });
        previews->shownContents.clear();
        ASSERT_TRUE(ui().tapButton("Preview"));
        env.runUntilIdle();
        pressOnFirstProgress.reset();
        EXPECT_EQ(cancelled, std::optional<bool>(true)) << "the banner showed a download no Cancel of it stops";
        EXPECT_EQ(previews->shownContents, std::vector<std::string>{}) << "the cancelled preview was shown";
        EXPECT_FALSE(screen->alertProgress());
        EXPECT_FALSE(ui().visibleAlert());
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
        EXPECT_FALSE(StatusBannerHold::held());
        EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
    }
}

// While a run elsewhere holds the banner, what this screen does without showing there (a preview's
// download, a move in its box, a copy within one storage) leaves alone the sizes the banner reads for
// that run. A copy that announces itself takes the banner with its own file's size, and the run gets
// its own back when the copy ends.
TEST_F(AccessoryScreenTest, WorkNotShownOnTheBannerLeavesTheSizesOfTheRunShown) {
    auto& state = AppDelegate::shared();
    std::vector<std::string> sizesShown;
    auto banner = env.center().observe("SyncingFolderNotification", [&](const auto& note) {
        if (note.object.isNumber()) sizesShown.push_back(state.downlabelFileSize() + "|" + state.folderFilseSize());
    });
    struct Case {
        const char* what;
        Storage source;
        std::function<void()> act;
        std::vector<std::string> sizesShown;
    };
    const Case cases[] = {
        {"a preview's download", Storage::Dropbox, [&] { ASSERT_TRUE(ui().tapButton("Preview")); }, {}},
        {"a move in its box", Storage::Device, [&] { pickInboxAndConfirm(Storage::Dropbox, true); }, {}},
        {"a copy within one storage", Storage::Dropbox, [&] { pickInboxAndConfirm(Storage::Dropbox, false); }, {}},
        {"a copy that announces itself", Storage::Dropbox, [&] { pickInboxAndConfirm(Storage::Device, false); },
         {"33/Bytes|"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useNames("sized." + std::to_string(++run) + ".pdf", "Inbox");
        openFor(c.source, kBytes);
        screen->setListedSizeText("33/Bytes");
        StatusBannerHold otherRun;
        otherRun.setSizes("2/MB", "5 MB modified");
        otherRun.take();
        sizesShown.clear();
        c.act();
        env.advanceBy(5);
        env.runUntilIdle();
        EXPECT_EQ(state.downlabelFileSize(), "2/MB");
        EXPECT_EQ(state.folderFilseSize(), "5 MB modified");
        // Each report the banner showed, with the sizes it read for it.
        std::vector<std::string> distinct = sizesShown;
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        EXPECT_EQ(distinct, c.sizesShown);
        EXPECT_TRUE(otherRun.holds());
        while (auto notice = ui().visibleAlert()) ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
    }
}

// A cancelled run is never answered, so nothing may go on holding it: once the screen lets go of it,
// the run and its requests are gone, even while the service still sits on the request.
TEST_F(AccessoryScreenTest, ACancelledDropboxRunIsLetGo) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    emulator->faults().delayNext("files/download", 1, 30);
    pickInboxAndConfirm(Storage::Device, true);
    env.advanceBy(1);
    std::weak_ptr<SingleFileTransfer> run = screen->runningTransfer();
    ASSERT_FALSE(run.expired());
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.runUntilIdle();
    EXPECT_FALSE(screen->runningTransfer());
    EXPECT_TRUE(run.expired()) << "the cancelled run is still held";
    env.advanceBy(60);
    env.runUntilIdle();
    EXPECT_EQ(rootFile(Storage::Dropbox), std::optional<std::string>(kBytes));
    EXPECT_FALSE(inboxFile(Storage::Device));
    EXPECT_FALSE(ui().visibleAlert());
}

// Cancel is pressed while a moved file's source is being deleted: the file stays in its new place, the
// person is told where it is as a look then finds its old place (the service took the delete up before
// the Cancel), and nothing is left for the next start to tell.
TEST_F(AccessoryScreenTest, CancelWhileAMovesSourceIsDeletedSaysWhereTheFileIs) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    emulator->faults().delayNext("files/delete", 1, 30);
    pickInboxAndConfirm(Storage::Device, true);
    env.advanceBy(1);
    ASSERT_TRUE(screen->alertProgress());
    ASSERT_EQ(MovedSourceJournal::pending().size(), 1u) << "the move was not recorded";
    ASSERT_TRUE(ui().pressAlertButton("Cancel"));
    env.advanceBy(60);
    env.runUntilIdle();
    emulator->faults().clear();
    EXPECT_EQ(inboxFile(Storage::Device), std::optional<std::string>(kBytes));
    const auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice) << "the Cancel left the file in two places unsaid";
    EXPECT_EQ(notice->message, "Moving \"report.pdf\" to the device was cancelled after it had arrived whole; it is no longer in "
                               "its old place on Dropbox.");
    EXPECT_FALSE(rootFile(Storage::Dropbox));
    EXPECT_TRUE(MovedSourceJournal::pending().empty()) << "the cancelled move kept its record";
}

TEST_F(AccessoryScreenTest, AMoveWhoseSourceCannotBeDeletedSaysSo) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    emulator->faults().failNext("files/delete", 50, 500);
    pickInboxAndConfirm(Storage::GoogleDrive, true);
    env.advanceBy(120);
    env.runUntilIdle();
    emulator->faults().clear();
    auto notice = ui().visibleAlert();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, "Error");
    EXPECT_NE(notice->message.find("error while deleting file"), std::string::npos);
    EXPECT_EQ(inboxFile(Storage::GoogleDrive), std::optional<std::string>(kBytes));
    EXPECT_EQ(rootFile(Storage::Dropbox), std::optional<std::string>(kBytes));
}

// A folder made in the picker, on each storage, can be opened and copied into at once; a typed name
// that would leave the folder shown is refused.
TEST_F(AccessoryScreenTest, TheNewFolderOfThePickerTakesTheFile) {
    static const char* const kRows[] = {"iPad", "Dropbox", "Sky Drive", "GoogleDrive"};
    for (Storage destination : kStorages) {
        SCOPED_TRACE(trace(destination));
        useNames("fresh-" + trace(destination) + ".pdf", "Inbox");
        openFor(Storage::Device, kBytes);
        ASSERT_TRUE(ui().tapButton("Copy"));
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapRow(kRows[static_cast<int>(destination)]));
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapButton("New Folder"));
        env.runUntilIdle();
        ASSERT_TRUE(ui().typeIntoAlertField("../escape"));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.runUntilIdle();
        auto refusal = ui().visibleAlert();
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->title, "Message");
        ui().pressAlertButton("OK");
        env.runUntilIdle();

        const std::string name = "Fresh-" + trace(destination);
        ASSERT_TRUE(ui().tapButton("New Folder"));
        env.runUntilIdle();
        ASSERT_TRUE(ui().typeIntoAlertField(name));
        ASSERT_TRUE(ui().pressAlertButton("OK"));
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapRow(name)) << "the new folder is not listed";
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapButton("Copy Here"));
        env.advanceBy(5);
        env.runUntilIdle();
        useNames(file.name, name);
        EXPECT_EQ(inboxFile(destination), std::optional<std::string>(kBytes));
        EXPECT_FALSE(fs::exists(documents().parent_path() / "escape"));
    }
}

// Choosing SkyDrive in the picker: with a session it lists the root at once; without one the picker
// signs in by itself (a fresh client for the program's scopes, then its sign-in) and lists the root
// once signed in; a refused sign-in says so and leaves the storage list; an account never added is
// named. The sign-in leaves the user default "Login" as it was.
TEST_F(AccessoryScreenTest, ThePickerSignsInToSkyDriveByItself) {
    enum class Start { SignedIn, SessionStored, SignInPage, NotAdded };
    struct Case {
        const char* name;
        Start start;
        const char* pageAnswer;
        const char* message;
    };
    const Case cases[] = {
        {"signed in", Start::SignedIn, nullptr, nullptr},
        {"session stored", Start::SessionStored, nullptr, nullptr},
        {"sign-in page allowed", Start::SignInPage, "allow", nullptr},
        {"sign-in page refused", Start::SignInPage, "deny", "Operation failed.Please Try again latet."},
        {"never added", Start::NotAdded, nullptr, "Please add SkyDrive account"},
    };
    auto& state = AppDelegate::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkAll();
        useNames("sky.pdf", "Inbox");
        openFor(Storage::Device, kBytes);
        const auto held = state.liveClient();
        if (c.start == Start::SessionStored || c.start == Start::SignInPage) state.setLiveClient(nullptr);
        if (c.start == Start::SignInPage)
            platform::foundation::Keychain::shared().removeItem(platform::clouds::live::LiveConnectClient::kKeychainItem);
        if (c.start == Start::NotAdded) {
            ASSERT_TRUE(env.defaults().setBool(false, user_default_keys::kLogin).ok());
        }
        const std::size_t pages = openedPages().size();
        ASSERT_TRUE(ui().tapButton("Copy"));
        env.runUntilIdle();
        ASSERT_TRUE(ui().tapRow("Sky Drive"));
        env.runUntilIdle();
        if (c.pageAnswer) {
            ASSERT_EQ(openedPages().size(), pages + 1) << "no sign-in page";
            ASSERT_TRUE(state.liveClient());
            EXPECT_TRUE(state.liveClient()->handleRedirect(followSignInPage(c.pageAnswer)));
            env.runUntilIdle();
        } else {
            EXPECT_EQ(openedPages().size(), pages) << "a sign-in page was opened";
        }
        const auto rows = ui().rowTitles();
        const bool listed = std::find(rows.begin(), rows.end(), "Inbox") != rows.end();
        const auto notice = ui().visibleAlert();
        if (c.message) {
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->message, c.message);
            EXPECT_FALSE(listed);
            EXPECT_NE(std::find(rows.begin(), rows.end(), "Sky Drive"), rows.end()) << "the storage list went away";
            ui().pressAlertButton("OK");
        } else {
            EXPECT_FALSE(notice) << notice->message;
            EXPECT_TRUE(listed) << "the SkyDrive root was not listed";
            EXPECT_EQ(screen->stringToSetTitle(), "SkyDrive");
            ASSERT_TRUE(state.liveClient());
            EXPECT_TRUE(state.liveClient()->session());
            EXPECT_EQ(state.liveClient() == held, c.start == Start::SignedIn) << "a client was made, or kept, without need";
        }
        if (c.start != Start::NotAdded) {
            EXPECT_TRUE(env.defaults().boolForKey(user_default_keys::kLogin));
        }
        EXPECT_FALSE(screen->activityIndicator()->isAnimating());
        env.runUntilIdle();
    }
}

// The picker's file rows carry the file-type icon the lists elsewhere show, and it is a picture
// that exists.
TEST_F(AccessoryScreenTest, PickerRowsShowTheirFileTypeIcons) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::Device, kBytes);
    writeFile(documents() / "notes.TXT", "notes");
    ASSERT_TRUE(ui().tapButton("Copy"));
    env.runUntilIdle();
    ASSERT_TRUE(ui().tapRow("iPad"));
    env.runUntilIdle();
    for (const auto& [row, icon] : {std::pair{"report.pdf", "pdf_classic.png"}, {"notes.TXT", "txt_classic.png"}}) {
        const auto shown = ui().rowImage(row);
        EXPECT_EQ(shown, platform::ui::Image::named(icon)) << row;
        EXPECT_GT(shown.size().width, 0) << row << ": the icon's picture is missing";
    }
}

// The picker's device folder rows say what the sync registry holds of each folder; a cloud folder of
// the same name is not the attached one and shows a plain folder.
TEST_F(AccessoryScreenTest, PickerFolderRowsShowTheirSyncMarks) {
    struct Case {
        const char* folder;
        bool attached;
        bool changed;
        const char* image;
    };
    const Case cases[] = {
        {"Changed", true, true, "sub_sync1_02.png"},
        {"Attached", true, false, "sync1_folder.png"},
        {"Plain", false, false, "folder_classic.png"},
    };
    useNames("report.pdf", "Inbox");
    openFor(Storage::Device, kBytes);
    for (const auto& c : cases) {
        const std::string path = (documents() / "Inbox" / c.folder).string();
        fs::create_directories(path);
        if (c.attached) CountFolderToSync::setValueAtPathWithDropBoxPath(path, std::string("/Remote/") + c.folder);
        if (c.changed) CountFolderToSync::setSyncFolderModified(path);
        putDropboxFile(std::string("/Inbox/") + c.folder + "/x.txt", "x");
    }
    for (Storage storage : {Storage::Device, Storage::Dropbox}) {
        SCOPED_TRACE(trace(storage));
        pickInbox(storage, false);
        for (const auto& c : cases) {
            const auto expected = storage == Storage::Device ? c.image : "folder_classic.png";
            const auto shown = ui().rowImage(c.folder);
            EXPECT_EQ(shown, platform::ui::Image::named(expected)) << c.folder;
            EXPECT_GT(shown.size().width, 0) << c.folder << ": the mark's picture is missing";
        }
        screen->cancel();
        env.runUntilIdle();
    }
}

TEST_F(AccessoryScreenTest, ACopyIntoAnAttachedFolderCountsAsAChangeThere) {
    const auto counter = spyOnTheSyncCounter();
    useNames("report.pdf", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    const std::string attached = (documents() / "Inbox").string();
    CountFolderToSync::setValueAtPathWithDropBoxPath(attached, "/Remote/");
    pickInboxAndConfirm(Storage::Device, false);
    env.advanceBy(5);
    env.runUntilIdle();
    EXPECT_EQ(inboxFile(Storage::Device), std::optional<std::string>(kBytes));
    EXPECT_TRUE(CountFolderToSync::isFolderModified(attached));
    EXPECT_EQ(AppDelegate::shared().numberOfSyncFolderUpdatedFiles(), 1);
    EXPECT_EQ(counter->shown, std::vector<int>{1});
    EXPECT_FALSE(CountFolderToSync::isFolderModified((documents() / "Elsewhere").string()));
}

// An iPhone sheet answer: the list screen makes a plain instance, hands it a code and lets go; the
// instance still downloads, presents the composer from the list screen and cleans up after it.
TEST_F(AccessoryScreenTest, AnActionInstanceTheOpenerLetGoOfStillFinishes) {
    useDevice(platform::ui::DeviceProfile::iPhone());
    useNames("report.txt", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    auto list = std::make_shared<platform::ui::ViewController>();
    platform::ui::Application::shared().presentationWindow()->setRootViewController(
        platform::ui::NavigationController::create(list));
    screen.reset();
    nav.reset();
    env.runUntilIdle();
    std::weak_ptr<AccessoryScreen> instance;
    {
        auto action = AccessoryScreen::create();
        action->setStringToSetTitle(AccessoryScreen::kNoSelection);
        action->allFileOperationWithViewController(AccessoryScreen::EmailFile, list);
        instance = action;
    }
    env.runUntilIdle();
    auto mail = std::dynamic_pointer_cast<platform::media::MailComposeViewController>(list->presentedViewController());
    ASSERT_TRUE(mail);
    ASSERT_EQ(mail->message().attachments().size(), 1u);
    mail->setToRecipients({"friend@example.com"});
    mail->send();
    env.runUntilIdle();
    EXPECT_FALSE(list->presentedViewController());
    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
    EXPECT_TRUE(instance.expired()) << "the finished instance was kept";
}

// A copy shown on the banner is all that keeps its screen once the opener let go: the banner's Cancel
// stops it, and the screen goes only once that Cancel has returned.
TEST_F(AccessoryScreenTest, TheBannersCancelOfACopyWhoseOpenerLetGoStopsIt) {
    useNames("report.pdf", "Inbox");
    openFor(Storage::Dropbox, kBytes);
    emulator->faults().delayNext("files/download", 1, 10);
    pickInboxAndConfirm(Storage::Device, false);
    env.advanceBy(1);
    ASSERT_TRUE(screen->runningTransfer());
    std::weak_ptr<AccessoryScreen> instance = screen;
    platform::ui::Application::shared().presentationWindow()->setRootViewController(
        platform::ui::NavigationController::create(std::make_shared<platform::ui::ViewController>()));
    screen.reset();
    nav.reset();
    env.runUntilIdle();
    ASSERT_FALSE(instance.expired()) << "nothing kept the running copy's screen";
    EXPECT_TRUE(StatusBannerHold::cancelShownRun());
    env.advanceBy(20);
    env.runUntilIdle();
    EXPECT_TRUE(instance.expired()) << "the stopped copy's screen was kept";
    EXPECT_FALSE(StatusBannerHold::held());
    EXPECT_FALSE(inboxFile(Storage::Device));
    EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

// The program stops while the open-in menu is up: the screen, which keeps itself for the menu's
// answer, goes with the window rather than holding itself for ever.
TEST_F(AccessoryScreenTest, AStopWhileTheOpenInMenuIsUpFreesTheScreen) {
    std::vector<platform::media::DocumentInteractionController::Answer> unanswered;
    platform::media::DocumentInteractionController::setOpenInHandler(
        [&unanswered](const fs::path&, platform::media::DocumentInteractionController::Answer answer) {
            unanswered.push_back(std::move(answer));
        });
    useNames("report.txt", "Inbox");
    openFor(Storage::Device, kBytes);
    ASSERT_TRUE(ui().tapButton("Open in.."));
    env.runUntilIdle();
    ASSERT_EQ(unanswered.size(), 1u);
    const std::weak_ptr<AccessoryScreen> instance = screen;
    platform::ui::Application::shared().presentationWindow()->setRootViewController(
        platform::ui::NavigationController::create(std::make_shared<platform::ui::ViewController>()));
    screen.reset();
    nav.reset();
    env.runUntilIdle();
    ASSERT_FALSE(instance.expired()) << "the screen keeps itself for the menu's answer";

    env.loop().shutDown();
    EXPECT_TRUE(instance.expired()) << "the screen outlived the program's end";
    unanswered.clear();
}

}  // namespace
}  // namespace velt::testing
