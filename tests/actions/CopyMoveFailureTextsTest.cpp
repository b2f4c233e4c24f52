#include <gtest/gtest.h>

#include "AccessoryScreenFixture.h"

namespace velt::testing {
namespace {

class CopyMoveFailureTextsTest : public AccessoryScreenFixture {};

// What the file actions screen shows when a copy or move fails, by pair, as the alert on screen reads.
TEST_F(CopyMoveFailureTextsTest, EachPairSaysItsOwnWordsWhenItFails) {
    struct Row {
        Storage source;
        Storage destination;
        bool move;
        const char* failing;
        const char* title;
        const char* message;
    };
    const Row rows[] = {
        {Storage::Dropbox, Storage::GoogleDrive, false, "/upload/drive/v3/files", "Message", "Can't upload file"},
        {Storage::SkyDrive, Storage::GoogleDrive, false, "/upload/drive/v3/files", "Message", "Can't upload file"},
        {Storage::Device, Storage::GoogleDrive, true, "/upload/drive/v3/files", "Message", "Can't upload file"},
        {Storage::GoogleDrive, Storage::GoogleDrive, false, "/copy", "Error", "Can't copy file"},
        {Storage::Dropbox, Storage::Device, false, "files/download", "Error", "File loading failed"},
        {Storage::Dropbox, Storage::Dropbox, false, "files/copy", "Message", "Error in copy operation"},
        {Storage::Device, Storage::Dropbox, false, "files/upload", "Error", "File uploading failed"},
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

}  // namespace
}  // namespace velt::testing
