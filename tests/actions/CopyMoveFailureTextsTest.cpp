#include <gtest/gtest.h>

#include "AccessoryScreenFixture.h"
#include "state/NotificationNames.h"

namespace velt::testing {
namespace {

class CopyMoveFailureTextsTest : public AccessoryScreenFixture {};

// What the file actions screen shows when a copy or move fails, by pair, as the alert on screen reads:
// the pair's own words, then the service's reason.
TEST_F(CopyMoveFailureTextsTest, EachPairSaysItsOwnWordsWhenItFails) {
    struct Row {
        Storage source;
        Storage destination;
        bool move;
        const char* failing;
        const char* title;
        std::string message;
    };
    const std::string drive500 = "\nGoogle Drive answered with HTTP status 500.";
    const std::string dropbox500 = "\nThe Dropbox server answered with status 500.";
    const Row rows[] = {
        {Storage::Dropbox, Storage::GoogleDrive, false, "/upload/drive/v3/files", "Message", "Can't upload file" + drive500},
        {Storage::SkyDrive, Storage::GoogleDrive, false, "/upload/drive/v3/files", "Message", "Can't upload file" + drive500},
        {Storage::Device, Storage::GoogleDrive, true, "/upload/drive/v3/files", "Message", "Can't upload file" + drive500},
        {Storage::GoogleDrive, Storage::GoogleDrive, false, "/copy", "Error", "Can't copy file" + drive500},
        {Storage::Dropbox, Storage::Device, false, "files/download", "Error", "File loading failed" + dropbox500},
        {Storage::Dropbox, Storage::Dropbox, false, "files/copy", "Message", "Error in copy operation" + dropbox500},
        // A move is not called a copy.
        {Storage::Dropbox, Storage::Dropbox, true, "files/move", "Message", "Moving failed" + dropbox500},
        {Storage::Device, Storage::Dropbox, false, "files/upload", "Error", "File uploading failed" + dropbox500},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(storageTitle(row.source)) + " to " + std::string(storageTitle(row.destination)) +
                     (row.move ? " move" : " copy"));
        useNames("e" + std::to_string(++index) + ".txt", "Inbox");
        openFor(row.source, "the file");
        emulator->faults().failNext(row.failing, 50, 500);
        pickInboxAndConfirm(row.destination, row.move);
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        EXPECT_EQ(notice->title, row.title);
        EXPECT_EQ(notice->message, row.message);
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        EXPECT_EQ(inboxFile(row.destination), std::nullopt) << "the failed file arrived";
    }
}

// A device file removed outside the program after its folder was listed: a copy or move of it says it
// is gone, as a tap on its row does, and the folder is listed again, which takes its row (and on the
// iPad its actions) away. Nothing arrives anywhere.
TEST_F(CopyMoveFailureTextsTest, ADeviceFileGoneSinceTheListingIsSaidAndItsFolderListedAgain) {
    int relists = 0;
    const auto token = env.center().observe(notification_names::kreloadTableForSubFolders,
                                            [&](const platform::foundation::Notification&) { ++relists; });
    struct Row {
        Storage destination;
        bool move;
    };
    int index = 0;
    for (const Row row : {Row{Storage::Dropbox, false}, Row{Storage::Device, true}, Row{Storage::GoogleDrive, false}}) {
        SCOPED_TRACE(std::string(storageTitle(row.destination)) + (row.move ? " move" : " copy"));
        useNames("gone" + std::to_string(++index) + ".txt", "Inbox");
        openFor(Storage::Device, "the file");
        std::filesystem::remove(documents() / file.folder / file.name);
        relists = 0;
        pickInboxAndConfirm(row.destination, row.move);
        env.advanceBy(300);
        env.runUntilIdle();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        EXPECT_EQ(notice->title, "Message");
        EXPECT_EQ(notice->message, "\"" + file.name + "\" is no longer in this folder.");
        EXPECT_GE(relists, 1) << "the folder was not listed again";
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        EXPECT_EQ(inboxFile(row.destination), std::nullopt);
    }
}

}  // namespace
}  // namespace velt::testing
