#include <gtest/gtest.h>

#include "FolderCopyScreenFixture.h"

namespace velt::testing {
namespace {

class TransferFailureTextsTest : public FolderCopyScreenFixture {};

// What the transfer destination screen shows when a run fails, by pair, as the alert on screen reads:
// the pair's own words, and the name the run stopped at once after them when the run carried several
// items or the file was inside a chosen folder. After the pair's words, the words the service gave,
// made safe to show: one readable line, an address cut to its site, no credential, and no page of
// markup.
TEST_F(TransferFailureTextsTest, EachPairSaysItsOwnWordsAndNamesWhereItStopped) {
    struct Row {
        Storage source;
        Storage destination;
        bool move;
        // Files "a.txt", "b.txt", ... chosen; with `inFolder`, one folder "A" holding "x.txt" instead.
        int files;
        bool inFolder;
        // The failing request, and the answer it gets; "#id" stands for the first chosen item's identifier.
        std::string failing;
        const char* title;
        std::string message;
        int status = 500;
        std::string body;
    };
    const std::string drive500 = "\nGoogle Drive answered with HTTP status 500.";
    const std::string dropbox500 = "\nThe Dropbox server answered with status 500.";
    const Row rows[] = {
        {Storage::GoogleDrive, Storage::GoogleDrive, false, 1, false, "/copy", "Error", "Can't copy file" + drive500},
        {Storage::GoogleDrive, Storage::GoogleDrive, true, 1, false, "/drive/v3/files/#id", "Error", "Can't move file" + drive500},
        {Storage::Device, Storage::GoogleDrive, false, 2, false, "/upload/drive/v3/files", "Message",
         "Can't upload photo" + drive500 + "\n\"a.txt\""},
        {Storage::Dropbox, Storage::Device, false, 0, true, "files/download", "Error", "File loading failed" + dropbox500 + "\n\"x.txt\""},
        {Storage::Device, Storage::Dropbox, false, 1, false, "files/upload", "Error",
         "File uploading failed" + dropbox500},
        {Storage::Device, Storage::SkyDrive, false, 2, false, ":/content", "Message",
         "Operation failed.Please Try again latet.\nThe request failed with status 500.\n\"a.txt\""},
        {Storage::GoogleDrive, Storage::Device, false, 1, false, "/drive/v3/files/#id", "Message", "File loading failed\nFile not found: #id.",
         404, R"({"error": {"code": 404, "message": "File not found: #id.", "errors": [{"reason": "notFound"}]}})"},
        {Storage::GoogleDrive, Storage::Device, false, 1, false, "/drive/v3/files/#id", "Message",
         "File loading failed\nAccess Not Configured. Enable it by visiting https://console.developers.google.com then "
         "retry. access_token=<redacted> \\x07done.",
         403,
         R"({"error": {"code": 403, "message": "Access Not Configured.\n\tEnable it by visiting )"
         R"(https://console.developers.google.com/apis/api/drive/overview?project=1234&key=AIzaSyEXAMPLE then retry. )"
         R"(access_token=ya29.EXAMPLE \u0007done", "errors": [{"reason": "accessNotConfigured"}]}})"},
        {Storage::Device, Storage::Dropbox, false, 1, false, "files/upload", "Error",
         "File uploading failed\nError in call to API function \"files/upload\": Invalid authorization value in HTTP header "
         "\"Authorization\": \"Bearer <redacted>\".",
         400,
         "Error in call to API function \"files/upload\": Invalid authorization value in HTTP header \"Authorization\": "
         "\"Bearer sl.EXAMPLE\"."},
        {Storage::Device, Storage::Dropbox, false, 1, false, "files/upload", "Error", "File uploading failed", 502,
         "<html><body><h1>502 Bad Gateway</h1></body></html>"},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(storageTitle(row.source)) + " to " + std::string(storageTitle(row.destination)) +
                     (row.move ? " move" : " copy"));
        const std::string tag = std::to_string(++index);
        const Place from = makeFolderIn(root(row.source), "src" + tag);
        const Place to = makeFolderIn(root(row.destination), "dst" + tag);
        TransferHandOver handOver;
        handOver.source = row.source;
        handOver.sourceFolder = from.ref;
        handOver.isForMoveOperation = row.move;
        if (row.inFolder) handOver.items.push_back(putTreeIn(from, "A", {{"x.txt", "in the folder"}}));
        for (int file = 0; file < row.files; ++file)
            handOver.items.push_back(putFileIn(from, std::string(1, static_cast<char>('a' + file)) + ".txt", "a file"));
        const auto withId = [&](std::string text) {
            for (auto at = text.find("#id"); at != std::string::npos; at = text.find("#id"))
                text.replace(at, 3, handOver.items.front().listed.address.itemId);
            return text;
        };
        open(handOver);
        browseTo(row.destination, {"dst" + tag});
        emulator->faults().failNext(withId(row.failing), 50, row.status, std::nullopt, withId(row.body));
        ASSERT_TRUE(ui().tapButton(row.move ? "Move Here" : "Copy Here"));
        env.advanceBy(300);
        env.runUntilIdle();
        emulator->faults().clear();
        const auto notice = ui().visibleAlert();
        ASSERT_TRUE(notice) << "the failure was not told";
        EXPECT_EQ(notice->title, row.title);
        EXPECT_EQ(notice->message, withId(row.message));
        ASSERT_TRUE(ui().pressAlertButton(notice->buttons.front()));
        env.runUntilIdle();
        EXPECT_FALSE(screen->isRunning());
    }
}

}  // namespace
}  // namespace velt::testing
