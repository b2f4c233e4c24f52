#include <gtest/gtest.h>

#include <optional>

#include "services/SkyDriveFolderContent.h"
#include "support/AppTestFixture.h"

namespace {

using platform::foundation::Value;

class SkyDriveRecorder : public SkyDriveFolderContentDelegate {
public:
    void folderContentLoaded(const ItemRecordList& records) override { loaded.push_back(records); }
    void folderContentLoadingFailedSender(const platform::foundation::Error& error, SkyDriveFolderContent&) override {
        failures.push_back(error);
    }
    std::vector<ItemRecordList> loaded;
    std::vector<platform::foundation::Error> failures;
};

class SkyDriveFolderContentTest : public velt::testing::AppTestFixture {
protected:
    void signIn() { linkSkyDriveClient(); }

    std::shared_ptr<SkyDriveRecorder> list(const std::string& path) {
        auto recorder = std::make_shared<SkyDriveRecorder>();
        auto worker = SkyDriveFolderContent::create();
        worker->setDelegate(recorder);
        worker->folderContentAtPathWithUserStatus(path, "any status");
        worker.reset();  // the request keeps the worker alive
        EXPECT_TRUE(recorder->loaded.empty() && recorder->failures.empty()) << "answered inside the call";
        env.runUntilIdle();
        return recorder;
    }
};

TEST_F(SkyDriveFolderContentTest, ListsFoldersAlbumsAndFilesInTheServicesOrderWithTheirIdentifiers) {
    signIn();
    const auto root = graph->rootId();
    const auto docs = graph->addFolder(root, "Docs");
    const auto notes = graph->addFile(root, "notes.txt", "hello");
    const auto trip = graph->addFolder(root, "Trip");
    ASSERT_TRUE(docs.ok() && notes.ok() && trip.ok());
    ASSERT_TRUE(graph->markAsAlbum(trip.value()).ok());

    const auto recorder = list("me/skydrive/files");
    ASSERT_EQ(recorder->loaded.size(), 1u);
    EXPECT_TRUE(recorder->failures.empty());
    // Each row keeps the item's eTag as listed, which a delete or rename is bound to.
    const auto listed = [&](const std::string& id) -> ItemRecord {
        return {{"objectId", Value(id)}, {kListedIdKey, Value(id)}, {kListedRevisionKey, Value(graph->eTagOf(id))}};
    };
    ItemRecordList expected = {listed(docs.value()), listed(notes.value()), listed(trip.value())};
    expected[0].emplace("Folder0", Value("Docs"));
    expected[1].emplace("File1", Value("notes.txt"));
    expected[1].emplace("FileSize1", Value("5 bytes Now"));
    expected[2].emplace("Folder2", Value("Trip"));
    EXPECT_EQ(recorder->loaded.front(), expected);

    const auto inside = list(docs.value() + "/files");
    ASSERT_EQ(inside->loaded.size(), 1u);
    EXPECT_TRUE(inside->loaded.front().empty());
}

TEST_F(SkyDriveFolderContentTest, EveryRequestEndsWithExactlyOneFailureAnswer) {
    // Without a client there is nobody to answer, so the worker answers the failure itself.
    const auto unsigned_ = list("me/skydrive/files");
    EXPECT_TRUE(unsigned_->loaded.empty());
    EXPECT_EQ(unsigned_->failures.size(), 1u);

    signIn();
    emulator->faults().failNext("/graph", 10, 404);
    const auto failed = list("no-such-folder/files");
    EXPECT_TRUE(failed->loaded.empty());
    ASSERT_EQ(failed->failures.size(), 1u);
    EXPECT_FALSE(failed->failures.front().message.empty());
}

TEST_F(SkyDriveFolderContentTest, SizesAreSixtyFourBitWithTheRemainderInTheNextLowerUnit) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.512 KB"},
        {1048575, "1023.1023 KB"},
        {1048576, "1.0 MB"},
        {5000000, "4.786 MB"},
        {1073741824, "1.0/GB"},
        {2147483648, "2.0/GB"},
        {3221225472 + 5 * 1048576, "3.5/GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SkyDriveFolderContent::sizeText(bytes), text) << bytes;
}

TEST_F(SkyDriveFolderContentTest, ModifiedTextReadsUpdatedTimeInItsOwnOffset) {
    // The virtual clock stands at 2026-01-01 00:00:00 UTC.
    const auto answer = platform::foundation::parseJsonOrThrow(R"({"data": [
        {"id": "a", "name": "west.txt", "type": "file", "size": 10, "updated_time": "2025-12-31T22:00:00-0200"},
        {"id": "b", "name": "utc.txt", "type": "file", "size": 10, "updated_time": "2025-12-31T22:00:00+0000"},
        {"id": "c", "name": "east.txt", "type": "file", "size": 10, "updated_time": "2026-01-01T11:00:00+1400"}
    ]})");
    const auto records = SkyDriveFolderContent::recordsFromListing(answer);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].at("FileSize0").asString(), "10 bytes Now");
    EXPECT_EQ(records[1].at("FileSize1").asString(), "10 bytes modified 2hours ago");
    EXPECT_EQ(records[2].at("FileSize2").asString(), "10 bytes modified 3hours ago");
}

}  // namespace
