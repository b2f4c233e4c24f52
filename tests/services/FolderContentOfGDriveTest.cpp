/*
 * Checks how a Drive folder listing becomes a list of keyed records, both through the emulated
 * Drive and by calling the conversion directly. The live tests start a worker, run the environment
 * until idle and then read what a recording delegate collected, because the answer must not come
 * inside the starting call. A row's number is part of its key names, so each record is checked
 * against its own row. The last test makes two listings fail together to see that each caller
 * hears of it while the person gets one alert.
 */
#include <gtest/gtest.h>

#include "services/FolderContentOfGDrive.h"
#include "support/DriveTestFixture.h"

namespace {

using platform::clouds::gdrive::GDriveFile;
using platform::foundation::Value;

class Recorder : public googleDriveFolderContent {
public:
    void googleDriveFolderContentLoadedWithErrorWithArray(bool failed, const ItemRecordList& records) override {
        answers.push_back({failed, records});
    }
    std::vector<std::pair<bool, ItemRecordList>> answers;
};

class FolderContentOfGDriveTest : public velt::testing::DriveTestFixture {
protected:
    // The local pointer to the worker goes when this returns, so a listing under way has to keep
    // its worker alive until it has answered.
    std::shared_ptr<Recorder> start(const std::string& folderId) {
        auto recorder = std::make_shared<Recorder>();
        auto worker = FolderContentOfGDrive::create();
        worker->setGDriveDelegate(recorder);
        worker->getFolderContentWithFolderID(folderId);
        return recorder;
    }

    static GDriveFile file(std::string title, std::optional<std::int64_t> size, bool trashed = false) {
        GDriveFile item;
        item.title = std::move(title);
        item.mimeType = "text/plain";
        item.identifier = "id-" + item.title;
        item.fileSize = size;
        item.explicitlyTrashed = trashed;
        // Two hours before the time from which the expected "2hours ago" texts are counted.
        item.modifiedDate = platform::foundation::WallTime(std::chrono::seconds(1767225600 - 7200));
        return item;
    }
};

TEST_F(FolderContentOfGDriveTest, ListsAFolderOfTheEmulatedDriveWithIdentifiersLinksAndByteCounts) {
    linkGoogleDrive();
    const auto docs = makeFolder("Docs");
    const auto notes = putFile("notes.txt", "hello");

    auto recorder = start("root");
    EXPECT_TRUE(recorder->answers.empty()) << "answered inside the call";
    env.runUntilIdle();
    ASSERT_EQ(recorder->answers.size(), 1u);
    const auto& [failed, records] = recorder->answers.front();
    EXPECT_FALSE(failed);
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t row = 0; row < records.size(); ++row) {
        const auto& record = records[row];
        const int n = static_cast<int>(row);
        // The order of the two rows is left open: a row's kind is told by whether it has the
        // folder key for its own number.
        if (record.contains(folderKey(n))) {
            EXPECT_EQ(record, (ItemRecord{{folderKey(n), Value("Docs")},
                                          {"ObjectID", Value(docs.identifier)},
                                          {kListedIdKey, Value(docs.identifier)}}));
        } else {
            EXPECT_EQ(record.at(fileKey(n)).asString(), "notes.txt");
            EXPECT_EQ(record.at(fileSizeKey(n)).asString(), "5/bytes Now");
            EXPECT_EQ(record.at("ObjectID").asString(), notes.identifier);
            EXPECT_EQ(record.at(kListedIdKey).asString(), notes.identifier);
            EXPECT_EQ(record.at(kListedRevisionKey).asString(), notes.md5Checksum.value_or("")) << "the version listed";
            EXPECT_EQ(record.at("fileSize").asInteger(), 5);
            EXPECT_FALSE(record.at("downloadUrl").asString().empty());
        }
    }

    auto inside = start(docs.identifier);
    env.runUntilIdle();
    ASSERT_EQ(inside->answers.size(), 1u);
    EXPECT_FALSE(inside->answers.front().first);
    EXPECT_TRUE(inside->answers.front().second.empty());
}

TEST_F(FolderContentOfGDriveTest, TrashedItemsTakeNoRowAndFilesCarryTheirSizeTextAndBytes) {
    GDriveFile folder;
    folder.title = "A";
    folder.mimeType = platform::clouds::gdrive::kGDriveFolderMimeType;
    folder.identifier = "id-A";
    auto big = file("C", 3221225472);  // 3 GiB: no 32-bit truncation
    big.downloadUrl = "http://emulator.invalid/gdrive/files/id-C?alt=media";
    big.webContentLink = "http://emulator.invalid/share/id-C";
    // B is trashed and uses up no number, so C is row 1 and D is row 2. D has no size and no
    // links: its size counts as 0, and its link keys are left out rather than set empty.
    const auto records = FolderContentOfGDrive::recordsFromItems({folder, file("B", 10, true), big, file("D", std::nullopt)});
    const ItemRecordList expected = {
        {{"Folder0", Value("A")}, {"ObjectID", Value("id-A")}, {kListedIdKey, Value("id-A")}},
        {{"File1", Value("C")},
         {"FileSize1", Value("3.0/GB modified 2hours ago")},
         {"ObjectID", Value("id-C")},
         {kListedIdKey, Value("id-C")},
         {"fileSize", Value(std::int64_t{3221225472})},
         {"downloadUrl", Value(*big.downloadUrl)},
         {"webContentLink", Value(*big.webContentLink)}},
        {{"File2", Value("D")},
         {"FileSize2", Value("0/bytes modified 2hours ago")},
         {"ObjectID", Value("id-D")},
         {kListedIdKey, Value("id-D")},
         {"fileSize", Value(std::int64_t{0})}},
    };
    EXPECT_EQ(records, expected);
}

TEST_F(FolderContentOfGDriveTest, FailuresAllReachTheirCallersButShowOneAlert) {
    linkGoogleDrive();
    // Both listings start before the environment runs, so their failures fall into one burst; the
    // 20 prepared faults leave enough for both.
    emulator->faults().failNext("/gdrive", 20, 404, std::nullopt, R"({"error": {"code": 404, "message": "File not found"}})");
    auto first = start("missing");
    auto second = start("missing-too");
    env.runUntilIdle();
    ASSERT_EQ(first->answers.size(), 1u);
    ASSERT_EQ(second->answers.size(), 1u);
    EXPECT_TRUE(first->answers.front().first);
    EXPECT_TRUE(second->answers.front().first);
    EXPECT_TRUE(first->answers.front().second.empty());
    const auto alert = ui().visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Message");
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"OK"});
    // Closing the first alert would bring up a queued second one, which is what the next check
    // looks for.
    ASSERT_TRUE(ui().pressAlertButton("OK"));
    EXPECT_FALSE(ui().visibleAlert()) << "a second alert was shown for the same burst of failures";
}

}  // namespace
